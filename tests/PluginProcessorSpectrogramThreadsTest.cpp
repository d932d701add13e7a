// The processor's spectrogram: built with the processor, its thread started by the first rebuild,
// fed the block's mono mix, and told the quality whatever the thread and whatever the moment.

#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "support/LogFrequencyAxis.h"

#include <cmath>
#include <thread>

namespace
{
constexpr int blockSize = 512;
constexpr int timeoutMs = 10000;

/** Plays blocks of a 1 kHz sine (the right channel scaled by rightGain), letting the engine keep up. */
void play (OstrelAudioProcessor& processor, double rate, int blocks, float rightGain = 1.0f)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto value = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) (b * blockSize + i) / rate);
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, rightGain * value);
        }

        processor.processBlock (buffer, midi);
        ASSERT_TRUE (processor.waitForSpectrogram (timeoutMs));
    }
}

/** The newest waiting column (the rest are dropped). */
std::vector<float> newestColumn (OstrelAudioProcessor& processor)
{
    auto& buffer = processor.getSpectrogramBuffer();
    std::vector<float> column ((size_t) buffer.getRowsPerColumn());
    EXPECT_TRUE (buffer.popLatest (column.data(), (int) column.size()));
    return column;
}
} // namespace

TEST (ProcessorSpectrogram, ExistsFromConstructionAndRunsWhileAWindowIsOpenWithTheStoredQuality)
{
    OstrelAudioProcessor processor;
    auto& engine = processor.getSpectrogramEngine();
    EXPECT_EQ (processor.getSpectrogramBuffer().getCapacity(), 512);
    EXPECT_EQ (processor.getSpectrogramBuffer().getRowsPerColumn(), 1024);
    EXPECT_EQ (engine.getNumRows(), 1024);
    EXPECT_EQ (engine.getFftSize(), 4096);
    EXPECT_FALSE (engine.isThreadRunning());

    // Chosen before the host prepared anything, and from a thread that is not the message thread.
    std::thread ([&] { processor.setSpectrogramQuality (ostrel::SpectrogramQuality::hq); }).join();

    // The first block, without a prepare, builds at the host's rate (none given: 44.1 kHz); with no
    // window open the engine's thread does not run and nothing reaches it.
    play (processor, 44100.0, 20);
    EXPECT_FALSE (engine.isThreadRunning());
    EXPECT_FALSE (processor.isFeedingWindow());
    EXPECT_EQ (processor.getSpectrogramBuffer().getNumReady(), 0);

    processor.windowOpened();
    play (processor, 44100.0, 1);
    EXPECT_TRUE (engine.isThreadRunning());
    EXPECT_TRUE (engine.isActive());
    EXPECT_TRUE (engine.waitUntilCaughtUp (10000));
    EXPECT_EQ (engine.getQuality(), ostrel::SpectrogramQuality::hq);
    EXPECT_EQ (engine.getHopSize(), 256);
    EXPECT_EQ (engine.getMappedSampleRate(), 44100.0);

    // Released: inactive until the next block.
    processor.releaseResources();
    EXPECT_FALSE (engine.isActive());
    play (processor, 44100.0, 1);
    EXPECT_TRUE (engine.isActive());

    // A new rate remaps the rows and keeps the quality.
    processor.prepareToPlay (96000.0, blockSize);
    play (processor, 96000.0, 1);
    EXPECT_TRUE (engine.waitUntilCaughtUp (10000));
    EXPECT_EQ (engine.getMappedSampleRate(), 96000.0);
    EXPECT_EQ (engine.getColumnDecimation(), 2);
    EXPECT_EQ (engine.getQuality(), ostrel::SpectrogramQuality::hq);

    processor.setSpectrogramQuality (ostrel::SpectrogramQuality::standard);
    play (processor, 96000.0, 1);
    EXPECT_TRUE (engine.waitUntilCaughtUp (10000));
    EXPECT_EQ (engine.getHopSize(), 512);

    // The window closes: the thread stops.
    processor.windowClosed();
    EXPECT_FALSE (engine.isThreadRunning());
    EXPECT_FALSE (engine.isActive());
}

TEST (ProcessorSpectrogram, IsFedTheMeanOfTheChannels)
{
    const auto rate = 48000.0;
    const auto row = juce::roundToInt (ostrel::test::logFrequencyPosition (1000.0, rate) * 1023.0);

    const struct
    {
        float rightGain;
        bool lit;
    } cases[] = { { 1.0f, true }, { 0.0f, true }, { -1.0f, false } }; // opposite channels cancel in the mean

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rightGain);
        OstrelAudioProcessor processor;
        processor.windowOpened();
        processor.getSpectrogramEngine().setDbRange (-100.0f, -20.0f);
        processor.prepareToPlay (rate, blockSize);
        play (processor, rate, 60, c.rightGain);

        const auto column = newestColumn (processor);
        const auto peak = ostrel::test::indexOfLargest (column);

        if (c.lit)
        {
            EXPECT_NEAR (peak, row, 2);
            EXPECT_GT (column[(size_t) row], 0.9f);
        }
        else
        {
            EXPECT_EQ (column[(size_t) row], 0.0f);
        }
    }
}
