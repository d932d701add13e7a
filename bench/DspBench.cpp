// Cost of the metering DSP on the analysis thread: one 2048-frame analysis block at 48 kHz per class, and
// the integrated-loudness update after long sessions.

#include "dsp/LevelAnalyser.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 2048;

// The analysis thread passes at most every 16 ms.
constexpr int kFramesPerHour = 3600 * 1000 / 16;

/** Stereo programme-like material: a tone plus seeded noise, different in each channel. */
juce::AudioBuffer<float> makeBlock (int numSamples)
{
    juce::AudioBuffer<float> block (2, numSamples);
    std::mt19937 random (42);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            block.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i + ch) + noise (random));

    return block;
}

void BM_LoudnessMeterBlock (benchmark::State& state)
{
    ostrel::LoudnessMeter meter;
    meter.prepare (kRate, 2, kBlock);
    auto block = makeBlock (kBlock);

    for (auto _ : state)
    {
        meter.process (block);
        benchmark::DoNotOptimize (meter.getIntegratedLUFS());
    }
}
BENCHMARK (BM_LoudnessMeterBlock);

void BM_TruePeakDetectorBlock (benchmark::State& state)
{
    ostrel::TruePeakDetector detector;
    detector.prepare (kRate, kBlock, 2);
    auto block = makeBlock (kBlock);

    for (auto _ : state)
    {
        detector.processBlock (block);
        benchmark::DoNotOptimize (detector.getTruePeakDbOverall());
    }
}
BENCHMARK (BM_TruePeakDetectorBlock);

void BM_LevelAnalyserBlock (benchmark::State& state)
{
    ostrel::LevelAnalyser analyser;
    analyser.prepare (kRate, 512, 2);
    auto block = makeBlock (kBlock);

    for (auto _ : state)
        benchmark::DoNotOptimize (analyser.analyse (block, 120.0));
}
BENCHMARK (BM_LevelAnalyserBlock);

// One frame added to a history of range(0) frames, which brings the integrated value up to date. The
// frames are single samples so that a day of history builds quickly; their count is what matters.
void BM_IntegratedUpdateAfterHistory (benchmark::State& state)
{
    ostrel::LoudnessMeter meter;
    meter.prepare (kRate, 2, kBlock);
    auto history = makeBlock (4096);

    for (int64_t i = 0; i < state.range (0); ++i)
    {
        const juce::AudioBuffer<float> frame (history.getArrayOfWritePointers(), 2, (int) (i % 4096), 1);
        meter.process (frame);
    }

    auto block = makeBlock (1);

    for (auto _ : state)
    {
        meter.process (block);
        benchmark::DoNotOptimize (meter.getIntegratedLUFS());
    }
}
BENCHMARK (BM_IntegratedUpdateAfterHistory)
    ->Arg (0)
    ->Arg (kFramesPerHour)
    ->Arg (24 * kFramesPerHour)
    ->Iterations (200000)
    ->Unit (benchmark::kNanosecond);

} // namespace
