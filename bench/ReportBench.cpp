// Cost of the loudness report picture for a ten-hour programme (360 000 readings at 100 ms): laying
// it out (which reduces the lines to the plot's pixel columns), rendering the PNG's image and
// writing the SVG, at the size engineers hand out and at twice it.

#include <benchmark/benchmark.h>

#include "report/LoudnessReportPainter.h"
#include "report/SyntheticProgramme.h"

namespace
{
using ostrel::test::SyntheticProgramme;

void layOut (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto report = SyntheticProgramme::tenHoursOfMovingLoudness();
    const auto scale = (int) state.range (0);

    for (auto _ : state)
        benchmark::DoNotOptimize (ostrel::LoudnessReportPainter (report, 1600 * scale, 900 * scale).getDrawing().shapes.size());
}

void renderImage (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto scale = (int) state.range (0);
    const ostrel::LoudnessReportPainter painter (SyntheticProgramme::tenHoursOfMovingLoudness(), 1600 * scale, 900 * scale);

    for (auto _ : state)
        benchmark::DoNotOptimize (painter.renderImage().getWidth());
}

void writeSvg (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const ostrel::LoudnessReportPainter painter (SyntheticProgramme::tenHoursOfMovingLoudness());

    for (auto _ : state)
        benchmark::DoNotOptimize (painter.renderSvg().length());
}
} // namespace

BENCHMARK (layOut)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (renderImage)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (writeSvg)->Unit (benchmark::kMillisecond);
