// The programme meter as both the plug-in and korvane-analyse drive it: the same audio gives the same
// readings however it is handed in, a stand-by keeps its audio out of the programme, the maximum
// true peak never decays while the live hold does, and samples that are not audio are measured as
// silence by every meter and counted.

#include <gtest/gtest.h>

#include "dsp/DspTestSignals.h"
#include "dsp/ProgrammeMeter.h"
#include "readings/Readings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

/** A 1 kHz stereo tone whose peak follows the parts, seconds each. */
juce::AudioBuffer<float> tone (const std::vector<std::pair<double, float>>& parts)
{
    int total = 0;
    for (const auto& part : parts)
        total += (int) (part.first * rate);

    juce::AudioBuffer<float> audio (2, total);
    int i = 0;

    for (const auto& part : parts)
        for (const auto end = i + (int) (part.first * rate); i < end; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, part.second * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));

    return audio;
}

struct Measured
{
    ostrel::MeterReadouts readouts;
    std::vector<float> stepPeaks;
};

/** Pushes [from, to) in pieces of `piece` frames, with the programme running or standing by. */
void push (ostrel::ProgrammeMeter& meter, const juce::AudioBuffer<float>& audio, int from, int to, int piece, bool measuring, Measured& measured)
{
    for (int start = from; start < to; start += piece)
    {
        const auto count = juce::jmin (piece, to - start);
        const float* channels[] = { audio.getReadPointer (0, start), audio.getReadPointer (1, start) };
        meter.push (channels, 2, count, 120.0, measuring, [&] (const ostrel::ProgrammeMeter::Pass& pass) {
            if (pass.endsStep && pass.measuring)
                measured.stepPeaks.push_back (pass.stepTruePeakDb);
        });
    }

    measured.readouts = meter.getReadouts();
}
} // namespace

TEST (ProgrammeMeter, GivesTheSameReadingsHoweverTheAudioIsHandedIn)
{
    const auto audio = tone ({ { 3.0, 0.1f }, { 2.0, 0.7f }, { 3.0, 0.03f } });
    std::vector<Measured> runs;

    for (const auto piece : { 1, 333, 2048, 4800, audio.getNumSamples() })
    {
        ostrel::ProgrammeMeter meter;
        meter.prepare (rate, 2);
        push (meter, audio, 0, audio.getNumSamples(), piece, true, runs.emplace_back());
    }

    for (const auto& run : runs)
    {
        EXPECT_EQ (std::memcmp (&run.readouts, &runs.front().readouts, sizeof (run.readouts)), 0);
        EXPECT_EQ (run.stepPeaks, runs.front().stepPeaks);
    }

    EXPECT_EQ (runs.front().stepPeaks.size(), 80u); // a row per 100 ms step
}

TEST (ProgrammeMeter, AStandByKeepsItsAudioOutOfTheProgramme)
{
    // Quiet programme, a loud stretch while standing by, quiet again.
    const auto audio = tone ({ { 4.0, 0.1f }, { 3.0, 0.9f }, { 4.0, 0.1f } });
    const auto pause = (int) (4.0 * rate), resume = (int) (7.0 * rate);

    ostrel::ProgrammeMeter meter;
    meter.prepare (rate, 2);
    Measured measured;
    push (meter, audio, 0, pause, 512, true, measured);
    push (meter, audio, pause, resume, 512, false, measured);
    const auto duringStandBy = measured.readouts;
    push (meter, audio, resume, audio.getNumSamples(), 512, true, measured);

    const auto quiet = 20.0f * std::log10 (0.1f);
    EXPECT_GT (duringStandBy.momentaryLufs, -3.0f); // the live readings followed the loud stretch
    EXPECT_NEAR (measured.readouts.integratedLufs, quiet, 0.1f);
    EXPECT_NEAR (measured.readouts.maxTruePeakDb, quiet, 0.1f);
    EXPECT_EQ (measured.stepPeaks.size(), 80u); // no rows while standing by
}

TEST (ProgrammeMeter, TheMaximumTruePeakNeverDecaysWhileTheLiveHoldDoes)
{
    const auto audio = tone ({ { 1.0, 0.9f }, { 10.0, 0.05f } });
    ostrel::ProgrammeMeter meter;
    meter.prepare (rate, 2);
    Measured measured;
    push (meter, audio, 0, audio.getNumSamples(), 480, true, measured);

    const auto& r = measured.readouts;
    EXPECT_NEAR (r.maxTruePeakDb, 20.0f * std::log10 (0.9f), 0.1f);
    EXPECT_LT (r.truePeakDb, r.maxTruePeakDb - 3.0f);
    EXPECT_NEAR (ostrel::readings::plr.of (r), r.maxTruePeakDb - r.integratedLufs, 1e-4);

    // The largest step peak is the maximum; the last steps hold the quiet tone's own peak.
    EXPECT_EQ (*std::max_element (measured.stepPeaks.begin(), measured.stepPeaks.end()), r.maxTruePeakDb);
    EXPECT_NEAR (measured.stepPeaks.back(), 20.0f * std::log10 (0.05f), 0.1f);
}

namespace
{
/** The bad-input table of every meter, with absurd samples and the loudest that is still audio. */
std::vector<ostrel::test::BadBlockCase> programmeBadInputCases()
{
    auto cases = ostrel::test::badBlockCases();
    cases.push_back ({ "OneAbsurd", 1.0e30f, false });
    cases.push_back ({ "AbsurdBlock", 1.0e18f, true });
    cases.push_back ({ "JustBeyondAudio", 1000.1f, true });
    cases.push_back ({ "LoudestAudio", -1000.0f, true });
    return cases;
}
} // namespace

class ProgrammeMeterBadInput : public ::testing::TestWithParam<ostrel::test::BadBlockCase>
{
};

TEST_P (ProgrammeMeterBadInput, MeasuresWhatIsNotAudioAsSilenceAndCountsIt)
{
    auto audio = tone ({ { 6.0, 0.25f } });
    juce::AudioBuffer<float> broken (audio.getArrayOfWritePointers(), 2, (int) (2.0 * rate), 512);
    GetParam().applyTo (broken, 1);

    // The reference: the same audio with every sample that is not audio set to 0 here.
    auto silenced = audio;
    std::int64_t nonFinite = 0, outOfRange = 0;

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < silenced.getNumSamples(); ++i)
        {
            const auto x = silenced.getSample (c, i);

            if (! std::isfinite (x) || std::abs (x) > 1000.0f)
            {
                ++(std::isfinite (x) ? outOfRange : nonFinite);
                silenced.setSample (c, i, 0.0f);
            }
        }
    }

    Measured measured, reference;
    ostrel::ProgrammeMeter meter, referenceMeter;
    meter.prepare (rate, 2);
    referenceMeter.prepare (rate, 2);
    push (meter, audio, 0, audio.getNumSamples(), 512, true, measured);
    push (referenceMeter, silenced, 0, silenced.getNumSamples(), 512, true, reference);

    // Every meter took the same samples: every reading as the reference's, with the samples counted.
    auto expected = reference.readouts;
    expected.nonFiniteSamples = nonFinite;
    expected.outOfRangeSamples = outOfRange;
    EXPECT_EQ (std::memcmp (&measured.readouts, &expected, sizeof (expected)), 0);
    EXPECT_EQ (measured.stepPeaks, reference.stepPeaks);
    EXPECT_EQ (measured.readouts.programmeSamples, 2 * audio.getNumSamples());

    // And they agree: finite, no loudness above what the peak allows, clipping where the peak says.
    const auto& r = measured.readouts;

    for (const auto* list : { &ostrel::readings::reportReadouts(), &ostrel::readings::reportSummary() })
        for (const auto* reading : *list)
            EXPECT_TRUE (std::isfinite (reading->of (r))) << reading->key;

    EXPECT_LE (r.maxMomentaryLufs, r.maxTruePeakDb + 7.0f);
    EXPECT_EQ (r.clippingSeconds > 0.0, r.maxTruePeakDb >= -0.1f);
}

INSTANTIATE_TEST_SUITE_P (Values,
                          ProgrammeMeterBadInput,
                          ::testing::ValuesIn (programmeBadInputCases()),
                          ostrel::test::badBlockCaseName);

TEST (ProgrammeMeter, CountsTheSamplesThatAreNotAudioOnlyWhileTheProgrammeRuns)
{
    auto audio = tone ({ { 3.0, 0.25f } });
    const auto second = (int) rate;

    for (const auto at : { second / 2, 3 * second / 2, 5 * second / 2 })
        audio.setSample (0, at, std::numeric_limits<float>::quiet_NaN());

    audio.setSample (1, second / 2 + 1, 1.0e6f);

    ostrel::ProgrammeMeter meter;
    meter.prepare (rate, 2);
    Measured measured;
    push (meter, audio, 0, second, 512, true, measured);
    EXPECT_EQ (measured.readouts.nonFiniteSamples, 1);
    EXPECT_EQ (measured.readouts.outOfRangeSamples, 1);

    push (meter, audio, second, 2 * second, 512, false, measured); // standing by
    EXPECT_EQ (measured.readouts.nonFiniteSamples, 1);
    EXPECT_EQ (measured.readouts.programmeSamples, 2 * second);

    meter.restartProgramme (120.0, [] (const ostrel::ProgrammeMeter::Pass&) {});
    push (meter, audio, 2 * second, 3 * second, 512, true, measured);
    EXPECT_EQ (measured.readouts.nonFiniteSamples, 1);
    EXPECT_EQ (measured.readouts.outOfRangeSamples, 0);
    EXPECT_EQ (measured.readouts.programmeSamples, 2 * second);

    meter.reset();
    EXPECT_EQ (meter.getReadouts().nonFiniteSamples, 0);
    EXPECT_EQ (meter.getReadouts().programmeSamples, 0);
}
