// Cost of the engines' hot calls: one spectrum pull (reader side), one ring push of a 512-sample
// stereo block and one level-metrics pushBlock (both on the audio thread), the spectrogram engine's
// work per column (its thread's side) and its push of a 512-sample block (the audio thread's side,
// waking the running thread). The debug log is not started here, so pushBlock's two breadcrumbs cost
// only their early return.

#include <benchmark/benchmark.h>

#include "analysis/LevelMetricsEngine.h"
#include "analysis/SpectrogramEngine.h"
#include "audio/AudioRingBuffer.h"
#include "dsp/SimpleSpectrumAnalyser.h"
#include "ui/VisualizerEngine.h"

#include <chrono>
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
    ring.initialise (ostrel::VisualizerEngine::historyCapacityFor (sampleRate)); // as the processor sizes it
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

/** The engine thread's work per column at a rate and quality, driven through its step on this thread
    (the thread itself is not started): every hop, and the FFT and column for the hops that make one. */
void spectrogramColumn (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto quality = state.range (1) != 0 ? ostrel::SpectrogramQuality::hq : ostrel::SpectrogramQuality::standard;

    ostrel::SpectrogramColumnBuffer columns (512, 1024);
    ostrel::SpectrogramEngine engine (columns, 1024, ostrel::SpectrogramEngine::makeParameters (ostrel::SpectrogramEngine::Quality::medium));
    engine.setSampleRate (rate);
    engine.setQuality (quality);
    engine.setDbRange (-100.0f, -20.0f);
    engine.setActive (true);
    engine.processNextHop();

    const auto hop = engine.getHopSize();
    const auto signal = noise (hop * 64, 6);
    std::vector<float> column (1024);
    std::int64_t made = 0;
    size_t position = 0;

    for (auto _ : state)
    {
        engine.pushSamples (signal.data() + position, hop);
        position = (position + (size_t) hop) % signal.size();
        engine.processNextHop();

        if (columns.getNumReady() > 256)
        {
            state.PauseTiming();
            while (columns.popColumn (column.data(), 1024))
                ++made;
            state.ResumeTiming();
        }
    }

    made += columns.getNumReady();
    state.counters["us_per_column"] = benchmark::Counter ((double) made / 1.0e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["decimation"] = engine.getColumnDecimation();
}

/** The audio thread's push of a 512-sample block into a running engine, as in real time: the thread has
    caught up and sleeps until its next hop is due, so the push only copies. Timed by hand around the
    push alone; a fixed number of pushes, since waiting for the thread between them takes far longer
    than the push itself. */
void spectrogramPush (benchmark::State& state)
{
    ostrel::SpectrogramColumnBuffer columns (512, 1024);
    ostrel::SpectrogramEngine engine (columns, 1024, ostrel::SpectrogramEngine::makeParameters (ostrel::SpectrogramEngine::Quality::medium));
    engine.setSampleRate (sampleRate);
    engine.start();
    engine.setActive (true);

    const auto block = noise (blockSize, 7);
    std::vector<float> column (1024);

    for (auto _ : state)
    {
        engine.waitUntilCaughtUp (1000);
        while (columns.popColumn (column.data(), 1024))
            continue;

        const auto start = std::chrono::steady_clock::now();
        engine.pushSamples (block.data(), blockSize);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
}
} // namespace

BENCHMARK (spectrumPull);
BENCHMARK (ringPush);
BENCHMARK (levelMetricsPushBlock);
BENCHMARK (spectrogramColumn)->ArgNames ({ "rate", "hq" })->ArgsProduct ({ { 44100, 48000, 96000, 192000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (spectrogramPush)->UseManualTime()->Iterations (20000)->Unit (benchmark::kMicrosecond);
