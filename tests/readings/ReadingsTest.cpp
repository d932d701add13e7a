// The table of readings: how each is shown, and that every list of the window and the reports takes
// its readings as the table declares them.

#include <gtest/gtest.h>

#include "readings/DeliveryTarget.h"
#include "readings/Readings.h"
#include "ui/OverviewGraphComponent.h"
#include "ui/StatsRailComponent.h"

#include <algorithm>
#include <limits>
#include <set>

using namespace ostrel;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

/** Every field a value of its own, so a reading that took the wrong field would show it. */
MeterReadouts distinctReadouts()
{
    MeterReadouts r;
    r.momentaryLufs = -11.0f;
    r.shortTermLufs = -12.0f;
    r.integratedLufs = -13.0f;
    r.truePeakDb = -1.5f;
    r.dynamicRangeDb = 14.0f;
    r.correlation = 0.25f;
    r.sideToMidDb = -16.0f;
    r.lowBandPower = 0.0125f;
    r.transientsPerBeat = 1.75f;
    r.clipping = true;
    r.loudnessRange = 6.5f;
    r.maxTruePeakDb = -0.5f;
    r.maxMomentaryLufs = -8.0f;
    r.maxShortTermLufs = -9.0f;
    r.clippingSeconds = 2.25;
    r.loudnessRangeLowLufs = -20.0f;
    r.loudnessRangeHighLufs = -13.5f;
    r.programmeSamples = 96000;
    r.nonFiniteSamples = 3;
    r.outOfRangeSamples = 5;
    return r;
}
} // namespace

TEST (Readings, ShowNoReadingSilenceAndTheirDigits)
{
    struct Case
    {
        const Reading& reading;
        double value;
        const char* text;
    };

    const Case cases[] = {
        { readings::integrated, -14.26, "-14.3" },
        { readings::shortTerm, -8.96, "-9.0" },
        { readings::truePeak, 0.0, "0.0" },
        { readings::crest, 14.0, "14.0" },
        { readings::dynamicRange, 300.0, "300.0" },
        { readings::correlation, 0.5, "0.50" },
        { readings::correlation, -1.0, "-1.00" },
        { readings::truePeak, -0.04, "0.0" }, // never "-0.0"
        // No reading, or a reading that is not a number: nothing to show.
        { readings::momentary, notANumber, "--" },
        { readings::momentary, noReadingDb, "--" },
        { readings::maxTruePeak, noReadingDb, "--" },
        { readings::truePeak, infinity, "--" },
        { readings::correlation, -infinity, "--" },
        // Silence, and only silence, reads as minus infinity: loudness at -120, true peak at -100; the
        // live loudness under the absolute gate (-70 LUFS), which holds no programme, too.
        { readings::integrated, -120.0, "-inf" },
        { readings::integrated, -95.9, "-95.9" },
        { readings::momentary, -120.691, "-inf" },
        { readings::shortTerm, -95.9, "-inf" },
        { readings::shortTerm, -69.96, "-70.0" },
        { readings::truePeak, -100.0, "-inf" },
        { readings::truePeak, -infinity, "-inf" },
        { readings::truePeak, -99.96, "-100.0" },
        { readings::dynamicRange, -120.0, "-120.0" },
        { readings::clipping, 1.0, "yes" },
        { readings::clippedAnywhere, 0.0, "no" },
        { readings::nonFiniteSamples, 1234567.0, "1234567" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.reading.format (c.value), juce::String (c.text)) << c.reading.label << " " << c.value;
}

TEST (Readings, EveryListShowsItsReadingsAsTheTableDeclaresThem)
{
    const auto readouts = distinctReadouts();

    // The rail: one card per reading of its list, its label, its accent and its value.
    StatsRailComponent rail;
    rail.setBounds (0, 0, 256, 640);
    rail.setStats (readouts);
    const auto rows = rail.buildRows();
    ASSERT_EQ (rows.size(), readings::railCards().size());

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& reading = *readings::railCards()[i];
        EXPECT_EQ (rows[i].reading, &reading);
        EXPECT_EQ (rows[i].text(), reading.format (reading.of (readouts))) << reading.label;
        EXPECT_EQ (rail.getCardLayouts()[i].labelText, juce::String (reading.label));
    }

    // The overview: each series drawn at its reading's value within its own range.
    const juce::Rectangle<float> plot (0.0f, 0.0f, 100.0f, 200.0f);
    const std::deque<OverviewGraphComponent::Sample> history { { 0, readouts }, { 1, readouts } };
    ASSERT_EQ (OverviewGraphComponent::numSeries(), (int) readings::overviewSeries().size());

    for (int i = 0; i < OverviewGraphComponent::numSeries(); ++i)
    {
        const auto& series = readings::overviewSeries()[(size_t) i];
        const auto y = OverviewGraphComponent::mapValue ((float) series.reading.of (readouts), series.range, plot.getHeight(), plot.getBottom());
        EXPECT_NEAR (OverviewGraphComponent::buildSeriesPaths (history, i, plot).line.getBounds().getY(), y, 0.01f) << series.legendLabel;
    }

    // The reports: each reading under its key, in the list's order, unique within the list.
    for (const auto* list : { &readings::reportReadouts(), &readings::reportSummary() })
    {
        const auto json = readings::toJson (*list, readouts);
        const auto& properties = json.getDynamicObject()->getProperties();
        ASSERT_EQ (properties.size(), (int) list->size());
        std::set<juce::String> keys;

        for (int i = 0; i < properties.size(); ++i)
        {
            const auto& reading = *(*list)[(size_t) i];
            EXPECT_EQ (properties.getName (i).toString(), juce::String (reading.key));
            EXPECT_TRUE (keys.insert (reading.key).second) << reading.key;

            if (reading.kind == ReadingKind::flag)
                EXPECT_EQ ((bool) properties.getValueAt (i), reading.of (readouts) != 0.0) << reading.key;
            else
                EXPECT_EQ ((double) properties.getValueAt (i), reading.of (readouts)) << reading.key;

            // A count is written as a whole number.
            EXPECT_EQ (properties.getValueAt (i).isInt64(), reading.kind == ReadingKind::count) << reading.key;
        }
    }

    // No two readings of one list take the same field: each shows a value of its own.
    for (const auto* list : { &readings::railCards(), &readings::reportReadouts(), &readings::reportSummary() })
    {
        std::set<double> values;

        for (const auto* reading : *list)
        {
            if (reading->kind != ReadingKind::flag)
            {
                EXPECT_TRUE (values.insert (reading->of (readouts)).second) << reading->key;
            }
        }
    }
}

TEST (Readings, TheReportKeysStayAsScriptsReadThem)
{
    // Reports already handed out are read by scripts: these names and their order do not change; new
    // readings come after them.
    const juce::StringArray readoutKeys { "momentaryLufs", "shortTermLufs", "integratedLufs", "truePeakDb", "dynamicRangeDb", "correlation",
                                          "sideToMidDb", "lowBandPower", "transientsPerBeat", "clipping", "loudnessRange" };
    const juce::StringArray summaryKeys { "integratedLufs", "loudnessRange", "maxTruePeakDb", "maxMomentaryLufs", "maxShortTermLufs", "clipping", "clippingSeconds",
                                          "plr", "loudnessRangeLowLufs", "loudnessRangeHighLufs", "nonFiniteSamples", "outOfRangeSamples" };

    const auto keysOf = [] (const std::vector<const Reading*>& list) {
        juce::StringArray keys;
        for (const auto* reading : list)
            keys.add (reading->key);
        return keys;
    };

    EXPECT_EQ (keysOf (readings::reportReadouts()), readoutKeys);
    EXPECT_EQ (keysOf (readings::reportSummary()), summaryKeys);
}

TEST (Readings, TheRailsSectionsHoldEveryCardOnceAndTheJudgedOneTheTargetsRules)
{
    const auto& sections = readings::railSections();
    std::vector<const Reading*> walked;
    std::set<const Reading*> unique;

    for (const auto& section : sections)
    {
        EXPECT_FALSE (section.cards.empty()) << section.heading;

        for (const auto* reading : section.cards)
        {
            walked.push_back (reading);
            EXPECT_TRUE (unique.insert (reading).second) << reading->key;
        }
    }

    EXPECT_EQ (walked, readings::railCards());

    // The programme's maxima, its range and PLR stand beside the integrated loudness; the live
    // readings in a section of their own.
    const auto& programme = sections.front();
    for (const auto* reading : { &readings::integrated, &readings::loudnessRange, &readings::maxTruePeak, &readings::maxMomentary,
                                 &readings::maxShortTerm, &readings::plr })
        EXPECT_NE (std::find (programme.cards.begin(), programme.cards.end(), reading), programme.cards.end()) << reading->key;

    // One section is judged against a delivery target, and it shows every reading a verdict can fail on.
    ASSERT_EQ (std::count_if (sections.begin(), sections.end(), [] (const auto& section) { return section.judged; }), 1);
    const auto& judged = *std::find_if (sections.begin(), sections.end(), [] (const auto& section) { return section.judged; });

    auto failing = distinctReadouts();
    failing.integratedLufs = -5.0f;
    failing.maxTruePeakDb = 1.0f;
    const auto verdict = DeliveryTarget::named ("streaming")->judge (failing);
    ASSERT_EQ (verdict.failures.size(), 2u);

    for (const auto& failure : verdict.failures)
        EXPECT_NE (std::find (judged.cards.begin(), judged.cards.end(), failure.rule), judged.cards.end()) << failure.rule->key;
}
