#include <gtest/gtest.h>

#include "ui/LoudnessBarComponent.h"
#include "ui/OstrelLookAndFeel.h"
#include "ui/RenderProbe.h"

#include <cmath>
#include <limits>

using ostrel::LoudnessBarComponent;
using ostrel::LoudnessScale;
using Mode = ostrel::LoudnessScale::Mode;

namespace
{
const auto momentaryColour = juce::Colour (0xff4a9eff);
const auto shortTermColour = juce::Colour (0xff89c2ff);
const auto panel = juce::Colour (0xff0c1015);

/** The first row from the top of a column whose pixel is within tolerance of a colour; -1 for none. */
int firstRowNear (const juce::Image& image, int x, juce::Colour colour, int tolerance)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (ostrel::test::colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
            return y;

    return -1;
}

/** The brightest row of a column between two rows: where a light line crosses it. */
int brightestRow (const juce::Image& image, int x, int top, int bottom)
{
    auto best = top;

    for (int y = top; y < bottom; ++y)
        if (image.getPixelAt (x, y).getBrightness() > image.getPixelAt (x, best).getBrightness())
            best = y;

    return best;
}

/** Where a loudness lies on the bar's labelled scale: between the two marks around it, as a reader
    interpolates between two printed labels. */
float yBetweenMarks (const LoudnessBarComponent& bar, double lufs)
{
    const auto marks = bar.getMarks();

    for (size_t i = 1; i < marks.size(); ++i)
        if (marks[i - 1].first <= lufs && lufs <= marks[i].first)
            return juce::jmap ((float) (lufs - marks[i - 1].first), 0.0f, (float) (marks[i].first - marks[i - 1].first), marks[i - 1].second, marks[i].second);

    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace

TEST (LoudnessScale, SpansAndMarksEachScaleFromItsReference)
{
    struct Case
    {
        Mode mode;
        std::optional<double> target;
        double low, high;
        const char *unit, *name, *firstMark, *lastMark;
    };

    // Marks 20 px apart at least on a scale 600 px tall.
    const Case cases[] = {
        { Mode::lufs, std::nullopt, -60.0, 0.0, "LUFS", "LUFS", "-60", "0" },
        { Mode::lu, std::nullopt, -60.0, 0.0, "LU", "LU", "-36", "+22" },
        { Mode::ebuPlus9, -14.0, -32.0, -5.0, "LU", "EBU +9", "-18", "+9" },
        { Mode::ebuPlus9, std::nullopt, -41.0, -14.0, "LU", "EBU +9", "-18", "+9" },
        { Mode::ebuPlus18, std::nullopt, -59.0, -5.0, "LU", "EBU +18", "-36", "+18" },
    };

    for (const auto& c : cases)
    {
        const LoudnessScale scale (c.mode, c.target);
        SCOPED_TRACE (scale.name().toStdString());
        EXPECT_EQ (scale.rangeLufs(), juce::Range<double> (c.low, c.high));
        EXPECT_EQ (scale.unit(), c.unit);
        EXPECT_EQ (scale.name(), c.name);

        const auto marks = scale.marks (600.0f, 20.0f);
        ASSERT_GE (marks.size(), 2u);
        EXPECT_EQ (scale.markLabel (marks.front()), c.firstMark);
        EXPECT_EQ (scale.markLabel (marks.back()), c.lastMark);

        for (size_t i = 1; i < marks.size(); ++i)
            EXPECT_GE (scale.toY (marks[i - 1], 0.0f, 600.0f) - scale.toY (marks[i], 0.0f, 600.0f), 20.0f - 1.0e-3f);

        // Ends of the span at the ends of the scale; beyond them pinned; NaN stays NaN.
        EXPECT_FLOAT_EQ (scale.toY (c.low, 100.0f, 700.0f), 700.0f);
        EXPECT_FLOAT_EQ (scale.toY (c.high, 100.0f, 700.0f), 100.0f);
        EXPECT_FLOAT_EQ (scale.toY (-std::numeric_limits<double>::infinity(), 100.0f, 700.0f), 700.0f);
        EXPECT_FLOAT_EQ (scale.toY (c.high + 40.0, 100.0f, 700.0f), 100.0f);
        EXPECT_TRUE (std::isnan (scale.toY (std::nan (""), 100.0f, 700.0f)));

        // Saved and read back; the switch steps through all four and round again.
        EXPECT_EQ (LoudnessScale::fromText (LoudnessScale::toText (c.mode)), c.mode);
        auto mode = c.mode;
        for (int i = 0; i < 4; ++i)
            mode = LoudnessScale::next (mode);
        EXPECT_EQ (mode, c.mode);
    }

    EXPECT_EQ (LoudnessScale::fromText ("damaged"), Mode::lufs);
    EXPECT_EQ (LoudnessScale::fromText ({}), Mode::lufs);
}

// A steady tone at -20 LUFS (momentary and short-term) integrated to -25 LUFS: at each of the three
// window sizes and on every scale, the bars' tops and the integrated marker land where the labelled
// marks around them put them, read back from the picture.
TEST (LoudnessBarComponent, BarsAndMarkerLandWhereTheLabelledScaleSaysAtEverySize)
{
    ostrel::OstrelLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    LoudnessBarComponent bar;
    window.addAndMakeVisible (bar);

    ostrel::MeterReadouts tone;
    tone.momentaryLufs = tone.shortTermLufs = -20.0f;
    tone.integratedLufs = -25.0f;

    // The bar's rectangle at 700 x 450, 1400 x 900 and 2800 x 1800.
    for (const auto& [scaleFactor, width, height] : { std::tuple { 0.5f, 39, 320 }, std::tuple { 1.0f, 77, 640 }, std::tuple { 2.0f, 154, 1280 } })
    {
        lookAndFeel.setUiScale ({ scaleFactor });
        bar.setBounds (0, 0, width, height);

        for (const auto mode : { Mode::lufs, Mode::lu, Mode::ebuPlus9, Mode::ebuPlus18 })
        {
            SCOPED_TRACE (juce::String (scaleFactor) + " " + LoudnessScale::nameOf (mode));
            bar.setScale ({ mode, -14.0 });
            bar.setReadings (tone);
            const auto image = ostrel::test::renderComponent (bar);

            // The marks are drawn where they are labelled: a tick lighter than the panel.
            const auto markX = juce::roundToInt (bar.getLabelColumn().getRight() - 2.0f * scaleFactor);
            for (const auto& [lufs, y] : bar.getMarks())
                EXPECT_NEAR ((float) brightestRow (image, markX, juce::roundToInt (y) - 3, juce::roundToInt (y) + 3), y, 1.5f) << lufs;

            const auto expected = yBetweenMarks (bar, -20.0);
            ASSERT_FALSE (std::isnan (expected));
            EXPECT_NEAR ((float) firstRowNear (image, juce::roundToInt (bar.getMomentaryBar().getCentreX()), momentaryColour, 4), expected, 2.0f);
            EXPECT_NEAR ((float) firstRowNear (image, juce::roundToInt (bar.getShortTermBar().getCentreX()), shortTermColour, 4), expected, 2.0f);

            // The integrated marker, the brightest line left of the bars, where it reaches past them.
            const auto markerX = juce::roundToInt (bar.getMomentaryBar().getX() - 2.0f * scaleFactor);
            const auto markerRow = brightestRow (image, markerX, juce::roundToInt (bar.getMomentaryBar().getY()) - 2, juce::roundToInt (bar.getMomentaryBar().getBottom()) + 2);
            EXPECT_NEAR ((float) markerRow, yBetweenMarks (bar, -25.0), 2.0f);
            EXPECT_GT (image.getPixelAt (markerX, markerRow).getBrightness(), panel.getBrightness() + 0.3f);
        }
    }

    // Silence and no reading draw no bar.
    for (const auto level : { -120.691f, ostrel::noReadingDb })
    {
        tone.momentaryLufs = tone.shortTermLufs = tone.integratedLufs = level;
        bar.setReadings (tone);
        EXPECT_EQ (firstRowNear (ostrel::test::renderComponent (bar), juce::roundToInt (bar.getMomentaryBar().getCentreX()), momentaryColour, 4), -1);
    }

    bar.setReadings (std::nullopt);
    EXPECT_EQ (firstRowNear (ostrel::test::renderComponent (bar), juce::roundToInt (bar.getMomentaryBar().getCentreX()), momentaryColour, 4), -1);
    window.setLookAndFeel (nullptr);
}

TEST (LoudnessBarComponent, MarksTheTargetsLevelOverItsToleranceBand)
{
    LoudnessBarComponent bar;
    bar.setSize (77, 640);
    bar.setScale ({ Mode::ebuPlus9, -23.0 });
    bar.setTarget (ostrel::DeliveryTarget::named ("ebu-r128"));
    const auto image = ostrel::test::renderComponent (bar);

    // EBU R 128: its level at 0 LU in the target's green, the band a shade over the empty bar around it.
    const auto x = juce::roundToInt (bar.getShortTermBar().getCentreX());
    const auto line = bar.yOf (-23.0);
    const auto linePixel = image.getPixelAt (x, (int) std::floor (line));
    EXPECT_GT (linePixel.getGreen(), linePixel.getRed() + 40);
    EXPECT_GT (linePixel.getGreen(), linePixel.getBlue() + 20);
    const auto empty = juce::Colour (0xff161b22);
    EXPECT_NE (image.getPixelAt (x, juce::roundToInt (bar.yOf (-23.3))).getARGB(), empty.getARGB());
    EXPECT_EQ (image.getPixelAt (x, juce::roundToInt (bar.yOf (-24.0))).getARGB(), empty.getARGB());

    // The switch names the scale.
    EXPECT_GT (ostrel::test::countPixelsNear (image, bar.getSwitchArea(), juce::Colours::white, 80), 10);
}
