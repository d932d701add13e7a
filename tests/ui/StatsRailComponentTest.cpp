#include <gtest/gtest.h>

#include "ui/OstrelLookAndFeel.h"
#include "ui/RenderProbe.h"
#include "ui/StatsRailComponent.h"

#include <limits>

using ostrel::MeterReadouts;
using ostrel::StatsRailComponent;
using ostrel::test::colourDistance;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

const auto plainCard = juce::Colour (0xff161b22);
const auto overCard = plainCard.overlaidWith (juce::Colour (0x44e53935));
const auto loudCard = plainCard.overlaidWith (juce::Colour (0x4421a0ff));

MeterReadouts typicalReadouts()
{
    MeterReadouts r;
    r.integratedLufs = -14.26f;
    r.truePeakDb = -1.0f;
    r.momentaryLufs = -12.0f;
    r.shortTermLufs = -15.0f;
    r.dynamicRangeDb = 9.5f;
    r.correlation = 0.5f;
    r.sideToMidDb = -3.0f;
    return r;
}
} // namespace

TEST (StatsRailComponent, TintsOversAndHotLoudnessStrictlyAboveTheirThresholds)
{
    namespace readings = ostrel::readings;

    struct Case
    {
        const ostrel::Reading& reading;
        double value;
        juce::Colour expected;
    };

    const Case cases[] = {
        { readings::truePeak, 0.0, plainCard },
        { readings::truePeak, 0.1, overCard },
        { readings::truePeak, -0.1, plainCard },
        { readings::truePeak, notANumber, plainCard },
        { readings::truePeak, infinity, overCard },
        { readings::maxTruePeak, 0.1, overCard },
        { readings::shortTerm, -9.0, plainCard },
        { readings::shortTerm, -8.9, loudCard },
        { readings::integrated, -8.9, loudCard },
        { readings::momentary, 0.0, loudCard },
        { readings::momentary, notANumber, plainCard },
        { readings::dynamicRange, 20.0, plainCard },
        { readings::crest, 5.0, plainCard },
        { readings::correlation, 1.0, plainCard },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StatsRailComponent::tintedRowColour ({ &c.reading, c.value }).getARGB(), c.expected.getARGB())
            << c.reading.label << " " << c.value;

    EXPECT_NE (overCard.getARGB(), plainCard.getARGB());
    EXPECT_NE (loudCard.getARGB(), plainCard.getARGB());
}

TEST (StatsRailComponent, ShowsTheRailCardsOfTheReadingsTableInOrder)
{
    StatsRailComponent rail;
    rail.setStats (typicalReadouts());
    const auto rows = rail.buildRows();
    const auto& cards = ostrel::readings::railCards();

    ASSERT_EQ (rows.size(), cards.size());
    ASSERT_EQ (rail.getCardLayouts().size(), cards.size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].reading, cards[i]);
        EXPECT_EQ (rows[i].text(), cards[i]->format (cards[i]->of (typicalReadouts()))) << cards[i]->label;
    }

    const juce::StringArray texts { "-14.3", "-1.0", "-12.0", "-15.0", "9.5", "14.0", "0.50" };

    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i].text(), texts[(int) i]) << cards[i]->label;

    // Crest is not clamped: short-term loudness above the true peak gives a negative crest.
    auto hot = typicalReadouts();
    hot.shortTermLufs = 2.0f;
    rail.setStats (hot);
    EXPECT_EQ (rail.buildRows()[5].text(), "-3.0");
}

TEST (StatsRailComponent, PaintsEachCardInItsTintWithAccentStripAndValue)
{
    auto readouts = typicalReadouts();
    readouts.truePeakDb = 0.5f;     // over: red card
    readouts.shortTermLufs = -8.5f; // hot: blue card
    readouts.integratedLufs = -20.0f;
    readouts.momentaryLufs = -9.0f; // exactly the threshold: plain card

    StatsRailComponent rail;
    rail.setSize (256, 640);
    rail.setStats (readouts);
    const auto image = ostrel::test::renderComponent (rail);

    const juce::Colour expectedCards[] = { plainCard, overCard, plainCard, loudCard, plainCard, plainCard, plainCard };
    const auto rows = rail.buildRows();
    const auto rowHeight = (640.0f - 20.0f) / 7.0f;

    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (rows[(size_t) i].reading->label);
        const auto accent = juce::Colour (rows[(size_t) i].reading->colour);
        const auto centreY = juce::roundToInt (10.0f + rowHeight * ((float) i + 0.5f));

        // Between the accent strip and the text area the card shows its own colour.
        EXPECT_LE (colourDistance (image.getPixelAt (18, centreY), expectedCards[i]), 1);

        const auto strip = expectedCards[i].overlaidWith (accent.withAlpha (0.85f));
        EXPECT_LE (colourDistance (image.getPixelAt (12, centreY), strip), 2);

        // The value is drawn right-aligned in the brightened accent, the label on the left in white.
        const auto rowArea = juce::Rectangle<int> (0, centreY - 12, 256, 24);
        EXPECT_GT (ostrel::test::countPixelsNear (image, rowArea.withLeft (140), accent.brighter (0.15f), 40), 5);
        EXPECT_EQ (ostrel::test::countPixelsNear (image, rowArea.withRight (120), accent.brighter (0.15f), 10), 0);
        EXPECT_GT (ostrel::test::countPixelsNear (image, rowArea.withLeft (22).withRight (110), expectedCards[i].overlaidWith (juce::Colour (0xccffffff)), 12), 5);
    }

    // The rail's own background shows in its padding.
    EXPECT_EQ (image.getPixelAt (5, 320).getARGB(), 0xff0c1015);
}

TEST (StatsRailComponent, ShowsNoReadingBeforeOneArrivesAndMinusInfinityForSilence)
{
    StatsRailComponent rail;
    rail.setSize (256, 640);

    const auto texts = [&rail] {
        juce::StringArray shown;
        for (const auto& row : rail.buildRows())
            shown.add (row.text());
        return shown;
    };

    const auto noReading = juce::StringArray { "--", "--", "--", "--", "--", "--", "--" };
    EXPECT_EQ (texts(), noReading);

    // Nothing measured is tinted: the loudness cards stay plain, as does every other.
    const auto rowHeight = (640.0f - 20.0f) / 7.0f;
    const auto cardColourAt = [&] (const juce::Image& image, int row) { return image.getPixelAt (18, juce::roundToInt (10.0f + rowHeight * ((float) row + 0.5f))); };
    auto image = ostrel::test::renderComponent (rail);

    for (int row = 0; row < 7; ++row)
        EXPECT_EQ (cardColourAt (image, row).getARGB(), plainCard.getARGB()) << row;

    // What the analysis publishes before its first pass (-70 for loudness and true peak) is no reading either.
    MeterReadouts unmeasured;
    unmeasured.momentaryLufs = unmeasured.shortTermLufs = unmeasured.integratedLufs = unmeasured.truePeakDb = ostrel::noReadingDb;
    unmeasured.dynamicRangeDb = 8.0f;
    unmeasured.correlation = 0.25f;
    rail.setStats (unmeasured);
    EXPECT_EQ (texts(), (juce::StringArray { "--", "--", "--", "--", "8.0", "--", "0.25" }));

    // Silence: the loudness and true-peak cards read -inf; silence has no crest (0).
    MeterReadouts silence;
    silence.momentaryLufs = silence.shortTermLufs = -120.691f;
    silence.integratedLufs = -120.0f;
    silence.truePeakDb = -100.0f;
    rail.setStats (silence);
    EXPECT_EQ (texts(), (juce::StringArray { "-inf", "-inf", "-inf", "-inf", "0.0", "0.0", "0.00" }));

    rail.setStats (typicalReadouts());
    EXPECT_EQ (texts(), (juce::StringArray { "-14.3", "-1.0", "-12.0", "-15.0", "9.5", "14.0", "0.50" }));

    // Cleared (the readings restart): no reading again, and the hot card loses its tint.
    auto hot = typicalReadouts();
    hot.shortTermLufs = -5.0f;
    rail.setStats (hot);
    EXPECT_EQ (cardColourAt (ostrel::test::renderComponent (rail), 3).getARGB(), loudCard.getARGB());
    rail.clearStats();
    EXPECT_EQ (texts(), noReading);
    EXPECT_EQ (cardColourAt (ostrel::test::renderComponent (rail), 3).getARGB(), plainCard.getARGB());
}

TEST (StatsRailComponent, ScalesItsTypeAndCardsWithTheWindowAndShortensLabelsThatDoNotFit)
{
    ostrel::OstrelLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    StatsRailComponent rail;
    window.addAndMakeVisible (rail);

    struct Case
    {
        float scale;
        int width, height;
        float labelFontHeight, valueFontHeight;
    };

    // The rail's rectangle at 1400 x 900, twice that and half that; below the 9 px floor the font stops shrinking.
    const Case cases[] = { { 1.0f, 256, 640, 13.0f, 15.0f }, { 2.0f, 512, 1280, 26.0f, 30.0f }, { 0.5f, 127, 320, 9.0f, 9.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        lookAndFeel.setUiScale ({ c.scale });
        rail.setBounds (0, 0, c.width, c.height);
        rail.setStats (typicalReadouts());

        EXPECT_FLOAT_EQ (rail.getLabelFont().getHeight(), c.labelFontHeight);
        EXPECT_FLOAT_EQ (rail.getValueFont().getHeight(), c.valueFontHeight);
        EXPECT_TRUE (rail.getValueFont().isBold());

        // Padding, gaps, the accent strip and the text insets follow the scale.
        const auto& first = rail.getCardLayouts()[0];
        EXPECT_FLOAT_EQ (first.card.getX(), 10.0f * c.scale);
        EXPECT_FLOAT_EQ (first.card.getY(), (10.0f + 4.0f) * c.scale);
        EXPECT_FLOAT_EQ (first.strip.getWidth(), 4.0f * c.scale);
        EXPECT_FLOAT_EQ (first.label.getX(), (10.0f + 4.0f + 8.0f) * c.scale);

        // Every label is shown whole or in its short form, never cut; every value fits its place.
        const auto rows = rail.buildRows();

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& layout = rail.getCardLayouts()[i];
            EXPECT_TRUE (layout.labelText == rows[i].reading->label || layout.labelText == rows[i].reading->shortLabel) << layout.labelText;
            EXPECT_LE (rail.getLabelFont().getStringWidthFloat (layout.labelText), layout.label.getWidth()) << layout.labelText;

            for (const auto* widest : { "-100.0", "300.0", "-inf", "-1.00" })
                EXPECT_LE (rail.getValueFont().getStringWidthFloat (widest), layout.value.getWidth()) << widest;
        }

        // Where there is room, the labels are shown in full.
        if (c.scale >= 1.0f)
        {
            for (size_t i = 0; i < rows.size(); ++i)
                EXPECT_EQ (rail.getCardLayouts()[i].labelText, rows[i].reading->label);
        }
    }

    window.setLookAndFeel (nullptr);
}

TEST (StatsRailComponent, PaintsWithoutFailureWhenTooSmallForItsRows)
{
    StatsRailComponent rail;

    for (const auto& size : { juce::Point<int> (256, 12), juce::Point<int> (0, 0), juce::Point<int> (10, 640) })
    {
        rail.setSize (size.x, size.y);
        const auto image = ostrel::test::renderComponent (rail);
        EXPECT_TRUE (image.isValid());
    }
}
