// One pass of the analysis thread, and the memory a prepared processor holds.

#include <benchmark/benchmark.h>

#include "PluginProcessor.h"
#include "dsp/LevelAnalyser.h"
#include "dsp/SimpleSpectrumAnalyser.h"

#include <malloc.h>
#include <random>

namespace
{
/** What a pass of the analysis thread does with a full 2048-frame pull: meters, then the spectrum path. */
void analysisPass (benchmark::State& state)
{
    constexpr int frames = 2048;
    ostrel::LevelAnalyser analyser;
    analyser.prepare (48000.0, frames, 2);
    SimpleSpectrumAnalyser spectrum;

    juce::AudioBuffer<float> block (2, frames);
    std::vector<float> mono ((size_t) frames), magnitudes;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (int i = 0; i < frames; ++i)
    {
        block.setSample (0, i, noise (rng));
        block.setSample (1, i, noise (rng));
        mono[(size_t) i] = 0.5f * (block.getSample (0, i) + block.getSample (1, i));
    }

    double rate = 0.0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (analyser.analyse (block, 120.0));
        spectrum.pushSamples (mono.data(), frames);
        benchmark::DoNotOptimize (spectrum.getMagnitudes (magnitudes, rate));
    }
}

std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/** Heap held by one constructed and prepared processor (the ten-minute history ring dominates). */
void preparedProcessorMemory (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const juce::ScopedJuceInitialiser_GUI juce;
    double bytes = 0.0, ringBytes = 0.0;

    for (auto _ : state)
    {
        const auto before = heapInUse();
        auto processor = std::make_unique<OstrelAudioProcessor>();
        processor->setRateAndBufferSizeDetails (sampleRate, 512);
        processor->prepareToPlay (sampleRate, 512);
        bytes = (double) (heapInUse() - before);
        ringBytes = (double) processor->getRingBuffer().getCapacity() * sizeof (float);
        benchmark::DoNotOptimize (processor.get());
    }

    state.counters["heapMiB"] = bytes / (1024.0 * 1024.0);
    state.counters["ringMiB"] = ringBytes / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK (analysisPass)->Unit (benchmark::kMicrosecond);
BENCHMARK (preparedProcessorMemory)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Iterations (1)->Unit (benchmark::kMillisecond);
