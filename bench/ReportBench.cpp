// Cost of the loudness report picture for a ten-hour programme (360 000 readings at 100 ms): laying
// it out (which reduces the lines to the plot's pixel columns), rendering the PNG's image and
// writing the SVG, at the size engineers hand out and at twice it.

#include <benchmark/benchmark.h>

#include "report/LoudnessReportPainter.h"

#include <cmath>

namespace
{
ostrel::LoudnessReport tenHours()
{
    ostrel::LoudnessReport report;
    report.title = "ten-hours.wav";
    report.durationSeconds = 36000.0;
    report.integratedLufs = -23.1f;
    report.loudnessRangeLowLufs = -28.0f;
    report.loudnessRangeHighLufs = -19.0f;
    report.loudnessRange = 9.0f;
    report.maxMomentaryLufs = -12.0f;
    report.maxShortTermLufs = -16.0f;
    report.maxTruePeakDb = 0.5f;
    report.target = ostrel::DeliveryTarget::named ("ebu-r128");
    report.series.resize (360000);

    for (size_t i = 0; i < report.series.size(); ++i)
    {
        auto& step = report.series[i];
        step.timeSeconds = (double) (i + 1) * 0.1;
        step.momentaryLufs = -23.0f + 8.0f * (float) std::sin ((double) i * 0.37);
        step.shortTermLufs = -23.0f + 3.0f * (float) std::sin ((double) i * 0.011);
        step.truePeakDb = i % 7919 == 0 ? 0.5f : -6.0f;
    }

    return report;
}

void layOut (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto report = tenHours();
    const auto scale = (int) state.range (0);

    for (auto _ : state)
        benchmark::DoNotOptimize (ostrel::LoudnessReportPainter (report, 1600 * scale, 900 * scale).getDrawing().shapes.size());
}

void renderImage (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto scale = (int) state.range (0);
    const ostrel::LoudnessReportPainter painter (tenHours(), 1600 * scale, 900 * scale);

    for (auto _ : state)
        benchmark::DoNotOptimize (painter.renderImage().getWidth());
}

void writeSvg (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const ostrel::LoudnessReportPainter painter (tenHours());

    for (auto _ : state)
        benchmark::DoNotOptimize (painter.renderSvg().length());
}
} // namespace

BENCHMARK (layOut)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (renderImage)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (writeSvg)->Unit (benchmark::kMillisecond);
