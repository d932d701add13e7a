// Cost of the engines' hot calls: one spectrum pull (reader side), one ring push of a 512-sample
// stereo block and one level-metrics pushBlock (both on the audio thread). The debug log is not
// started here, so pushBlock's two breadcrumbs cost only their early return.

#include <benchmark/benchmark.h>

#include "analysis/LevelMetricsEngine.h"
#include "audio/AudioRingBuffer.h"
#include "dsp/SimpleSpectrumAnalyser.h"

#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

std::vector<float> noise (int count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> samples ((size_t) count);

    for (auto& s : samples)
        s = dist (rng);

    return samples;
}

void spectrumPull (benchmark::State& state)
{
    SimpleSpectrumAnalyser analyser;
    const auto frame = noise (SimpleSpectrumAnalyser::fftSize, 1);
    std::vector<float> magnitudes ((size_t) SimpleSpectrumAnalyser::numBins);
    double rate = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        analyser.pushSamples (frame.data(), (int) frame.size());
        state.ResumeTiming();

        benchmark::DoNotOptimize (analyser.getMagnitudes (magnitudes, rate));
        benchmark::DoNotOptimize (magnitudes.data());
    }
}

void ringPush (benchmark::State& state)
{
    ostrel::audio::AudioRingBuffer ring;
    ring.initialise ((size_t) (sampleRate * 600.0)); // the processor's ten minutes
    const auto left = noise (blockSize, 2), right = noise (blockSize, 3);
    const float* channels[] = { left.data(), right.data() };

    for (auto _ : state)
    {
        ring.push (channels, 2, blockSize);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void levelMetricsPushBlock (benchmark::State& state)
{
    ostrel::LevelMetricsEngine engine;
    engine.prepare (sampleRate, blockSize, 2, {});

    juce::AudioBuffer<float> block (2, blockSize);
    const auto left = noise (blockSize, 4), right = noise (blockSize, 5);
    block.copyFrom (0, 0, left.data(), blockSize);
    block.copyFrom (1, 0, right.data(), blockSize);

    for (auto _ : state)
    {
        engine.pushBlock (block);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (spectrumPull);
BENCHMARK (ringPush);
BENCHMARK (levelMetricsPushBlock);
