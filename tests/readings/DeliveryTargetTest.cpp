// Delivery targets: how a programme is judged (the window and korvane-analyse share it), and how a
// target is named and kept.

#include <gtest/gtest.h>

#include "dsp/ProgrammeMeter.h"
#include "readings/DeliveryTarget.h"

using ostrel::DeliveryTarget;
using ostrel::MeterReadouts;

namespace
{
MeterReadouts programme (float integratedLufs, float maxTruePeakDb)
{
    auto r = ostrel::ProgrammeMeter::noReadings();
    r.integratedLufs = integratedLufs;
    r.maxTruePeakDb = maxTruePeakDb;
    return r;
}
} // namespace

TEST (DeliveryTarget, JudgesLoudnessAgainstItsToleranceAndThePeakAgainstItsCeiling)
{
    struct Case
    {
        const char* what;
        const char* target;
        float integrated, maxTruePeak;
        bool loudnessFails, peakFails;
        double gainDb, peakReductionDb;
        const char* described;
    };

    const Case cases[] = {
        { "at the target", "streaming", -14.0f, -3.0f, false, false, 0.0, 0.0, "pass" },
        { "at the tolerance's edge", "streaming", -15.0f, -3.0f, false, false, 1.0, 0.0, "pass" },
        // Too quiet: the gain that reaches -14 lifts the -7 dBTP peak to +3, 4 dB over -1.
        { "too quiet", "streaming", -24.0f, -7.0f, true, false, 10.0, 4.0, "fail: too quiet, gain 10.0 dB, peak reduction after the gain 4.0 dB" },
        { "too quiet, room to spare", "streaming", -20.0f, -12.0f, true, false, 6.0, 0.0, "fail: too quiet, gain 6.0 dB" },
        // Too loud and over: turning it down brings the peak under, so only the gain is needed.
        { "too loud", "ebu-r128", -18.0f, 0.5f, true, true, -5.0, 0.0, "fail: too loud, gain -5.0 dB; true peak 1.5 dB over" },
        // Within tolerance no gain is needed: the peak as it is must come down to the ceiling.
        { "within, peak over", "streaming", -14.5f, 0.5f, false, true, 0.5, 1.5, "fail: true peak 1.5 dB over" },
        { "podcast", "podcast", -16.4f, -1.5f, false, false, 0.4, 0.0, "pass" },
        // Too quiet and already over: the peak as it is, and what the gain would then need.
        { "too quiet, peak over", "streaming", -20.0f, 0.0f, true, true, 6.0, 7.0, "fail: too quiet, gain 6.0 dB, peak reduction after the gain 7.0 dB; true peak 1.0 dB over" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto verdict = DeliveryTarget::named (c.target)->judge (programme (c.integrated, c.maxTruePeak));
        EXPECT_TRUE (verdict.measurable);
        EXPECT_EQ (verdict.target, c.target);
        EXPECT_EQ (verdict.fails (ostrel::readings::integrated), c.loudnessFails);
        EXPECT_EQ (verdict.fails (ostrel::readings::maxTruePeak), c.peakFails);
        EXPECT_EQ (verdict.passes(), ! c.loudnessFails && ! c.peakFails);
        EXPECT_NEAR (verdict.gainDb, c.gainDb, 1.0e-5);
        EXPECT_NEAR (verdict.peakReductionDb, c.peakReductionDb, 1.0e-5);
        EXPECT_EQ (verdict.describe(), c.described);

        // A loudness failure carries the same gain and peak reduction as the verdict.
        for (const auto& failure : verdict.failures)
        {
            if (failure.rule == &ostrel::readings::integrated)
            {
                EXPECT_EQ (failure.gainDb, verdict.gainDb);
                EXPECT_EQ (failure.peakReductionDb, verdict.peakReductionDb);
            }
        }
    }
}

TEST (DeliveryTarget, SilenceOrLessThanOneBlockIsNotMeasurable)
{
    const auto target = DeliveryTarget::named ("streaming");

    for (const auto& readouts : { ostrel::ProgrammeMeter::noReadings(), programme (ostrel::noReadingDb, -3.0f), programme (-20.0f, ostrel::noReadingDb) })
    {
        const auto verdict = target->judge (readouts);
        EXPECT_FALSE (verdict.measurable);
        EXPECT_FALSE (verdict.passes());
        EXPECT_TRUE (verdict.failures.empty());
        EXPECT_EQ (verdict.gainDb, 0.0);
        EXPECT_EQ (verdict.peakReductionDb, 0.0);
        EXPECT_EQ (verdict.describe(), "not measurable");
        EXPECT_FALSE ((bool) verdict.toJson()["measurable"]);
    }
}

TEST (DeliveryTarget, AProgrammeWithMoreThanOneSampleInAThousandNotAudioIsNotMeasurable)
{
    struct Case
    {
        std::int64_t nonFinite, outOfRange;
        bool measurable;
    };

    // An hour of stereo at 48 kHz, loud enough and within its ceiling: only the samples decide.
    constexpr std::int64_t samples = 3600LL * 48000 * 2;
    const Case cases[] = {
        { 0, 0, true },
        { 20, 2, true },                               // a handful
        { samples / 1000, 0, true },                   // one in a thousand
        { samples / 2000, samples / 2000 + 1, false }, // both kinds count together
        { 0, samples / 1000 + 1, false },
        { samples, 0, false }, // all of it
    };

    for (const auto& c : cases)
    {
        auto readouts = programme (-14.0f, -3.0f);
        readouts.programmeSamples = samples;
        readouts.nonFiniteSamples = c.nonFinite;
        readouts.outOfRangeSamples = c.outOfRange;
        const auto verdict = DeliveryTarget::named ("streaming")->judge (readouts);
        EXPECT_EQ (verdict.measurable, c.measurable) << c.nonFinite << " + " << c.outOfRange;
        EXPECT_EQ (verdict.describe(), c.measurable ? "pass" : "not measurable");
    }
}

TEST (DeliveryTarget, NamesItselfForPeopleAndSurvivesItsText)
{
    const std::pair<const char*, const char*> titles[] = { { "streaming", "Streaming" }, { "ebu-r128", "EBU R 128" }, { "atsc-a85", "ATSC A/85" }, { "podcast", "Podcast" } };

    for (const auto& [name, title] : titles)
    {
        const auto target = DeliveryTarget::named (name);
        ASSERT_TRUE (target.has_value()) << name;
        EXPECT_EQ (target->title(), title);
        EXPECT_EQ (DeliveryTarget::fromText (DeliveryTarget::toText (target))->name, name);
    }

    const auto custom = DeliveryTarget::custom (-16.5, 0.5, -1.5);
    ASSERT_TRUE (custom.has_value());
    EXPECT_EQ (custom->title(), "Custom");
    EXPECT_EQ (custom->describeLoudness(), juce::String::fromUTF8 ("\xe2\x88\x92"
                                                                   "16.5 LUFS"));
    EXPECT_TRUE (custom->describeValues().startsWith (custom->describeLoudness()));

    const auto back = DeliveryTarget::fromText (DeliveryTarget::toText (custom));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->lufs, -16.5);
    EXPECT_EQ (back->toleranceLu, 0.5);
    EXPECT_EQ (back->maxTruePeakDb, -1.5);
    EXPECT_EQ (DeliveryTarget::named ("streaming")->describeLoudness(), juce::String::fromUTF8 ("\xe2\x88\x92"
                                                                                                "14 LUFS"));

    EXPECT_FALSE (DeliveryTarget::custom (-16.0, -1.0, -1.0).has_value());
    EXPECT_FALSE (DeliveryTarget::fromText ("custom:-16:x:-1").has_value());
}
