#include <gtest/gtest.h>

#include "ui/OstrelLookAndFeel.h"
#include "ui/RenderProbe.h"
#include "ui/StatsRailComponent.h"

#include <limits>

using ostrel::DeliveryTarget;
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
const auto missedCard = plainCard.overlaidWith (juce::Colour (0x40ff9800));
const auto metCard = plainCard.overlaidWith (juce::Colour (0x2e2fbf71));

const auto streaming = DeliveryTarget::named ("streaming");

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
    r.loudnessRange = 5.0f;
    r.maxTruePeakDb = -0.5f;
    r.maxMomentaryLufs = -9.5f;
    r.maxShortTermLufs = -12.5f;
    return r;
}

// The rail's cards in order: the programme (integrated, loudness range, max true peak, max momentary,
// max short-term, PLR), then the live readings (momentary, short-term, true peak, dynamic range, crest,
// correlation).
const juce::StringArray typicalTexts { "-14.3", "5.0", "-0.5", "-9.5", "-12.5", "13.8", "-12.0", "-15.0", "-1.0", "9.5", "14.0", "0.50" };

juce::StringArray texts (const StatsRailComponent& rail)
{
    juce::StringArray shown;
    for (const auto& row : rail.buildRows())
        shown.add (row.text());
    return shown;
}

/** A pixel of a card's own surface, between its accent strip and its text. */
juce::Colour cardColourAt (const juce::Image& image, const StatsRailComponent::CardLayout& layout)
{
    return image.getPixelAt (juce::roundToInt (layout.strip.getRight() + 2.0f), juce::roundToInt (layout.card.getCentreY()));
}
} // namespace

TEST (StatsRailComponent, TintsOversHotLoudnessAndMissedTargetsStrictlyBeyondTheirLimits)
{
    namespace readings = ostrel::readings;

    auto quiet = typicalReadouts();
    quiet.integratedLufs = -20.0f;
    const auto missedLoudness = streaming->judge (quiet);
    ASSERT_TRUE (missedLoudness.fails (readings::integrated));

    struct Case
    {
        const ostrel::Reading& reading;
        double value;
        std::optional<DeliveryTarget> target;
        DeliveryTarget::Verdict verdict;
        juce::Colour expected;
    };

    const Case cases[] = {
        // Without a target a true peak is over above 0 dBTP ...
        { readings::truePeak, 0.0, {}, {}, plainCard },
        { readings::truePeak, 0.1, {}, {}, overCard },
        { readings::truePeak, -0.1, {}, {}, plainCard },
        { readings::truePeak, notANumber, {}, {}, plainCard },
        { readings::truePeak, infinity, {}, {}, overCard },
        { readings::maxTruePeak, 0.1, {}, {}, overCard },
        // ... with one, above its ceiling.
        { readings::maxTruePeak, -1.0, streaming, {}, plainCard },
        { readings::maxTruePeak, -0.9, streaming, {}, overCard },
        { readings::truePeak, -0.5, streaming, {}, overCard },
        { readings::maxTruePeak, notANumber, streaming, {}, plainCard },
        // Loudness above -9 LUFS is hot; a loudness the target's verdict failed is amber, hot or not.
        { readings::shortTerm, -9.0, {}, {}, plainCard },
        { readings::shortTerm, -8.9, {}, {}, loudCard },
        { readings::integrated, -8.9, {}, {}, loudCard },
        { readings::maxMomentary, -8.0, {}, {}, loudCard },
        { readings::momentary, 0.0, {}, {}, loudCard },
        { readings::momentary, notANumber, {}, {}, plainCard },
        { readings::integrated, -20.0, streaming, missedLoudness, missedCard },
        { readings::integrated, -8.5, streaming, missedLoudness, missedCard },
        { readings::integrated, -20.0, {}, missedLoudness, plainCard },
        { readings::shortTerm, -20.0, streaming, missedLoudness, plainCard },
        { readings::dynamicRange, 20.0, {}, {}, plainCard },
        { readings::crest, 5.0, {}, {}, plainCard },
        { readings::plr, 25.0, streaming, missedLoudness, plainCard },
        { readings::correlation, 1.0, {}, {}, plainCard },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StatsRailComponent::tintedRowColour ({ &c.reading, c.value }, c.target, c.verdict).getARGB(), c.expected.getARGB())
            << c.reading.label << " " << c.value << " target " << (c.target ? c.target->name : "none");
}

TEST (StatsRailComponent, ShowsTheRailSectionsOfTheReadingsTableInOrder)
{
    StatsRailComponent rail;
    rail.setSize (256, 640);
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

    EXPECT_EQ (texts (rail), typicalTexts);

    // Each section under its heading: the heading above its first card, the cards in the table's order.
    const auto& sections = ostrel::readings::railSections();
    ASSERT_EQ (rail.getHeadingLayouts().size(), sections.size());
    size_t card = 0;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& heading = rail.getHeadingLayouts()[i];
        EXPECT_EQ (heading.text, juce::String (sections[i].heading).toUpperCase());
        EXPECT_LE (heading.area.getBottom(), rail.getCardLayouts()[card].card.getY());

        for (size_t j = 0; j < sections[i].cards.size(); ++j, ++card)
            if (card > 0)
            {
                EXPECT_GE (rail.getCardLayouts()[card].card.getY(), rail.getCardLayouts()[card - 1].card.getBottom());
            }
    }

    // Crest is not clamped: short-term loudness above the true peak gives a negative crest.
    auto hot = typicalReadouts();
    hot.shortTermLufs = 2.0f;
    rail.setStats (hot);
    EXPECT_EQ (texts (rail)[10], "-3.0");
}

TEST (StatsRailComponent, PaintsEachCardInItsTintWithAccentStripLabelValueAndUnit)
{
    auto readouts = typicalReadouts();
    readouts.truePeakDb = 0.5f;     // over: red card
    readouts.shortTermLufs = -8.5f; // hot: blue card
    readouts.integratedLufs = -20.0f;
    readouts.momentaryLufs = -9.0f;    // exactly the threshold: plain card
    readouts.maxTruePeakDb = 1.0f;     // over
    readouts.maxMomentaryLufs = -8.0f; // hot

    StatsRailComponent rail;
    rail.setSize (256, 640);
    rail.setStats (readouts);
    const auto image = ostrel::test::renderComponent (rail);
    const auto rows = rail.buildRows();

    const juce::Colour expectedCards[] = { plainCard, plainCard, overCard, loudCard, plainCard, plainCard,
                                           plainCard, loudCard, overCard, plainCard, plainCard, plainCard };

    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (rows[i].reading->label);
        const auto& layout = rail.getCardLayouts()[i];
        const auto accent = juce::Colour (rows[i].reading->colour);
        const auto centreY = juce::roundToInt (layout.card.getCentreY());

        // Between the accent strip and the text area the card shows its own colour.
        EXPECT_LE (colourDistance (cardColourAt (image, layout), expectedCards[i]), 1);

        const auto strip = expectedCards[i].overlaidWith (accent.withAlpha (0.85f));
        EXPECT_LE (colourDistance (image.getPixelAt (juce::roundToInt (layout.strip.getCentreX()), centreY), strip), 2);

        // The value right-aligned in the brightened accent, the label on the left in white, the unit dim
        // after the value.
        const auto band = [&] (juce::Rectangle<float> area) { return area.withY (layout.card.getY()).withHeight (layout.card.getHeight()).toNearestInt(); };
        EXPECT_GT (ostrel::test::countPixelsNear (image, band (layout.value), accent.brighter (0.15f), 40), 5);
        EXPECT_EQ (ostrel::test::countPixelsNear (image, band (layout.label), accent.brighter (0.15f), 10), 0);
        EXPECT_GT (ostrel::test::countPixelsNear (image, band (layout.label), expectedCards[i].overlaidWith (juce::Colour (0xccffffff)), 12), 5);

        ASSERT_FALSE (layout.unit.isEmpty()); // there is room for units at the default size
        const auto unitInk = ostrel::test::countPixelsNear (image, band (layout.unit), expectedCards[i].overlaidWith (juce::Colour (0x99ffffff)), 16);

        if (juce::String (rows[i].reading->unit).isEmpty())
            EXPECT_EQ (unitInk, 0);
        else
            EXPECT_GT (unitInk, 3);
    }

    // The rail's own background shows in its padding; the headings are drawn in dim text.
    EXPECT_EQ (image.getPixelAt (5, 320).getARGB(), 0xff0c1015);
    const auto& heading = rail.getHeadingLayouts()[0];
    EXPECT_GT (ostrel::test::countPixelsNear (image, heading.area.toNearestInt(), juce::Colour (0xff0c1015).overlaidWith (juce::Colour (0x99ffffff)), 16), 5);
}

TEST (StatsRailComponent, ShowsNoReadingBeforeOneArrivesAndMinusInfinityForSilence)
{
    StatsRailComponent rail;
    rail.setSize (256, 640);

    juce::StringArray noReading;
    for (int i = 0; i < 12; ++i)
        noReading.add ("--");

    EXPECT_EQ (texts (rail), noReading);

    // Nothing measured is tinted, and no unit stands beside "--".
    auto image = ostrel::test::renderComponent (rail);

    for (const auto& layout : rail.getCardLayouts())
    {
        EXPECT_EQ (cardColourAt (image, layout).getARGB(), plainCard.getARGB());
        EXPECT_EQ (ostrel::test::countPixelsNear (image, layout.unit.toNearestInt(), plainCard, 0), layout.unit.toNearestInt().getWidth() * layout.unit.toNearestInt().getHeight());
    }

    // What the analysis publishes before its first pass (-70 for loudness and true peak) is no reading either.
    MeterReadouts unmeasured;
    unmeasured.momentaryLufs = unmeasured.shortTermLufs = unmeasured.integratedLufs = unmeasured.truePeakDb = ostrel::noReadingDb;
    unmeasured.maxTruePeakDb = unmeasured.maxMomentaryLufs = unmeasured.maxShortTermLufs = unmeasured.loudnessRange = ostrel::noReadingDb;
    unmeasured.dynamicRangeDb = 8.0f;
    unmeasured.correlation = 0.25f;
    rail.setStats (unmeasured);
    EXPECT_EQ (texts (rail), (juce::StringArray { "--", "--", "--", "--", "--", "--", "--", "--", "--", "8.0", "--", "0.25" }));

    // Silence: loudness and true peak read -inf; nothing to integrate, and no dynamic range or crest.
    MeterReadouts silence;
    silence.momentaryLufs = silence.shortTermLufs = silence.maxMomentaryLufs = silence.maxShortTermLufs = -120.691f;
    silence.integratedLufs = ostrel::noReadingDb;
    silence.truePeakDb = silence.maxTruePeakDb = -100.0f;
    rail.setStats (silence);
    EXPECT_EQ (texts (rail), (juce::StringArray { "--", "0.0", "-inf", "-inf", "-inf", "--", "-inf", "-inf", "-inf", "--", "--", "0.00" }));

    // Seconds into silence after a programme: the short-term window holds only a tail under the
    // absolute gate and the true peak's hold still decays; no reading there is a number but the held peaks.
    auto afterProgramme = typicalReadouts();
    afterProgramme.momentaryLufs = -120.691f;
    afterProgramme.shortTermLufs = -95.9f;
    afterProgramme.truePeakDb = -9.3f;
    afterProgramme.dynamicRangeDb = 0.0f;
    afterProgramme.correlation = 0.0f;
    rail.setStats (afterProgramme);
    const auto live = texts (rail);
    EXPECT_EQ (juce::StringArray (live.begin() + 6, 5), (juce::StringArray { "-inf", "-inf", "-9.3", "--", "--" }));

    rail.setStats (typicalReadouts());
    EXPECT_EQ (texts (rail), typicalTexts);

    // Cleared (the readings restart): no reading again, and the hot card loses its tint.
    auto hot = typicalReadouts();
    hot.shortTermLufs = -5.0f;
    rail.setStats (hot);
    EXPECT_EQ (cardColourAt (ostrel::test::renderComponent (rail), rail.getCardLayouts()[7]).getARGB(), loudCard.getARGB());
    rail.clearStats();
    EXPECT_EQ (texts (rail), noReading);
    EXPECT_EQ (cardColourAt (ostrel::test::renderComponent (rail), rail.getCardLayouts()[7]).getARGB(), plainCard.getARGB());
}

TEST (StatsRailComponent, JudgesTheProgrammeAgainstItsTargetInTheToolsWords)
{
    struct Case
    {
        const char* what;
        const char* target;
        float integrated, maxTruePeak;
        juce::StringArray labels;
        const char* status;
        juce::Colour statusCard, lastCard, maxTruePeakCard;
    };

    const Case cases[] = {
        // Too quiet, and the gain that reaches -14 would lift the -7.3 dBTP peak 4.1 dB over -1 dBTP.
        { "too quiet", "streaming", -24.36f, -7.27f, { "Too quiet", "gain 10.4 dB", "peak reduction after the gain 4.1 dB" }, "-10.4", missedCard, overCard, plainCard },
        { "passing", "streaming", -14.4f, -3.0f, { "Within tolerance", "pass" }, "-0.4", metCard, plainCard, plainCard },
        // Within tolerance, so no gain is needed; the peak as it is lies 1.5 dB over the ceiling.
        { "already over the ceiling", "streaming", -14.4f, 0.5f, { "Within tolerance", "true peak 1.5 dB over" }, "-0.4", metCard, overCard, overCard },
        // Too loud: turning it down 5 dB brings the peak under the ceiling, but as it is the peak is over.
        { "too loud", "ebu-r128", -18.0f, 0.5f, { "Too loud", "gain -5.0 dB", "true peak 1.5 dB over" }, "+5.0", missedCard, overCard, overCard },
        // Too quiet and over: the peak as it is, and the reduction the gain would then need.
        { "over after the gain", "streaming", -20.0f, 0.0f, { "Too quiet", "gain 6.0 dB", "peak reduction after the gain 7.0 dB", "true peak 1.0 dB over" }, "-6.0", missedCard, overCard, overCard },
        // Less than one 400 ms block: nothing to judge.
        { "not measurable", "streaming", ostrel::noReadingDb, ostrel::noReadingDb, { "Not measurable" }, "--", plainCard, plainCard, plainCard },
    };

    StatsRailComponent rail;
    rail.setSize (256, 640);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto readouts = typicalReadouts();
        readouts.integratedLufs = c.integrated;
        readouts.maxTruePeakDb = c.maxTruePeak;
        rail.setTarget (DeliveryTarget::named (c.target));
        rail.setStats (readouts);

        // The same verdict korvane-analyse gives ...
        const auto verdict = rail.judge();
        ASSERT_TRUE (verdict.has_value());
        const auto described = DeliveryTarget::named (c.target)->judge (readouts).describe();
        EXPECT_EQ (verdict->describe(), described);

        const auto lines = rail.buildVerdictCards();
        ASSERT_EQ (rail.getVerdictLayouts().size(), (size_t) StatsRailComponent::verdictCardCount);
        ASSERT_EQ (lines.size(), (size_t) c.labels.size());
        EXPECT_EQ (lines[0].value, c.status);

        // ... in its words: the status, then each phrase of the tool's verdict in order, a line each.
        juce::StringArray phrases;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_EQ (lines[i].label, c.labels[(int) i]);
            phrases.add (i == 0 ? lines[i].label.toLowerCase() : lines[i].label);
        }

        if (verdict->passes() || ! verdict->measurable)
            EXPECT_EQ (phrases[phrases.size() - 1], described);
        else
            EXPECT_EQ (phrases.joinIntoString (", ").fromFirstOccurrenceOf (verdict->fails (ostrel::readings::integrated) ? "" : ", ", false, false),
                       described.fromFirstOccurrenceOf ("fail: ", false, false).replace ("; ", ", "));

        const auto image = ostrel::test::renderComponent (rail);
        EXPECT_EQ (cardColourAt (image, rail.getVerdictLayouts()[0]).getARGB(), c.statusCard.getARGB());
        EXPECT_EQ (cardColourAt (image, rail.getVerdictLayouts()[lines.size() - 1]).getARGB(), c.lastCard.getARGB());
        EXPECT_EQ (cardColourAt (image, rail.getCardLayouts()[2]).getARGB(), c.maxTruePeakCard.getARGB()); // max true peak

        // The verdict's heading names the target and its values, right after the programme's cards.
        const auto& headings = rail.getHeadingLayouts();
        ASSERT_EQ (headings.size(), 3u);
        EXPECT_EQ (headings[1].text, DeliveryTarget::named (c.target)->title().toUpperCase());
        EXPECT_EQ (headings[1].detail, DeliveryTarget::named (c.target)->describeValues());
        EXPECT_GE (headings[1].area.getY(), rail.getCardLayouts()[5].card.getBottom());
        EXPECT_LE (rail.getVerdictLayouts().back().card.getBottom(), headings[2].area.getY());
        EXPECT_LE (headings[2].area.getBottom(), rail.getCardLayouts()[6].card.getY());
    }

    // Without a target: no verdict, and the sections close up again.
    rail.setTarget (std::nullopt);
    EXPECT_FALSE (rail.judge().has_value());
    EXPECT_TRUE (rail.buildVerdictCards().empty());
    EXPECT_TRUE (rail.getVerdictLayouts().empty());
    EXPECT_EQ (rail.getHeadingLayouts().size(), 2u);
}

TEST (StatsRailComponent, ShowsLoudnessInTheUnitOfTheSharedScale)
{
    StatsRailComponent rail;
    rail.setSize (256, 640);
    rail.setStats (typicalReadouts());

    // Integrated -14.26, max momentary -9.5, momentary -12.0 and short-term -15.0 LUFS; 0 LU is the
    // target's level, or -23 LUFS without one. Levels that are not loudness keep their units.
    for (const auto& [mode, reference, integrated, maxMomentary, momentary, unit] :
         { std::tuple { ostrel::LoudnessScale::Mode::lufs, std::optional<double> {}, "-14.3", "-9.5", "-12.0", "LUFS" },
           std::tuple { ostrel::LoudnessScale::Mode::lu, std::optional<double> {}, "+8.7", "+13.5", "+11.0", "LU" },
           std::tuple { ostrel::LoudnessScale::Mode::ebuPlus9, std::optional<double> { -14.0 }, "-0.3", "+4.5", "+2.0", "LU" },
           std::tuple { ostrel::LoudnessScale::Mode::ebuPlus18, std::optional<double> { -16.0 }, "+1.7", "+6.5", "+4.0", "LU" } })
    {
        SCOPED_TRACE (ostrel::LoudnessScale::nameOf (mode).toStdString());
        rail.setLoudnessScale ({ mode, reference });
        const auto cards = rail.buildCards();
        ASSERT_EQ (cards.size(), 12u);
        EXPECT_EQ (cards[0].value, integrated);
        EXPECT_EQ (cards[0].unit, unit);
        EXPECT_EQ (cards[3].value, maxMomentary);
        EXPECT_EQ (cards[6].value, momentary);
        EXPECT_EQ (cards[6].unit, unit);
        EXPECT_EQ (cards[1].unit, "LU");   // the loudness range
        EXPECT_EQ (cards[2].unit, "dBTP"); // the maximum true peak
        EXPECT_EQ (cards[2].value, "-0.5");
    }

    // Silence stays "-inf" on every scale.
    MeterReadouts silence;
    silence.momentaryLufs = silence.shortTermLufs = -120.691f;
    rail.setStats (silence);
    EXPECT_EQ (rail.buildCards()[6].value, "-inf");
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
        bool units;
    };

    // The rail's rectangle at 1400 x 900, twice that and half that; below the 9 px floor the font stops
    // shrinking, and the values keep their units (the labels take their short forms).
    const Case cases[] = { { 1.0f, 256, 640, 13.0f, 15.0f, true }, { 2.0f, 512, 1280, 26.0f, 30.0f, true }, { 0.5f, 127, 320, 9.0f, 9.0f, true } };

    // Every verdict the rail can show: each status, with and without peak reduction.
    std::vector<MeterReadouts> verdicts;
    for (const auto& [integrated, peak] : { std::pair { -24.0f, -7.0f }, std::pair { -14.0f, -3.0f }, std::pair { -5.0f, 0.5f }, std::pair { -30.0f, 0.5f }, std::pair { ostrel::noReadingDb, ostrel::noReadingDb } })
    {
        auto r = typicalReadouts();
        r.integratedLufs = integrated;
        r.maxTruePeakDb = peak;
        verdicts.push_back (r);
    }

    for (const auto& c : cases)
    {
        for (const auto& target : { std::optional<DeliveryTarget>(), streaming })
        {
            SCOPED_TRACE (juce::String (c.scale) + (target ? " with a target" : " without a target"));
            lookAndFeel.setUiScale ({ c.scale });
            rail.setTarget (target);
            rail.setBounds (0, 0, c.width, c.height);
            rail.setStats (typicalReadouts());

            EXPECT_FLOAT_EQ (rail.getLabelFont().getHeight(), c.labelFontHeight);
            EXPECT_FLOAT_EQ (rail.getValueFont().getHeight(), c.valueFontHeight);
            EXPECT_TRUE (rail.getValueFont().isBold());

            // Padding, gaps, the accent strip and the text insets follow the scale.
            const auto& first = rail.getCardLayouts()[0];
            const auto& heading = rail.getHeadingLayouts()[0];
            EXPECT_FLOAT_EQ (heading.area.getY(), 10.0f * c.scale);
            EXPECT_FLOAT_EQ (first.card.getX(), 10.0f * c.scale);
            EXPECT_FLOAT_EQ (first.card.getY(), heading.area.getBottom() + 2.0f * c.scale);
            EXPECT_FLOAT_EQ (first.strip.getWidth(), 4.0f * c.scale);
            EXPECT_FLOAT_EQ (first.label.getX(), (10.0f + 4.0f + 8.0f) * c.scale);
            EXPECT_EQ (first.unit.isEmpty(), ! c.units);

            // Every card lies inside the rail, legible: at least as tall as its value's type.
            std::vector<const StatsRailComponent::CardLayout*> all;
            for (const auto& layout : rail.getCardLayouts())
                all.push_back (&layout);
            for (const auto& layout : rail.getVerdictLayouts())
                all.push_back (&layout);

            for (const auto* layout : all)
            {
                EXPECT_GE (layout->value.getHeight(), rail.getValueFont().getHeight() - 1.0f);
                EXPECT_LE (layout->card.getBottom(), (float) c.height - 10.0f * c.scale + 0.01f);
            }

            // Every label is shown whole or in its short form, never cut; every value fits its place.
            const auto rows = rail.buildRows();

            for (size_t i = 0; i < rows.size(); ++i)
            {
                const auto& layout = rail.getCardLayouts()[i];
                EXPECT_TRUE (layout.labelText == rows[i].reading->label || layout.labelText == rows[i].reading->shortLabel) << layout.labelText;
                EXPECT_LE (rail.getLabelFont().getStringWidthFloat (layout.labelText), layout.label.getWidth()) << layout.labelText;

                for (const auto* widest : { "-120.0", "-100.0", "300.0", "-inf", "-1.00" })
                    EXPECT_LE (rail.getValueFont().getStringWidthFloat (widest), layout.value.getWidth()) << widest;

                // Where there is room, the labels are shown in full.
                if (c.scale >= 1.0f)
                {
                    EXPECT_EQ (layout.labelText, rows[i].reading->label);
                }
            }

            for (const auto& r : verdicts)
            {
                rail.setStats (r);
                const auto lines = rail.buildVerdictCards();

                for (size_t i = 0; i < lines.size(); ++i)
                {
                    const auto& layout = rail.getVerdictLayouts()[i];

                    // A phrase of the verdict has the card's whole width, squeezed at most to 70 %.
                    if (lines[i].value.isEmpty())
                    {
                        EXPECT_LE (0.7f * rail.getLabelFont().getStringWidthFloat (lines[i].label), layout.label.getUnion (layout.unit).getWidth()) << lines[i].label;
                        continue;
                    }

                    const auto label = rail.labelToShow (lines[i].label, lines[i].shortLabel, layout.label.getWidth());
                    EXPECT_LE (rail.getLabelFont().getStringWidthFloat (label), layout.label.getWidth()) << label;
                    EXPECT_LE (rail.getValueFont().getStringWidthFloat (lines[i].value), layout.value.getWidth()) << lines[i].value;
                    EXPECT_LE (rail.getValueFont().getStringWidthFloat ("+120.0"), layout.value.getWidth());

                    if (c.scale >= 1.0f)
                    {
                        EXPECT_EQ (label, lines[i].label);
                    }
                }
            }

            for (const auto& h : rail.getHeadingLayouts())
                EXPECT_LE (rail.getHeadingFont().getStringWidthFloat (h.text) + rail.getUnitFont().getStringWidthFloat (h.detail), h.area.getWidth()) << h.text;

            // At the default size and larger the target's values stand beside its name.
            if (target.has_value() && c.scale >= 1.0f)
            {
                EXPECT_EQ (rail.getHeadingLayouts()[1].detail, target->describeValues());
            }
        }
    }

    window.setLookAndFeel (nullptr);
}

TEST (StatsRailComponent, PaintsWithoutFailureWhenTooSmallForItsRows)
{
    StatsRailComponent rail;
    rail.setTarget (streaming);

    for (const auto& size : { juce::Point<int> (256, 12), juce::Point<int> (0, 0), juce::Point<int> (10, 640) })
    {
        rail.setSize (size.x, size.y);
        const auto image = ostrel::test::renderComponent (rail);
        EXPECT_TRUE (image.isValid());
    }
}
