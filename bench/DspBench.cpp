// Cost of the metering DSP on the analysis thread: one 2048-frame analysis block at 48 kHz per class, and
// a loudness step after long sessions.

#include "dsp/LevelAnalyser.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakDetector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 2048;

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

// One 100 ms step of audio after range(0) hours of history: updating the windows, gating a block and
// adding a short-term value must cost the same after a day as at the start. The history is built at
// 8 kHz, the lowest rate the processor runs at, so that a day of it builds in seconds; its level wanders
// over 60 dB so both histograms fill widely.
void BM_LoudnessStepAfterHistory (benchmark::State& state)
{
    constexpr double rate = 8000.0;
    constexpr int stepSamples = 800;
    ostrel::LoudnessMeter meter;
    meter.prepare (rate, 2, kBlock);

    std::vector<juce::AudioBuffer<float>> levels;
    for (int i = 0; i < 7; ++i)
    {
        levels.push_back (makeBlock (kBlock));
        levels.back().applyGain (juce::Decibels::decibelsToGain (-10.0f * (float) i));
    }

    const auto historyBlocks = (std::int64_t) state.range (0) * 3600 * (std::int64_t) rate / kBlock;
    for (std::int64_t b = 0; b < historyBlocks; ++b)
        meter.process (levels[(size_t) ((b * 37 / 100) % 7)]);

    auto step = makeBlock (stepSamples);

    for (auto _ : state)
    {
        meter.process (step);
        benchmark::DoNotOptimize (meter.getIntegratedLUFS());
    }

    state.counters["hours"] = (double) state.range (0);
}
BENCHMARK (BM_LoudnessStepAfterHistory)
    ->ArgName ("hours")
    ->Arg (0)
    ->Arg (1)
    ->Arg (24)
    ->Iterations (20000)
    ->Unit (benchmark::kMicrosecond);

} // namespace
