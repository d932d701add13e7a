// The oscilloscope: where its trace lands for the signals a user meets, probed by pixels.

#include <gtest/gtest.h>

#include "ui/OscPanel.h"
#include "ui/Palette.h"
#include "ui/RenderProbe.h"

using ostrel::OscPanel;

namespace
{
/** An oscilloscope fed from a real history ring through a real visualizer engine. */
struct ScopeFixture : public ::testing::Test
{
    ostrel::audio::AudioRingBuffer ring;
    ostrel::VisualizerEngine engine;
    OscPanel panel;

    void SetUp() override
    {
        ring.initialise (1 << 16);
        engine.setRingBuffer (&ring);
        panel.setSize (187, 246);
        panel.setVisualizerEngine (&engine);
        panel.setActive (true);
    }

    void show (const std::vector<float>& samples)
    {
        const float* channels[] = { samples.data() };
        ring.push (channels, 1, (int) samples.size());
        engine.ingestSnapshot ({});
        panel.getOscilloscope().timerCallback();
    }

    static std::vector<float> square (float amplitude, int count)
    {
        std::vector<float> samples ((size_t) count);

        for (int i = 0; i < count; ++i)
            samples[(size_t) i] = (i / 32) % 2 == 0 ? amplitude : -amplitude;

        return samples;
    }
};

bool isTrace (juce::Colour c)
{
    return c.getBlue() > 150 && c.getBlue() > c.getRed() + 60;
}

int traceColumnsInRow (const juce::Image& image, int y)
{
    int count = 0;

    for (int x = 0; x < image.getWidth(); ++x)
        count += isTrace (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

TEST_F (ScopeFixture, AFullScaleSquareSpansTheHeightAndLouderSignalsAreClippedThere)
{
    show (square (1.0f, 1024));
    ASSERT_TRUE (panel.getOscilloscope().hasData());
    ASSERT_EQ (panel.getOscilloscope().getSamples().size(), 1024u);
    const auto fullScale = ostrel::test::renderComponent (panel);

    // The flat tops and bottoms lie along the top and bottom edges, about half the width each.
    EXPECT_GT (traceColumnsInRow (fullScale, 0), 60);
    EXPECT_GT (traceColumnsInRow (fullScale, 245), 60);
    EXPECT_EQ (traceColumnsInRow (fullScale, 60), traceColumnsInRow (fullScale, 180)); // only the edges in between

    show (square (2.0f, 1024));
    EXPECT_TRUE (sameImage (ostrel::test::renderComponent (panel), fullScale));
}

TEST_F (ScopeFixture, FewerSamplesStillSpanTheWidthAndOneSampleDrawsNothing)
{
    OscPanel empty;
    empty.setSize (187, 246);
    const auto background = ostrel::test::renderComponent (empty);

    show ({ 0.5f });
    EXPECT_TRUE (panel.getOscilloscope().hasData());
    EXPECT_TRUE (sameImage (ostrel::test::renderComponent (panel), background));

    // 299 more samples at +0.5: a line a quarter of the height down, from edge to edge.
    show (std::vector<float> (299, 0.5f));
    const auto image = ostrel::test::renderComponent (panel);
    const auto y = (int) OscPanel::OscilloscopeComponent::sampleToY (0.5f, { 187.0f, 246.0f });
    EXPECT_EQ (y, 61);
    EXPECT_TRUE (isTrace (image.getPixelAt (2, y)));
    EXPECT_TRUE (isTrace (image.getPixelAt (184, y)));
    EXPECT_FALSE (isTrace (image.getPixelAt (93, 123)));
}

TEST_F (ScopeFixture, AnInactiveScopeKeepsItsLastTrace)
{
    show (square (0.5f, 1024));
    const auto before = ostrel::test::renderComponent (panel);

    panel.setActive (false);
    EXPECT_FALSE (panel.getOscilloscope().isActive());
    show (std::vector<float> (1024, 0.0f));
    EXPECT_TRUE (sameImage (ostrel::test::renderComponent (panel), before));

    // Without data only the frame and the centre line are drawn.
    OscPanel empty;
    empty.setSize (187, 246);
    const auto frame = ostrel::test::renderComponent (empty);
    EXPECT_EQ (frame.getPixelAt (93, 60).getARGB(), ostrel::palette::scopePanel);
    EXPECT_NE (frame.getPixelAt (93, 123).getARGB(), ostrel::palette::scopePanel);
    EXPECT_EQ (traceColumnsInRow (frame, 123), 0);
}
