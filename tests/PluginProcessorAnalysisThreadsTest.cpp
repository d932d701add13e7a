// The processor with its analysis thread attached: readings reach the snapshots, offline renders are
// measured whole, and a reset while audio runs leaves only later audio in the readings.

#include <gtest/gtest.h>

#include "PluginProcessor.h"

#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Identical channels of a 1 kHz sine: its loudness equals its peak level in dBFS. */
void fillSine (juce::AudioBuffer<float>& buffer, float amplitude, std::int64_t& phaseSample)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) (phaseSample + i) / rate);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.setSample (c, i, value);
    }

    phaseSample += buffer.getNumSamples();
}

struct AnalysisFixture : public ::testing::Test
{
    OstrelAudioProcessor processor;

    // As with a window open: the snapshots are published.
    AnalysisFixture() { processor.windowOpened(); }

    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    std::int64_t phase = 0;

    void play (double seconds, float amplitude)
    {
        const auto blocks = (int) std::ceil (seconds * rate / blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            fillSine (buffer, amplitude, phase);
            processor.processBlock (buffer, midi);
        }
    }

    ostrel::UiSnapshot lastSnapshot()
    {
        ostrel::UiSnapshot s, last;
        while (processor.getSnapshotRing().pop (s))
            last = s;
        return last;
    }
};
} // namespace

TEST_F (AnalysisFixture, SnapshotsCarryTheLiveReadings)
{
    processor.prepareToPlay (rate, blockSize);

    // Two seconds fit the analysis FIFO, so nothing is dropped even at full speed.
    play (1.9, 0.1f);
    ASSERT_TRUE (processor.waitForAnalysis (10000));
    play (0.01, 0.1f);

    const auto s = lastSnapshot();
    const auto version = processor.getAnalysisSnapshot().version;
    ASSERT_GT (version, 0u);
    EXPECT_GE (s.sequence, version - 1);
    EXPECT_LE (s.sequence, version);
    EXPECT_NEAR (s.readouts.momentaryLufs, -20.0f, 0.2f);
    EXPECT_NEAR (s.readouts.shortTermLufs, -20.0f, 0.5f);
    EXPECT_NEAR (s.readouts.truePeakDb, -20.0f, 0.2f);
    EXPECT_NEAR (s.readouts.correlation, 1.0f, 0.01f);
    EXPECT_FALSE (s.readouts.clipping);
    EXPECT_EQ (processor.getDroppedAnalysisBlocks(), 0u);
}

TEST_F (AnalysisFixture, OfflineRenderIsMeasuredWhole)
{
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);

    // Far faster than real time: in real-time mode most of the loud second half would be dropped.
    play (20.0, 0.01f);
    play (20.0, 0.2f);
    ASSERT_TRUE (processor.waitForAnalysis (30000));

    const auto analysis = processor.getAnalysisSnapshot().readouts;
    EXPECT_EQ (processor.getDroppedAnalysisBlocks(), 0u);
    EXPECT_NEAR (analysis.integratedLufs, 20.0f * std::log10 (0.2f), 0.1f);
    EXPECT_NEAR (analysis.momentaryLufs, 20.0f * std::log10 (0.2f), 0.2f);
}

TEST_F (AnalysisFixture, WithTheWindowAnalysisOffOnlyTheBlockSideRuns)
{
    // As the offline tool runs it when it measures the audio itself and paints no window.
    processor.setWindowAnalysisEnabled (false);
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);
    play (1.0, 0.2f);
    ASSERT_TRUE (processor.waitForAnalysis (10000));
    ASSERT_TRUE (processor.waitForSpectrogram (10000));

    EXPECT_EQ (processor.getAnalysisSnapshot().version, 0u);
    EXPECT_FALSE (processor.getSpectrogramEngine().isActive());
    EXPECT_EQ (processor.getSpectrogramBuffer().getNumReady(), 0);
    EXPECT_FALSE (lastSnapshot().hasReadings);

    // The window's feeds still run, and switching the analysis back on feeds it from the next block.
    ostrel::EnvelopePoint envelope;
    EXPECT_EQ (processor.getEnvelopeFifo().pop (&envelope, 1), 1);
    processor.setWindowAnalysisEnabled (true);
    play (0.2, 0.2f);
    ASSERT_TRUE (processor.waitForAnalysis (10000));
    EXPECT_GT (processor.getAnalysisSnapshot().version, 0u);
    EXPECT_NEAR (processor.getAnalysisSnapshot().readouts.truePeakDb, 20.0f * std::log10 (0.2f), 0.2f);
}

TEST_F (AnalysisFixture, ResetWhileAudioRunsLeavesOnlyLaterAudioInTheProgramme)
{
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);

    std::atomic<bool> quiet { false }, finished { false };
    std::atomic<int> quietBlocks { 0 };

    std::thread audio ([&] {
        constexpr int quietBlocksToPlay = (int) (4.0 * rate / blockSize);

        while (quietBlocks < quietBlocksToPlay)
        {
            const auto isQuiet = quiet.load();
            fillSine (buffer, isQuiet ? 0.01f : 0.5f, phase);
            processor.processBlock (buffer, midi);

            if (isQuiet)
                ++quietBlocks;
        }

        finished = true;
    });

    // Resets race loud blocks for a while, then the audio turns quiet and one last reset follows.
    for (int i = 0; i < 200; ++i)
    {
        processor.resetLoudnessIntegrators();
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

    quiet = true;
    while (quietBlocks.load() < 2)
        std::this_thread::yield();
    processor.resetLoudnessIntegrators();

    audio.join();
    ASSERT_TRUE (finished);
    ASSERT_TRUE (processor.waitForAnalysis (30000));

    // The programme's maximum true peak never decays: any loud block measured after the reset would show.
    const auto analysis = processor.getAnalysisSnapshot().readouts;
    EXPECT_NEAR (analysis.maxTruePeakDb, -40.0f, 0.1f);
    EXPECT_NEAR (analysis.integratedLufs, -40.0f, 0.2f);
}
