// The goniometer: where stereo pairs land, when the frame warns, and what it draws.

#include <gtest/gtest.h>

#include "ui/RenderProbe.h"
#include "ui/StereoGoniometerComponent.h"

#include <cmath>
#include <limits>

using ostrel::StereoGoniometerComponent;

namespace
{
struct GoniometerFixture : public ::testing::Test
{
    ostrel::StereoTapBuffer tap;
    StereoGoniometerComponent goniometer;

    void SetUp() override
    {
        goniometer.setSize (187, 384);
        goniometer.setStereoTap (&tap);
        goniometer.setActive (true);
    }

    /** Fills the tap with pairs made by the function of the pair index, then ticks once. */
    template <typename Pair>
    void showPairs (Pair&& pair)
    {
        std::vector<float> left (4096), right (4096);

        for (size_t i = 0; i < left.size(); ++i)
            std::tie (left[i], right[i]) = pair ((int) i);

        tap.pushFromAudioThread (left.data(), right.data(), (int) left.size(), 1);
        goniometer.timerCallback();
    }
};

std::pair<float, float> sine (int i, float amplitudeLeft, float amplitudeRight)
{
    const auto s = std::sin (0.05f * (float) i);
    return { amplitudeLeft * s, amplitudeRight * s };
}
} // namespace

TEST_F (GoniometerFixture, PlacesMonoInvertedAndOneSidedSignalsOnTheirLines)
{
    struct Case
    {
        const char* name;
        float left, right;
        bool onVertical, onHorizontal, onDiagonal;
    };

    const Case cases[] = {
        { "L = R", 0.8f, 0.8f, true, false, false },
        { "L = -R", 0.8f, -0.8f, false, true, false },
        { "left only", 1.0f, 0.0f, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        showPairs ([&] (int i) { return sine (i, c.left, c.right); });
        const auto& points = goniometer.getPoints();
        ASSERT_EQ (points.size(), 1024u);

        float extent = 0.0f;

        for (const auto& p : points)
        {
            if (c.onVertical)
            {
                EXPECT_EQ (p.x, 0.0f);
            }

            if (c.onHorizontal)
            {
                EXPECT_EQ (p.y, 0.0f);
            }

            if (c.onDiagonal)
            {
                EXPECT_NEAR (p.x, p.y, 1.0e-6f); // 45 degrees
            }

            extent = juce::jmax (extent, std::hypot (p.x, p.y));
        }

        EXPECT_GT (extent, 0.35f); // a line, not a dot at the centre
        EXPECT_EQ (goniometer.getPhaseWarningLevel(), 0.0f);
    }

    const std::vector<float> same { 0.5f, -0.25f }, other { 0.5f, -0.2f };
    EXPECT_TRUE (StereoGoniometerComponent::describePairs (same, same).endsWith ("stereoDiff=false"));
    EXPECT_EQ (StereoGoniometerComponent::describePairs (same, other), "[StereoGoniometer] n=2 L[-0.250,0.500] R[-0.200,0.500] stereoDiff=true");
}

TEST_F (GoniometerFixture, WarnsOnlyForAntiPhaseMaterialBeyondFullScale)
{
    struct Case
    {
        float left, right, expectedShare;
    };

    const Case cases[] = {
        { 1.5f, -1.5f, 0.0f },  // radius exactly 1: not beyond
        { 1.5f, -1.45f, 1.0f }, // just beyond
        { 1.5f, 1.5f, 0.0f },   // loud, but in phase
        { 3.0f, -3.0f, 0.0f },  // clipped to 1.5 each: radius 1 again
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.left) + " / " + juce::String (c.right));
        StereoGoniometerComponent fresh;
        fresh.setStereoTap (&tap);
        fresh.setActive (true);

        std::vector<float> left (4096, c.left), right (4096, c.right);
        tap.pushFromAudioThread (left.data(), right.data(), 4096, 1);
        fresh.timerCallback();

        // The level moves a fifth of the way to the share per tick.
        EXPECT_FLOAT_EQ (fresh.getPhaseWarningLevel(), 0.2f * c.expectedShare);

        for (int tick = 0; tick < 30; ++tick)
            fresh.timerCallback();

        EXPECT_NEAR (fresh.getPhaseWarningLevel(), c.expectedShare, 0.01f);
    }
}

TEST_F (GoniometerFixture, NonFiniteSamplesBecomeTheCentre)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    showPairs ([nan, inf] (int i) { return i % 3 == 0 ? std::make_pair (nan, 0.5f) : (i % 3 == 1 ? std::make_pair (inf, -inf) : std::make_pair (0.5f, 0.5f)); });

    for (const auto& p : goniometer.getPoints())
    {
        ASSERT_TRUE (std::isfinite (p.x) && std::isfinite (p.y));
        EXPECT_LE (std::hypot (p.x, p.y), 1.0f);
    }

    EXPECT_EQ (goniometer.getPhaseWarningLevel(), 0.0f);
    ostrel::test::renderComponent (goniometer);
}

TEST_F (GoniometerFixture, DrawsTheDotsOnTheMidAxisForMonoAndReddensTheFrameOnWarning)
{
    const auto centre = juce::Point<int> (93, 192);
    const auto frameOnly = ostrel::test::renderComponent (goniometer);

    // Mono: dots up and down the vertical axis, none off it.
    showPairs ([] (int i) { return sine (i, 0.9f, 0.9f); });
    auto image = ostrel::test::renderComponent (goniometer);
    const auto dotRows = ostrel::test::countPixelsNear (image, { centre.x - 2, 60, 5, 264 }, juce::Colours::white, 40);
    EXPECT_GT (dotRows, 150);
    EXPECT_EQ (ostrel::test::countPixelsNear (image, { 20, 100, 50, 60 }, juce::Colours::white, 40), 0);

    // Anti-phase beyond full scale: the frame turns red where it was faint white.
    for (int tick = 0; tick < 30; ++tick)
        showPairs ([] (int) { return std::make_pair (1.5f, -1.45f); });

    image = ostrel::test::renderComponent (goniometer);
    const auto framePixel = juce::Point<int> (centre.x, 110); // on the vertical axis, above the outer diamond
    EXPECT_LT (frameOnly.getPixelAt (framePixel.x, framePixel.y).getRed(), 80);
    EXPECT_GT (image.getPixelAt (framePixel.x, framePixel.y).getRed(), 150);
    EXPECT_LT (image.getPixelAt (framePixel.x, framePixel.y).getGreen(), 60);
}
