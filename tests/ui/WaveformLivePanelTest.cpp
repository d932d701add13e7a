// The live waveform: its histories after each drain, its colours, and what it draws.

#include <gtest/gtest.h>

#include "ui/Palette.h"
#include "ui/RenderProbe.h"
#include "ui/WaveformLivePanel.h"

using ostrel::WaveformLivePanel;

namespace
{
struct WaveformFixture : public ::testing::Test
{
    ostrel::EnvelopeFifo envelopes { 2048 };
    ostrel::WaveColourFifo colours { 4096 };
    WaveformLivePanel panel;

    void SetUp() override
    {
        panel.setSize (300, 100);
        panel.setVisible (true);
        panel.setEnvelopeFifo (&envelopes);
        panel.setWaveColourFifo (&colours);
    }

    /** What the processor pushes for `count` blocks; block i's left peak is peak (i). */
    template <typename Peak>
    void pushBlocks (int count, Peak&& peak, float energy, float rightPeak = 0.0f)
    {
        for (int i = 0; i < count; ++i)
        {
            envelopes.push ({ peak (i), rightPeak, 0.0f, 0.0f, 512 });
            colours.push ({ 0.0f, 0.0f, 0.0f, energy, 512 });
        }
    }

    size_t nonZeroEntries() const
    {
        const auto& h = panel.getEnvelopeHistory (0);
        return (size_t) std::count_if (h.begin(), h.end(), [] (float v) { return v != 0.0f; });
    }
};
} // namespace

TEST_F (WaveformFixture, HistoriesFillTheWidthWithTheNewestAtTheRight)
{
    panel.timerCallback();
    pushBlocks (
        10, [] (int) { return -0.8f; }, 0.5f);
    panel.timerCallback();

    for (int c = 0; c < WaveformLivePanel::numEnvelopeChannels; ++c)
    {
        ASSERT_EQ (panel.getEnvelopeHistory (c).size(), 300u);
        ASSERT_EQ (panel.getSmoothedEnvelope (c).size(), 300u);
    }

    ASSERT_EQ (panel.getWaveHistory().size(), 300u);
    ASSERT_EQ (panel.getSmoothedWave().size(), 300u);

    const auto& left = panel.getEnvelopeHistory (0);
    EXPECT_TRUE (std::all_of (left.begin(), left.begin() + 290, [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (std::all_of (left.begin() + 290, left.end(), [] (float v) { return v == 0.8f; })); // magnitudes
    EXPECT_EQ (panel.getWaveHistory()[289].energy, 0.0f);
    EXPECT_EQ (panel.getWaveHistory()[290].energy, 0.5f);

    // 400 more blocks into 300 columns: the newest 300.
    pushBlocks (
        400, [] (int i) { return (float) i / 1000.0f; }, 0.5f);
    panel.timerCallback();
    EXPECT_EQ (left.size(), 300u);
    EXPECT_FLOAT_EQ (left.front(), 0.1f);
    EXPECT_FLOAT_EQ (left.back(), 0.399f);

    // A wider panel adds empty columns on the left at the next tick.
    panel.setSize (320, 100);
    panel.timerCallback();
    EXPECT_EQ (left.size(), 320u);
    EXPECT_EQ (left.front(), 0.0f);
    EXPECT_FLOAT_EQ (left.back(), 0.399f);
}

TEST (WaveformLivePanel, ColoursStepWithTheEnergyInDecibels)
{
    const std::pair<float, juce::uint32> cases[] = {
        { 1.0f, ostrel::palette::energyWhite },
        { 0.9f, ostrel::palette::energyWhite },        // -0.92 dB
        { 0.89f, ostrel::palette::energyBrightRed },   // -1.01 dB
        { 0.5f, ostrel::palette::energyBrightYellow }, // -6.02 dB
        { 0.1f, ostrel::palette::energyBrightTeal },
        { 0.0f, ostrel::palette::energyLightCyan },
        { -1.0f, ostrel::palette::energyLightCyan },
        { std::numeric_limits<float>::quiet_NaN(), ostrel::palette::energyLightCyan },
    };

    for (const auto& [energy, colour] : cases)
        EXPECT_EQ (WaveformLivePanel::colourForEnergy (energy).getARGB(), colour) << energy;
}

TEST_F (WaveformFixture, DrawsTheLeftPeakInTheColourOfTheEnergy)
{
    panel.timerCallback();
    pushBlocks (
        300, [] (int) { return 0.5f; }, 0.9f, 1.0f);
    panel.timerCallback();

    // The smoothed bars settle at half the height, white; the right channel's full-scale peak is
    // not drawn.
    const auto image = ostrel::test::renderComponent (panel);
    EXPECT_EQ (image.getPixelAt (298, 40).getARGB(), ostrel::palette::energyWhite);
    EXPECT_EQ (image.getPixelAt (298, 60).getARGB(), ostrel::palette::energyWhite);
    EXPECT_EQ (image.getPixelAt (298, 10).getARGB(), ostrel::palette::scopePanel);

    pushBlocks (
        300, [] (int) { return 0.5f; }, 0.89f);
    panel.timerCallback();
    EXPECT_EQ (ostrel::test::renderComponent (panel).getPixelAt (298, 40).getARGB(), ostrel::palette::energyBrightRed);
}

TEST_F (WaveformFixture, DiscardsWhatPiledUpWhileNobodyDrained)
{
    // Blocks from before the window opened overflow both queues (the envelope queue first).
    pushBlocks (
        5000, [] (int) { return 0.9f; }, 0.9f);
    panel.timerCallback();
    EXPECT_EQ (nonZeroEntries(), 0u);
    EXPECT_EQ (envelopes.getNumReady(), 0);
    EXPECT_EQ (colours.getNumReady(), 0);

    pushBlocks (
        5, [] (int) { return 0.3f; }, 0.2f);
    panel.timerCallback();
    EXPECT_EQ (nonZeroEntries(), 5u);

    // Hidden, it drains nothing; shown again, what piled up meanwhile is dropped.
    panel.setVisible (false);
    pushBlocks (
        20, [] (int) { return 0.7f; }, 0.2f);
    panel.timerCallback();
    EXPECT_EQ (envelopes.getNumReady(), 20);

    panel.setVisible (true);
    panel.timerCallback();
    EXPECT_EQ (nonZeroEntries(), 5u);
    EXPECT_EQ (panel.getEnvelopeHistory (0).back(), 0.3f);

    pushBlocks (
        3, [] (int) { return 0.6f; }, 0.2f);
    panel.timerCallback();
    EXPECT_EQ (nonZeroEntries(), 8u);
    EXPECT_EQ (panel.getEnvelopeHistory (0).back(), 0.6f);
}
