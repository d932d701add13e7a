// Cost of the processor's audio callback, as a fraction of the block's real-time duration
// (the "rt_fraction" counter: 0.01 means the block took 1 % of the time it lasts).

#include <benchmark/benchmark.h>

#include "PluginProcessor.h"

#include <random>

namespace
{
/** Empties the queues the editor would drain. */
void drainQueues (OstrelAudioProcessor& processor)
{
    ostrel::UiSnapshot snapshot;
    ostrel::EnvelopePoint envelope;
    ostrel::WaveColourSample colour;

    while (processor.getSnapshotRing().pop (snapshot) || processor.getEnvelopeFifo().pop (&envelope, 1) > 0
           || processor.getWaveColourFifo().pop (&colour, 1) > 0)
        continue;
}

void processBlockCost (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, noise (rng));

    juce::MidiBuffer midi;

    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);

        // Drain as the editor would, outside the measured work, and seldom enough (the queues hold
        // over 2000 blocks) that pausing the clock does not distort small blocks.
        if (++blocks % 1000 == 0)
        {
            state.PauseTiming();
            drainQueues (processor);
            state.ResumeTiming();
        }
    }

    const auto blockSeconds = blockSize / sampleRate;
    state.counters["rt_fraction"] = benchmark::Counter ((double) state.iterations() * blockSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (processBlockCost)
    ->ArgNames ({ "rate", "block" })
    ->ArgsProduct ({ { 44100, 48000 }, { 64, 512, 4096 } })
    ->Unit (benchmark::kMicrosecond);
