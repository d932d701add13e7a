// The programme meter as both the plug-in and korvane-analyse drive it: the same audio gives the same
// readings however it is handed in, a stand-by keeps its audio out of the programme, the maximum
// true peak never decays while the live hold does, and samples that are not audio are measured as
// silence by every meter and counted.

#include <gtest/gtest.h>

#include "dsp/DspTestSignals.h"
#include "dsp/IdealLoudness.h"
#include "dsp/IdealTruePeak.h"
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

/** Ends the audio, as the end of a file does. */
void finish (ostrel::ProgrammeMeter& meter, Measured& measured)
{
    meter.flush (120.0, [&] (const ostrel::ProgrammeMeter::Pass& pass) {
        if (pass.endsStep && pass.measuring)
            measured.stepPeaks.push_back (pass.stepTruePeakDb);
    });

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
        finish (meter, runs.back());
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
    finish (meter, measured);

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
    finish (meter, measured);
    finish (referenceMeter, reference);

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

    meter.restartProgramme();
    push (meter, audio, 2 * second, 3 * second, 512, true, measured);
    finish (meter, measured);
    EXPECT_EQ (measured.readouts.nonFiniteSamples, 1);
    EXPECT_EQ (measured.readouts.outOfRangeSamples, 0);
    EXPECT_EQ (measured.readouts.programmeSamples, 2 * second);

    meter.reset();
    EXPECT_EQ (meter.getReadouts().nonFiniteSamples, 0);
    EXPECT_EQ (meter.getReadouts().programmeSamples, 0);
}

//==============================================================================
// The loudest windows at any alignment, and everything measured to the last sample.

namespace
{
/** Silence with a stereo 1 kHz tone of peak `amplitude` over [from, to) seconds, `total` seconds long. */
juce::AudioBuffer<float> burst (double from, double to, double total, float amplitude, double sampleRate = rate)
{
    juce::AudioBuffer<float> audio (2, (int) std::lround (total * sampleRate));
    audio.clear();

    for (auto i = (int) std::lround (from * sampleRate); i < (int) std::lround (to * sampleRate); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate));

    return audio;
}

/** Every pass of the whole audio, pushed in 512-frame pieces and flushed at its end. */
struct Run
{
    ostrel::MeterReadouts readouts;
    std::vector<std::pair<double, float>> rows; ///< (seconds, step true peak) at each step's end and the end
    ostrel::MeterReadouts last;                 ///< the readings of the last pass
};

Run measureWhole (const juce::AudioBuffer<float>& audio, double sampleRate = rate)
{
    ostrel::ProgrammeMeter meter;
    meter.prepare (sampleRate, 2);
    Run run;
    const auto keep = [&] (const ostrel::ProgrammeMeter::Pass& pass) {
        if (pass.endsStep || pass.endsAudio)
            run.rows.emplace_back ((double) pass.framesMeasured / sampleRate, pass.stepTruePeakDb);
        run.last = pass.readouts;
    };

    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        const float* channels[] = { audio.getReadPointer (0, start), audio.getReadPointer (1, start) };
        meter.push (channels, 2, juce::jmin (512, audio.getNumSamples() - start), 120.0, true, keep);
    }

    meter.flush (120.0, keep);
    run.readouts = meter.getReadouts();
    return run;
}

std::vector<double> channelOf (const juce::AudioBuffer<float>& audio, int channel)
{
    return { audio.getReadPointer (channel), audio.getReadPointer (channel) + audio.getNumSamples() };
}
} // namespace

TEST (ProgrammeMeter, TheLoudestWindowsReadABurstWholeWhereverItStarts)
{
    // A 400 ms and a 3 s burst, starting 0 to 100 ms off the 100 ms grid of the steps.
    for (const auto& [length, isShortTerm] : { std::pair { 0.4, false }, std::pair { 3.0, true } })
    {
        for (int offsetMs = 0; offsetMs <= 100; offsetMs += 5)
        {
            const auto start = 0.5 + offsetMs / 1000.0;
            const auto audio = burst (start, start + length, start + length + 0.5, 0.1f);
            const ostrel::test::IdealLoudness ideal (audio, rate);
            const auto expected = ideal.loudest ((int) std::lround (length * rate));
            const auto run = measureWhole (audio);
            const auto measured = isShortTerm ? run.readouts.maxShortTermLufs : run.readouts.maxMomentaryLufs;
            EXPECT_NEAR (measured, expected, 0.02) << length << " s burst " << offsetMs << " ms off the grid";
        }
    }
}

TEST (ProgrammeMeter, MeasuresTheWindowsThatEndAtTheEndOfTheAudio)
{
    // Quiet, then loud to the end, which falls between two step ends: the last 400 ms and 3 s are the
    // loudest windows, and the last readings are theirs.
    for (const auto total : { 4.37, 4.4, 2.213 })
    {
        auto audio = burst (0.0, total, total, 0.05f);
        const auto loudFrom = (int) std::lround ((total - 0.25) * rate);

        for (int c = 0; c < 2; ++c)
            audio.applyGain (c, loudFrom, audio.getNumSamples() - loudFrom, 10.0f);

        const ostrel::test::IdealLoudness ideal (audio, rate);
        const auto end = audio.getNumSamples();
        const auto run = measureWhole (audio);

        SCOPED_TRACE (total);
        EXPECT_NEAR (run.readouts.maxMomentaryLufs, ideal.loudest ((int) (0.4 * rate)), 0.02);
        EXPECT_NEAR (run.readouts.maxMomentaryLufs, ideal.window (end, (int) (0.4 * rate)), 0.02);
        EXPECT_NEAR (run.last.momentaryLufs, ideal.window (end, (int) (0.4 * rate)), 0.02);
        EXPECT_NEAR (run.last.shortTermLufs, ideal.window (end, (int) (3.0 * rate)), 0.02);

        if (total >= 3.0)
            EXPECT_NEAR (run.readouts.maxShortTermLufs, ideal.loudest ((int) (3.0 * rate)), 0.02);

        // The last row is the end's, not the step before repeated.
        ASSERT_FALSE (run.rows.empty());
        EXPECT_NEAR (run.rows.back().first, total, 1.0 / rate);
    }
}

TEST (ProgrammeMeter, MeasuresTheTruePeakOfTheLastSamplesBeforeAnEndOrAStandBy)
{
    static const ostrel::test::IdealReconstruction ideal;

    // A full-scale 12 kHz burst in the last samples, with quiet audio before it.
    for (const auto lastSamples : { 1, 10, 48 })
    {
        for (const auto standsBy : { false, true })
        {
            auto audio = burst (0.0, 0.5, 0.5, 0.01f);
            const auto end = audio.getNumSamples();

            for (int i = end - lastSamples; i < end; ++i)
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, i, (float) std::sin (juce::MathConstants<double>::twoPi * 12000.0 * i / rate + 0.7));

            const auto expected = juce::Decibels::gainToDecibels (ideal.peak (channelOf (audio, 0)));

            ostrel::ProgrammeMeter meter;
            meter.prepare (rate, 2);
            Measured measured;
            push (meter, audio, 0, end, 512, true, measured);

            if (standsBy)
            {
                // A second of loud audio while standing by: none of it may count.
                const auto loud = burst (0.0, 1.0, 1.0, 0.9f);
                push (meter, loud, 0, loud.getNumSamples(), 512, false, measured);
            }

            finish (meter, measured);
            EXPECT_NEAR (measured.readouts.maxTruePeakDb, expected, 0.1) << lastSamples << " samples, " << (standsBy ? "stand-by" : "end");
            EXPECT_NEAR (measured.stepPeaks.back(), expected, 0.1) << lastSamples << " samples, " << (standsBy ? "stand-by" : "end");
        }
    }
}

TEST (ProgrammeMeter, CreditsEachTruePeakToTheStepThatHoldsItsSample)
{
    // Clicks on silence, each in a step of its own, from the step's last sample to its first.
    const std::vector<std::pair<int, int>> clicks { { 3, -1 }, { 6, -24 }, { 9, -50 }, { 12, -60 }, { 15, 0 }, { 18, 1 } }; // (step end, frames from it)
    auto audio = burst (0.0, 0.0, 2.2, 0.0f);

    for (const auto& [step, offset] : clicks)
        audio.setSample (0, (int) (step * rate / 10.0) + offset, 0.5f);

    const auto run = measureWhole (audio);
    const auto click = juce::Decibels::gainToDecibels (0.5f);

    // A step next to a click may reach part of it between their samples; one further away reads silence.
    for (size_t row = 0; row + 1 < run.rows.size(); ++row)
    {
        const auto step = (int) row + 1; // row k ends step k
        const auto distance = [&] (const auto& c) { return std::abs (c.first + (c.second >= 0 ? 1 : 0) - step); };
        const auto nearest = distance (*std::min_element (clicks.begin(), clicks.end(), [&] (const auto& a, const auto& b) { return distance (a) < distance (b); }));
        const auto reading = run.rows[row].second;

        if (nearest == 0)
            EXPECT_NEAR (reading, click, 0.1) << "step " << step;
        else if (nearest == 1)
            EXPECT_LT (reading, click - 0.5f) << "step " << step;
        else
            EXPECT_LT (reading, click - 6.0f) << "step " << step;
    }
}
