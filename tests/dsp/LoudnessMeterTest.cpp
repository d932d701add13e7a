#include "dsp/LoudnessMeter.h"

#include "RealtimeCheck.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ostrel
{
namespace
{

constexpr int kBlock = 2048;

/** Combined magnitude of both K-weighting stages at a frequency. */
double kWeightingGain (double frequency, double sampleRate)
{
    const auto weighting = LoudnessMeter::makeKWeighting (sampleRate);
    return weighting.highPass->getMagnitudeForFrequency (frequency, sampleRate) * weighting.shelf->getMagnitudeForFrequency (frequency, sampleRate);
}

/** Feeds `blocks` blocks of the sine (or silence for amplitude 0) with the given channel count. */
void feed (LoudnessMeter& meter, test::Sine& sine, int channels, int blocks, int blockSize = kBlock)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (int b = 0; b < blocks; ++b)
    {
        sine.fill (buffer);
        meter.process (buffer);
    }
}

bool allFinite (const LoudnessMeter& meter)
{
    return std::isfinite (meter.getMomentaryLUFS()) && std::isfinite (meter.getShortTermLUFS()) && std::isfinite (meter.getIntegratedLUFS())
           && std::isfinite (meter.getLoudnessRange());
}

constexpr double kFloorLufs = -120.691; // the reading of a window of digital silence
constexpr double kNoReading = -70.0;    // what the meter reads before (or without) a measurement

double lufsOf (double meanSquare)
{
    return 10.0 * std::log10 (std::max (meanSquare, 1.0e-12)) - 0.691;
}

/** Loudness straight from the definitions (BS.1770-4 and EBU Tech 3342), on the mean squares of
    consecutive 100 ms steps of K-weighted audio, each already summed over the channels. */
struct IdealLoudness
{
    /** The mean square of every whole window of `length` steps, one per step. */
    static std::vector<double> windows (const std::vector<double>& steps, int length)
    {
        std::vector<double> result;

        for (size_t end = (size_t) length; end <= steps.size(); ++end)
        {
            double sum = 0.0;
            for (auto i = end - (size_t) length; i < end; ++i)
                sum += steps[i];
            result.push_back (sum / length);
        }

        return result;
    }

    static double integrated (const std::vector<double>& steps)
    {
        std::vector<double> aboveAbsolute;
        for (const auto ms : windows (steps, 4))
            if (lufsOf (ms) > -70.0)
                aboveAbsolute.push_back (ms);

        if (aboveAbsolute.empty())
            return kNoReading;

        const auto relativeGate = lufsOf (mean (aboveAbsolute)) - 10.0;
        std::vector<double> gated;
        std::copy_if (aboveAbsolute.begin(), aboveAbsolute.end(), std::back_inserter (gated), [&] (double ms) { return lufsOf (ms) > relativeGate; });
        return lufsOf (mean (gated));
    }

    static double range (const std::vector<double>& steps)
    {
        std::vector<double> aboveAbsolute;
        for (const auto ms : windows (steps, 30))
            if (lufsOf (ms) > -70.0)
                aboveAbsolute.push_back (ms);

        if (aboveAbsolute.empty())
            return kNoReading;

        const auto relativeGate = lufsOf (mean (aboveAbsolute)) - 20.0;
        std::vector<double> gated;
        for (const auto ms : aboveAbsolute)
            if (lufsOf (ms) > relativeGate)
                gated.push_back (lufsOf (ms));

        std::sort (gated.begin(), gated.end());
        const auto last = (double) gated.size() - 1.0;
        return gated[(size_t) (last * 0.95 + 0.5)] - gated[(size_t) (last * 0.10 + 0.5)];
    }

    /** The loudest whole window of `length` steps; no reading before one has filled. */
    static double loudest (const std::vector<double>& steps, int length)
    {
        const auto all = windows (steps, length);
        return all.empty() ? kNoReading : lufsOf (*std::max_element (all.begin(), all.end()));
    }

    static double mean (const std::vector<double>& values)
    {
        double sum = 0.0;
        for (const auto v : values)
            sum += v;
        return sum / (double) values.size();
    }
};

/** A stretch of 1 kHz sine in both channels at a peak level per channel, in tenths of a second, measured
    by the programme or not (it stands by). */
struct Segment
{
    double dbfs; // -inf for digital silence
    double seconds;
    bool measured = true;
};

/** Feeds the segments in blocks of up to blockSize (a level change starts a new block) and returns the
    ideal mean square of every 100 ms step the programme measured. A 1 kHz sine repeats exactly every
    100 ms at these rates, so one second of it serves every segment and every change of level falls on a
    zero crossing. */
std::vector<double> feedSegments (LoudnessMeter& meter, double rate, const std::vector<Segment>& segments, int blockSize)
{
    const auto second = (int) rate;
    std::vector<float> unitSine ((size_t) second);
    for (int i = 0; i < second; ++i)
        unitSine[(size_t) i] = (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate);

    const auto weightedGain = kWeightingGain (1000.0, rate);
    juce::AudioBuffer<float> block (1, blockSize); // a mono block counts on both meter channels
    std::vector<double> steps;

    for (const auto& segment : segments)
    {
        const auto gain = std::isfinite (segment.dbfs) ? test::dbToGain (segment.dbfs) : 0.0;
        const auto total = (int) std::lround (segment.seconds * second);

        for (int done = 0; done < total;)
        {
            const auto n = std::min (blockSize, total - done);
            const auto offset = done % second;
            const auto first = std::min (n, second - offset);
            block.setSize (1, n, false, false, true);
            juce::FloatVectorOperations::copyWithMultiply (block.getWritePointer (0), unitSine.data() + offset, (float) gain, first);
            juce::FloatVectorOperations::copyWithMultiply (block.getWritePointer (0, first), unitSine.data(), (float) gain, n - first);
            meter.process (block, segment.measured);
            done += n;
        }

        // Each channel of a sine of amplitude g carries a weighted mean square of (g x weighting)^2 / 2.
        if (segment.measured)
            steps.insert (steps.end(), (size_t) std::lround (segment.seconds * 10.0), 2.0 * 0.5 * std::pow (gain * weightedGain, 2.0));
    }

    return steps;
}

// The weighting -----------------------------------------------------------------------------------------

TEST (LoudnessMeterWeighting, At48kHzEqualsThePublishedTable)
{
    const auto weighting = LoudnessMeter::makeKWeighting (48000.0);

    // b0, b1, b2, a1, a2 (a0 = 1)
    const double shelf[] = { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
    const double highPass[] = { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

    const auto* shelfRaw = weighting.shelf->getRawCoefficients();
    const auto* highPassRaw = weighting.highPass->getRawCoefficients();

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (shelfRaw[i], shelf[i], 1.0e-8) << "shelf coefficient " << i;
        EXPECT_NEAR (highPassRaw[i], highPass[i], 1.0e-8) << "high-pass coefficient " << i;
    }
}

TEST (LoudnessMeterWeighting, OtherRatesMatchTheTableResponseWithinAHundredthOfADb)
{
    const auto reference = LoudnessMeter::makeKWeighting (48000.0);

    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto weighting = LoudnessMeter::makeKWeighting (rate);

        for (int step = 0; step <= 300; ++step)
        {
            const auto frequency = 20.0 * std::pow (1000.0, step / 300.0);
            const auto expected = reference.highPass->getMagnitudeForFrequency (frequency, 48000.0) * reference.shelf->getMagnitudeForFrequency (frequency, 48000.0);
            const auto actual = weighting.highPass->getMagnitudeForFrequency (frequency, rate) * weighting.shelf->getMagnitudeForFrequency (frequency, rate);

            EXPECT_NEAR (20.0 * std::log10 (actual / expected), 0.0, 0.01) << rate << " Hz at " << frequency << " Hz";
        }
    }
}

// Readings ----------------------------------------------------------------------------------------------

struct UnitCase
{
    int meterChannels;
    int blockChannels;
    double amplitudeScale; // times the amplitude that gives a weighted mean square of 1 per channel pair
    double expectedLufs;
};

class LoudnessMeterUnitLevel : public ::testing::TestWithParam<UnitCase>
{
};

// A 1.5 kHz sine at 48 kHz has exactly 64 periods per block, so every window holds whole periods.
TEST_P (LoudnessMeterUnitLevel, ReadsTheLoudnessOfItsWeightedMeanSquare)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0, frequency = 1500.0;

    LoudnessMeter meter;
    meter.prepare (rate, c.meterChannels, kBlock);

    // Each channel of a sine with amplitude 1/G carries a weighted mean square of 1/2.
    test::Sine sine { frequency, rate, c.amplitudeScale / kWeightingGain (frequency, rate) };
    feed (meter, sine, c.blockChannels, 120);

    EXPECT_NEAR (meter.getMomentaryLUFS(), c.expectedLufs, 0.005);
    EXPECT_NEAR (meter.getShortTermLUFS(), c.expectedLufs, 0.005);
    EXPECT_NEAR (meter.getIntegratedLUFS(), c.expectedLufs, 0.005);
    EXPECT_NEAR (meter.getLoudnessRange(), 0.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Channels,
                          LoudnessMeterUnitLevel,
                          ::testing::Values (UnitCase { 2, 2, 1.0, -0.691 },             // stereo, unit mean square
                                             UnitCase { 1, 1, std::sqrt (2.0), -0.691 }, // one channel carrying it all
                                             UnitCase { 2, 1, 1.0, -0.691 },             // mono block counted on both channels
                                             UnitCase { 1, 1, 1.0, -0.691 - 3.0103 }));  // the same mono block counted once

TEST (LoudnessMeter, SilenceReadsTheFloorAndNothingGated)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 2, kBlock);
    test::Sine silence { 1000.0, 48000.0, 0.0 };
    feed (meter, silence, 2, 100);

    EXPECT_NEAR (meter.getMomentaryLUFS(), kFloorLufs, 1.0e-3);
    EXPECT_NEAR (meter.getShortTermLUFS(), kFloorLufs, 1.0e-3);
    // Nothing above the absolute gate: no integrated loudness and no range, not a loudness of silence.
    EXPECT_EQ (meter.getIntegratedLUFS(), -70.0f);
    EXPECT_EQ (meter.getLoudnessRange(), -70.0f);
    EXPECT_NEAR (meter.getMaxMomentaryLUFS(), kFloorLufs, 1.0e-3);
}

TEST (LoudnessMeter, ReadsMinus70UntilAWindowOfAudioHasBeenMeasured)
{
    LoudnessMeter meter;
    EXPECT_EQ (meter.getMomentaryLUFS(), -70.0f);

    juce::AudioBuffer<float> block (2, kBlock);
    block.clear();
    meter.process (block); // before prepare: ignored, no crash
    EXPECT_EQ (meter.getIntegratedLUFS(), -70.0f);

    constexpr double rate = 48000.0;
    meter.prepare (rate, 2, kBlock);
    test::Sine sine { 1000.0, rate, 0.5 };
    feed (meter, sine, 2, 20);
    ASSERT_GT (meter.getMomentaryLUFS(), -20.0f);

    // After a reset, nothing reads until 100 ms of audio (momentary, short-term) or a whole 400 ms
    // block (integrated) has been measured.
    meter.reset();
    const auto expectAfter = [&] (int samples, bool stepDone, bool blockDone) {
        SCOPED_TRACE (samples);
        feed (meter, sine, 2, 1, samples);
        EXPECT_EQ (meter.getMomentaryLUFS() > -20.0f, stepDone);
        EXPECT_EQ (meter.getShortTermLUFS() > -20.0f, stepDone);
        EXPECT_EQ (meter.getIntegratedLUFS() > -20.0f, blockDone);
        EXPECT_EQ (meter.getIntegratedLUFS() == -70.0f, ! blockDone);
        EXPECT_EQ (meter.getMomentaryLUFS() == -70.0f, ! stepDone);
    };

    expectAfter (4799, false, false);
    expectAfter (1, true, false);            // 100 ms
    expectAfter (3 * 4800 - 1, true, false); // one sample short of 400 ms
    expectAfter (1, true, true);
    EXPECT_EQ (meter.getLoudnessRange(), -70.0f); // no whole 3 s window yet
    EXPECT_EQ (meter.getMaxShortTermLUFS(), -70.0f);
}

/** The same audio after a reset reads exactly what a fresh meter reads, wherever in a step the reset falls. */
TEST (LoudnessMeter, ResetRestartsEveryReadingExactly)
{
    constexpr double rate = 44100.0;
    const std::vector<Segment> before { { -10.0, 3 }, { -40.0, 2 } }, after { { -30.0, 4 }, { -18.0, 4 } };

    LoudnessMeter fresh, used;
    fresh.prepare (rate, 2, kBlock);
    used.prepare (rate, 2, kBlock);

    feedSegments (used, rate, before, 1000);
    juce::AudioBuffer<float> odd (2, 1234); // leaves the reset in the middle of a step
    odd.clear();
    used.process (odd);
    used.reset();

    feedSegments (fresh, rate, after, 777);
    feedSegments (used, rate, after, 777);

    EXPECT_EQ (used.getMomentaryLUFS(), fresh.getMomentaryLUFS());
    EXPECT_EQ (used.getShortTermLUFS(), fresh.getShortTermLUFS());
    EXPECT_EQ (used.getIntegratedLUFS(), fresh.getIntegratedLUFS());
    EXPECT_EQ (used.getLoudnessRange(), fresh.getLoudnessRange());
    EXPECT_GT (fresh.getLoudnessRange(), 5.0f);
}

// The programme ---------------------------------------------------------------------------------------------

// Standing by, the programme takes nothing: its readings stay exactly as they were while the live readings
// follow the audio, and when it goes on it reads as if the pause had been cut out of the audio.
TEST (LoudnessMeterProgramme, StandsByAndGoesOnAsIfThePauseWereCutOut)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        LoudnessMeter meter;
        meter.prepare (rate, 2, kBlock);

        auto steps = feedSegments (meter, rate, { { -20.0, 5.0 }, { -28.0, 4.0 } }, 1000);
        const auto integrated = meter.getIntegratedLUFS(), range = meter.getLoudnessRange();
        const auto loudestMomentary = meter.getMaxMomentaryLUFS(), loudestShortTerm = meter.getMaxShortTermLUFS();

        feedSegments (meter, rate, { { -5.0, 6.0, false } }, 1000);
        EXPECT_EQ (meter.getIntegratedLUFS(), integrated);
        EXPECT_EQ (meter.getLoudnessRange(), range);
        EXPECT_EQ (meter.getMaxMomentaryLUFS(), loudestMomentary);
        EXPECT_EQ (meter.getMaxShortTermLUFS(), loudestShortTerm);
        EXPECT_NEAR (meter.getMomentaryLUFS(), -5.0, 0.05);
        EXPECT_NEAR (meter.getShortTermLUFS(), -5.0, 0.05);

        const auto after = feedSegments (meter, rate, { { -35.0, 5.0 } }, 1000);
        steps.insert (steps.end(), after.begin(), after.end());
        EXPECT_NEAR (meter.getIntegratedLUFS(), IdealLoudness::integrated (steps), 0.01);
        EXPECT_NEAR (meter.getLoudnessRange(), IdealLoudness::range (steps), 0.02);
        EXPECT_NEAR (meter.getMaxMomentaryLUFS(), IdealLoudness::loudest (steps, 4), 0.01);
        EXPECT_NEAR (meter.getMaxShortTermLUFS(), IdealLoudness::loudest (steps, 30), 0.01);
    }
}

// A restart clears the programme at once and measures it afresh from the next sample, wherever in a step it
// falls; the live readings go on through it.
TEST (LoudnessMeterProgramme, ARestartMeasuresOnlyWhatFollows)
{
    constexpr double rate = 48000.0;
    LoudnessMeter meter;
    meter.prepare (rate, 2, kBlock);
    feedSegments (meter, rate, { { -10.0, 4.0 }, { -10.0, 0.05 } }, 1024);

    meter.restartProgramme();
    EXPECT_EQ (meter.getIntegratedLUFS(), -70.0f);
    EXPECT_EQ (meter.getLoudnessRange(), -70.0f);
    EXPECT_EQ (meter.getMaxMomentaryLUFS(), -70.0f);
    EXPECT_EQ (meter.getMaxShortTermLUFS(), -70.0f);
    EXPECT_NEAR (meter.getMomentaryLUFS(), -10.0, 0.01);

    const auto steps = feedSegments (meter, rate, { { -30.0, 3.95 }, { -24.0, 6.0 } }, 1024);
    EXPECT_NEAR (meter.getIntegratedLUFS(), IdealLoudness::integrated (steps), 0.01);
    EXPECT_NEAR (meter.getLoudnessRange(), IdealLoudness::range (steps), 0.02);
    EXPECT_NEAR (meter.getMaxMomentaryLUFS(), -24.0, 0.01);
    EXPECT_NEAR (meter.getMaxShortTermLUFS(), -24.0, 0.01);
}

// A programme that starts loud: until its 400 ms (3 s) window has filled, the live reading averages what
// has been measured, so the first 100 ms would read as a whole window; the maxima take whole windows only,
// as the references do.
TEST (LoudnessMeterProgramme, OnlyWholeWindowsCountTowardTheMaxima)
{
    struct Case
    {
        const char* name;
        std::vector<Segment> segments;
    };

    const Case cases[] = {
        { "100 ms loud, then quiet", { { -8.0, 0.1 }, { -38.0, 6.0 } } },
        { "speech that starts at once", { { -14.0, 0.3 }, { -40.0, 0.2 }, { -18.0, 0.5 }, { -45.0, 0.3 }, { -16.0, 1.2 }, { -30.0, 4.0 } } },
        { "shorter than one window", { { -10.0, 0.3 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessMeter meter;
        meter.prepare (48000.0, 2, kBlock);
        const auto steps = feedSegments (meter, 48000.0, c.segments, 480);

        EXPECT_NEAR (meter.getMaxMomentaryLUFS(), IdealLoudness::loudest (steps, 4), 0.01);
        EXPECT_NEAR (meter.getMaxShortTermLUFS(), IdealLoudness::loudest (steps, 30), 0.01);
    }
}

// The windows ---------------------------------------------------------------------------------------------

struct WindowCase
{
    double sampleRate;
    int blockSize;
};

class LoudnessMeterWindows : public ::testing::TestWithParam<WindowCase>
{
};

// A 250 ms tone between 1 s and 1.25 s, in silence. After every block, the readings are those of the
// windows that end at the last whole 100 ms of audio: 400 ms and 3 s long, whatever the block size.
TEST_P (LoudnessMeterWindows, Cover400MsAnd3sOfAudioRenewedEvery100Ms)
{
    const auto& c = GetParam();
    const auto step = (int) (c.sampleRate / 10.0);
    const auto toneStart = 10 * step, toneEnd = 12 * step + step / 2;
    const auto total = 45 * step;

    // Both channels of this tone carry a weighted mean square of 1/2 each: -0.691 LUFS over a whole window.
    const auto amplitude = 1.0 / kWeightingGain (1000.0, c.sampleRate);
    juce::AudioBuffer<float> audio (1, total);
    audio.clear();
    for (int i = toneStart; i < toneEnd; ++i)
        audio.setSample (0, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (i - toneStart) / c.sampleRate)));

    LoudnessMeter meter;
    meter.prepare (c.sampleRate, 2, kBlock);

    // The part of the tone inside the window of `length` steps that ends with step `steps`.
    const auto expected = [&] (int steps, int length) {
        const auto windowStart = std::max (0, steps - length) * step, windowEnd = steps * step;
        const auto overlap = std::max (0, std::min (toneEnd, windowEnd) - std::max (toneStart, windowStart));
        return overlap > 0 ? -0.691 + 10.0 * std::log10 ((double) overlap / (windowEnd - windowStart)) : kFloorLufs;
    };

    int checked = 0;

    for (int start = 0; start < total; start += c.blockSize)
    {
        const auto n = std::min (c.blockSize, total - start);
        meter.process (juce::AudioBuffer<float> (audio.getArrayOfWritePointers(), 1, start, n));

        if (const auto steps = (start + n) / step; steps > 0)
        {
            SCOPED_TRACE (steps);
            // The tone's ends leave a filter tail of no consequence inside a window, and below -60 LUFS outside.
            for (const auto& [reading, length] : { std::pair { meter.getMomentaryLUFS(), 4 }, std::pair { meter.getShortTermLUFS(), 30 } })
            {
                if (expected (steps, length) > kFloorLufs)
                    EXPECT_NEAR (reading, expected (steps, length), 0.02) << "window of " << length << " steps";
                else
                    EXPECT_LT (reading, -60.0f) << "window of " << length << " steps";
            }

            ++checked;
        }
    }

    EXPECT_GT (checked, 0);
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks,
                          LoudnessMeterWindows,
                          ::testing::Values (WindowCase { 44100.0, 1 },
                                             WindowCase { 44100.0, 441 },
                                             WindowCase { 48000.0, 2048 },
                                             WindowCase { 48000.0, 4801 },
                                             WindowCase { 96000.0, 64 },
                                             WindowCase { 96000.0, 10000 }),
                          [] (const auto& testInfo) { return std::to_string ((int) testInfo.param.sampleRate) + "Hz_" + std::to_string (testInfo.param.blockSize); });

// Gates and range on 1 kHz sine sequences ----------------------------------------------------------------

constexpr double kUnchecked = std::numeric_limits<double>::quiet_NaN();
constexpr double kSilence = -std::numeric_limits<double>::infinity();

struct SequenceCase
{
    const char* name;
    std::vector<Segment> segments;
    double momentary, shortTerm, integrated, range; // the expected readings at the end, or unchecked
    double tolerance;                               // around those values
};

class LoudnessMeterSequence : public ::testing::TestWithParam<std::tuple<SequenceCase, double>>
{
};

// Each sequence is measured against the values it is known for and against the ideal readings computed
// from its levels (which only leave out the weighting filters' tiny transients at the level changes).
TEST_P (LoudnessMeterSequence, ReadsWhatTheStandardsExpect)
{
    const auto& c = std::get<0> (GetParam());
    const auto rate = std::get<1> (GetParam());
    LoudnessMeter meter;
    meter.prepare (rate, 2, kBlock);
    const auto steps = feedSegments (meter, rate, c.segments, kBlock);

    std::printf ("[sequence] %-24s %6.0f Hz  M %8.3f  S %8.3f  I %8.3f  LRA %6.3f  (ideal I %8.3f  LRA %6.3f)\n",
                 c.name, rate, meter.getMomentaryLUFS(), meter.getShortTermLUFS(), meter.getIntegratedLUFS(), meter.getLoudnessRange(),
                 IdealLoudness::integrated (steps), IdealLoudness::range (steps));

    const auto check = [&] (const char* what, float reading, double value) {
        if (! std::isnan (value))
        {
            EXPECT_NEAR (reading, value, c.tolerance) << what;
        }
    };

    check ("momentary", meter.getMomentaryLUFS(), c.momentary);
    check ("short-term", meter.getShortTermLUFS(), c.shortTerm);
    check ("integrated", meter.getIntegratedLUFS(), c.integrated);
    check ("loudness range", meter.getLoudnessRange(), c.range);

    EXPECT_NEAR (meter.getIntegratedLUFS(), IdealLoudness::integrated (steps), 0.01);
    EXPECT_NEAR (meter.getLoudnessRange(), IdealLoudness::range (steps), 0.02);
}

INSTANTIATE_TEST_SUITE_P (
    Sequences,
    LoudnessMeterSequence,
    ::testing::Combine (
        ::testing::Values (
            // EBU Tech 3341 (EBU Mode meters): 1 kHz stereo sines, the readings within 0.1 LU.
            SequenceCase { "Tech3341_1", { { -23.0, 20 } }, -23.0, -23.0, -23.0, kUnchecked, 0.1 },
            SequenceCase { "Tech3341_2", { { -33.0, 20 } }, -33.0, -33.0, -33.0, kUnchecked, 0.1 },
            SequenceCase { "Tech3341_3", { { -36.0, 10 }, { -23.0, 60 }, { -36.0, 10 } }, kUnchecked, kUnchecked, -23.0, kUnchecked, 0.1 },
            SequenceCase { "Tech3341_4", { { -72.0, 10 }, { -36.0, 10 }, { -23.0, 60 }, { -36.0, 10 }, { -72.0, 10 } }, kUnchecked, kUnchecked, -23.0, kUnchecked, 0.1 },
            // EBU Tech 3342 (loudness range): 1 kHz stereo sines, the range within 1 LU.
            SequenceCase { "Tech3342_1", { { -20.0, 20 }, { -30.0, 20 } }, kUnchecked, kUnchecked, kUnchecked, 10.0, 1.0 },
            SequenceCase { "Tech3342_2", { { -20.0, 20 }, { -15.0, 20 } }, kUnchecked, kUnchecked, kUnchecked, 5.0, 1.0 },
            SequenceCase { "Tech3342_3", { { -40.0, 20 }, { -20.0, 20 } }, kUnchecked, kUnchecked, kUnchecked, 20.0, 1.0 },
            SequenceCase { "Tech3342_4", { { -50.0, 20 }, { -35.0, 20 }, { -20.0, 20 }, { -35.0, 20 }, { -50.0, 20 } }, kUnchecked, kUnchecked, kUnchecked, 15.0, 1.0 },
            // The gates: 30 dB quieter falls below the relative gate; silence after a quieter passage does not
            // lower that gate (it is taken after the absolute gate); below -70 LUFS nothing is gated, yet the
            // momentary and short-term readings still show the level; just above it the level is gated in.
            SequenceCase { "QuieterBy30", { { -20.0, 10 }, { -50.0, 10 } }, -50.0, -50.0, kUnchecked, kUnchecked, 0.05 },
            SequenceCase { "QuieterThenSilence", { { -20.0, 2 }, { -35.0, 2 }, { kSilence, 16 } }, kFloorLufs, kFloorLufs, kUnchecked, kUnchecked, 0.05 },
            SequenceCase { "BelowAbsoluteGate", { { -71.0, 5 } }, -71.0, -71.0, kNoReading, kNoReading, 0.05 },
            SequenceCase { "AboveAbsoluteGate", { { -69.0, 5 } }, -69.0, -69.0, -69.0, 0.0, 0.05 }),
        ::testing::Values (44100.0, 48000.0, 96000.0)),
    [] (const auto& testInfo) { return std::string (std::get<0> (testInfo.param).name) + "_" + std::to_string ((int) std::get<1> (testInfo.param)); });

// Many short stretches of noise whose level wanders over 90 dB, with silences, over ten minutes: the
// histograms stay within two hundredths of an LU of the exact rules. (They part only where blocks lie within
// a 0.01 LU bin of a gate, where the exact rule itself jumps as a level moves by that much.)
TEST (LoudnessMeter, GatedReadingsFollowTheExactRulesOverALongHistory)
{
    constexpr double rate = 8000.0; // a low rate keeps ten minutes quick: what matters is the number of steps
    constexpr int stepSamples = 800;
    constexpr int totalSteps = 6000;

    LoudnessMeter meter;
    meter.prepare (rate, 1, stepSamples);

    // The same weighting applied independently, to know each step's exact energy.
    const auto weighting = LoudnessMeter::makeKWeighting (rate);
    juce::dsp::IIR::Filter<double> highPass (weighting.highPass), shelf (weighting.shelf);

    std::mt19937 random (1234);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    std::uniform_real_distribution<double> levelDb (-90.0, 0.0);
    std::uniform_int_distribution<int> segmentSteps (1, 200);

    std::vector<double> steps;
    juce::AudioBuffer<float> block (1, stepSamples);
    double worstIntegrated = 0.0, worstRange = 0.0, gain = 0.0;
    int segmentLeft = 0;

    while ((int) steps.size() < totalSteps)
    {
        if (segmentLeft-- <= 0)
        {
            segmentLeft = segmentSteps (random);
            const auto db = levelDb (random);
            gain = db < -80.0 ? 0.0 : test::dbToGain (db);
        }

        double energy = 0.0;
        for (int i = 0; i < stepSamples; ++i)
        {
            const auto sample = (float) (gain * white (random));
            block.setSample (0, i, sample);
            const auto weighted = shelf.processSample (highPass.processSample ((double) sample));
            energy += weighted * weighted;
        }

        meter.process (block);
        steps.push_back (energy / stepSamples);

        if (steps.size() % 250 == 0)
        {
            worstIntegrated = std::max (worstIntegrated, std::abs (meter.getIntegratedLUFS() - IdealLoudness::integrated (steps)));
            worstRange = std::max (worstRange, std::abs (meter.getLoudnessRange() - IdealLoudness::range (steps)));
        }
    }

    std::printf ("[history] worst integrated %.4f LU, worst range %.4f LU over %d steps\n", worstIntegrated, worstRange, totalSteps);
    EXPECT_LT (worstIntegrated, 0.02);
    EXPECT_LT (worstRange, 0.02);
}

// Robustness ---------------------------------------------------------------------------------------------

class LoudnessMeterBadInput : public ::testing::TestWithParam<test::BadBlockCase>
{
};

TEST_P (LoudnessMeterBadInput, KeepsReadingsFiniteAndRecovers)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0;
    LoudnessMeter meter;
    meter.prepare (rate, 2, kBlock);
    test::Sine sine { 1000.0, rate, 0.25 };
    feed (meter, sine, 2, 30);
    const auto steady = meter.getMomentaryLUFS();

    juce::AudioBuffer<float> bad (2, kBlock);
    sine.fill (bad);
    c.applyTo (bad, 0);

    meter.process (bad);
    EXPECT_TRUE (allFinite (meter));

    // The weighting starts afresh after a poisoned block, so the meter measures again without a reset
    // (a huge finite block needs its filter tail to die away first).
    feed (meter, sine, 2, 30);
    EXPECT_TRUE (allFinite (meter));
    EXPECT_NEAR (meter.getMomentaryLUFS(), steady, 0.05);

    meter.reset();
    feed (meter, sine, 2, 12);
    EXPECT_NEAR (meter.getMomentaryLUFS(), steady, 0.05);
    EXPECT_NEAR (meter.getIntegratedLUFS(), steady, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Values,
                          LoudnessMeterBadInput,
                          ::testing::ValuesIn (test::badBlockCases()),
                          test::badBlockCaseName);

TEST (LoudnessMeter, NeverAllocatesWhileProcessingAnyBlockSize)
{
    LoudnessMeter meter;
    meter.prepare (48000.0, 2, 512);
    test::MixedBlocks blocks { test::Sine { 1000.0, 48000.0, 0.25 } };

    test::RealtimeCheck check;
    for (int i = 0; i < 10000; ++i) // well past every window's capacity
        meter.process (blocks[i]);

    EXPECT_EQ (check.allocations(), 0);
    EXPECT_EQ (check.locks(), 0);
    EXPECT_TRUE (allFinite (meter));
}

} // namespace
} // namespace ostrel
