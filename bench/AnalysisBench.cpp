// One pass of the analysis thread, and the memory a prepared processor holds.

#include <benchmark/benchmark.h>

#include "PluginProcessor.h"
#include "dsp/LevelAnalyser.h"
#include "dsp/RealTimeAnalyser.h"
#include "dsp/SimpleSpectrumAnalyser.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <malloc.h>
#include <random>
#include <thread>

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

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec + 1.0e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

/** The analysis thread's share of one core while this thread plays 192 kHz stereo noise into it in
    512-frame blocks at real-time speed: the process's CPU time less this thread's own, over the wall time. */
void analysisThreadAt192kHz (benchmark::State& state)
{
    constexpr double rate = 192000.0;
    constexpr int blockSize = 512;
    constexpr double seconds = 5.0;
    std::vector<float> left (blockSize), right (blockSize);
    const float* channels[] = { left.data(), right.data() };
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    double share = 0.0, dropped = 0.0;

    for (auto _ : state)
    {
        ostrel::RealTimeAnalyser analyser;
        analyser.prepare (rate, blockSize, 2);
        const auto wallStart = std::chrono::steady_clock::now();
        const auto processStart = processCpuSeconds(), producerStart = threadCpuSeconds();
        auto due = wallStart;

        for (int block = 0; block < (int) (seconds * rate / blockSize); ++block)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = noise (rng);
                right[(size_t) i] = noise (rng);
            }

            analyser.pushAudio (channels, 2, blockSize, 120.0);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSize / rate));
            std::this_thread::sleep_until (due);
        }

        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
        share = ((processCpuSeconds() - processStart) - (threadCpuSeconds() - producerStart)) / wall;
        dropped = (double) analyser.getDroppedBlockCount();
    }

    state.counters["analysisCpuPercent"] = 100.0 * share;
    state.counters["droppedBlocks"] = dropped;
}

std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/** Heap held by one constructed and prepared processor (the spectrogram's columns and the history ring lead). */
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
BENCHMARK (analysisThreadAt192kHz)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (preparedProcessorMemory)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Iterations (1)->Unit (benchmark::kMillisecond);
