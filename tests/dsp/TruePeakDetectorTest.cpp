#include "dsp/TruePeakDetector.h"

#include "RealtimeCheck.h"
#include "TestSupport.h"
#include "dsp/DspTestSignals.h"
#include "dsp/IdealTruePeak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ostrel
{
namespace
{

constexpr int kBlock = 2048;

void feed (TruePeakDetector& detector, test::Sine& sine, int channels, int blocks, int blockSize = kBlock)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);

    for (int b = 0; b < blocks; ++b)
    {
        sine.fill (buffer);
        detector.processBlock (buffer);
    }
}

class TruePeakQuarterRate : public ::testing::TestWithParam<double>
{
};

// Samples of a quarter-rate sine at 45 degrees all sit at +-0.707 (-3 dB); its real peak is 0 dBTP.
TEST_P (TruePeakQuarterRate, FindsThePeakBetweenTheSamples)
{
    const auto rate = GetParam();
    TruePeakDetector detector;
    detector.prepare (rate, kBlock, 2);
    test::Sine sine { rate / 4.0, rate, 1.0, juce::MathConstants<double>::pi / 4.0 };
    feed (detector, sine, 2, 10);

    EXPECT_NEAR (detector.getTruePeakDbOverall(), 0.0, 0.2);
    EXPECT_NEAR (detector.getTruePeakDbPerChannel (0), 0.0, 0.2);
    EXPECT_NEAR (detector.getTruePeakDbPerChannel (1), 0.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P (Rates, TruePeakQuarterRate, ::testing::Values (44100.0, 48000.0, 96000.0));

struct HoldCase
{
    double sampleRate;
    int passSize;
};

class TruePeakHold : public ::testing::TestWithParam<HoldCase>
{
};

// 0.995 per 2048 frames at 48 kHz, as a fall per second.
const double kHoldFallDbPerSecond = 20.0 * std::log10 (0.995) * 48000.0 / 2048.0;

TEST_P (TruePeakHold, FallsAtTheSameDbPerSecondAtEveryRateAndPassSize)
{
    const auto& c = GetParam();
    TruePeakDetector detector;
    detector.prepare (c.sampleRate, c.passSize, 2);

    // 0.2 s (200 whole cycles) at -1 dBFS, then a quiet tone far below the hold. The level changes at a zero
    // crossing: a change mid-cycle would ring above -1 dBFS in any band-limited reconstruction.
    test::Sine loud { 1000.0, c.sampleRate, test::dbToGain (-1.0) };
    juce::AudioBuffer<float> loudPart (2, (int) std::lround (0.2 * c.sampleRate));
    loud.fill (loudPart);
    detector.processBlock (loudPart);

    test::Sine quiet { 1000.0, c.sampleRate, test::dbToGain (-40.0) };
    std::vector<std::pair<double, double>> readings; // seconds of quiet tone, reading

    for (int pass = 1; pass * c.passSize <= 3.0 * c.sampleRate; ++pass)
    {
        feed (detector, quiet, 2, 1, c.passSize);
        readings.emplace_back (pass * c.passSize / c.sampleRate, detector.getTruePeakDbOverall());
    }

    const auto& first = readings[readings.size() / 3];
    const auto& last = readings.back();
    const auto fall = (last.second - first.second) / (last.first - first.first);
    std::printf ("[hold] %6.0f Hz, passes of %4d: %.4f dB/s; after 0.2 s at -1 dBFS and %.2f s of quiet tone: %.3f dBTP\n",
                 c.sampleRate, c.passSize, fall, last.first, last.second);

    EXPECT_NEAR (fall, kHoldFallDbPerSecond, 0.002);
    // The last loud samples reach the reading through the reconstruction's delay, in the first quiet pass:
    // the hold falls from the end of that pass.
    EXPECT_NEAR (last.second, -1.0 + kHoldFallDbPerSecond * (last.first - c.passSize / c.sampleRate), 0.01);
    EXPECT_NEAR (detector.getTruePeakDbPerChannel (1), last.second, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (RatesAndPasses,
                          TruePeakHold,
                          ::testing::Values (HoldCase { 44100.0, 2048 }, HoldCase { 48000.0, 2048 }, HoldCase { 96000.0, 2048 },
                                             HoldCase { 44100.0, 512 }, HoldCase { 48000.0, 512 }, HoldCase { 96000.0, 512 }),
                          [] (const auto& testInfo) { return std::to_string ((int) testInfo.param.sampleRate) + "Hz_" + std::to_string (testInfo.param.passSize); });

//==============================================================================
// Against the ideal band-limited reconstruction (IdealTruePeak.h).

using test::besselI0;
using test::IdealReconstruction;

enum class Signal
{
    sine,
    whiteNoise, // Gaussian, limited to 20 kHz
    pinkNoise,
    toneStartAndStop,
    squareNaive,
    squareBandLimited,
    clickOnQuietTone,
    programme,
};

struct PeakCase
{
    std::string name;
    double rate;
    Signal signal;
    double frequency = 0.0;
    double phase = 0.0;
};

constexpr double kPaddingSeconds = 0.03; // silence before and after, longer than either reconstruction

/** A low-pass at 20 kHz (Kaiser-windowed sinc, 511 taps) for noise that stays in the audio band. */
std::vector<double> lowPass20k (const std::vector<double>& x, double rate)
{
    constexpr int half = 255;
    const auto cutoff = 20000.0 / rate;
    std::vector<double> h (2 * half + 1);

    for (int k = -half; k <= half; ++k)
    {
        const auto t = 2.0 * cutoff * k;
        const auto sinc = k == 0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
        const auto ratio = (double) k / (half + 1);
        h[(size_t) (k + half)] = 2.0 * cutoff * sinc * besselI0 (9.0 * std::sqrt (1.0 - ratio * ratio)) / besselI0 (9.0);
    }

    std::vector<double> y (x.size(), 0.0);

    for (size_t n = 0; n < x.size(); ++n)
        for (int k = -half; k <= half; ++k)
            if ((int) n - k >= 0 && (int) n - k < (int) x.size())
                y[n] += h[(size_t) (k + half)] * x[(size_t) ((int) n - k)];

    return y;
}

/** The case's signal, rounded to float as the detector sees it, with silence around it. */
std::vector<double> makeSignal (const PeakCase& c)
{
    const auto rate = c.rate;
    const auto n = (int) std::lround (0.15 * rate);
    const auto twoPi = juce::MathConstants<double>::twoPi;
    std::vector<double> x ((size_t) n, 0.0);
    std::mt19937 rng (17);
    std::normal_distribution<double> gauss (0.0, 1.0);

    const auto raisedCosineEdges = [&] (double seconds) {
        const auto edge = seconds * rate;

        for (int i = 0; i < n; ++i)
        {
            const auto d = std::min ((double) i, (double) (n - 1 - i));
            if (d < edge)
                x[(size_t) i] *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * d / edge);
        }
    };

    switch (c.signal)
    {
        case Signal::sine:
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = 0.5 * std::sin (twoPi * c.frequency * i / rate + c.phase);
            raisedCosineEdges (c.frequency < 100.0 ? 0.04 : 0.01);
            break;

        case Signal::whiteNoise:
            for (auto& v : x)
                v = 0.2 * gauss (rng);
            x = lowPass20k (x, rate);
            break;

        case Signal::pinkNoise:
        {
            test::PinkNoise pink (5u, 0.1);
            juce::AudioBuffer<float> buffer (1, n);
            pink.fill (buffer);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = buffer.getSample (0, i);
            break;
        }

        case Signal::toneStartAndStop: // switched on and off between two samples, mid-cycle
            for (int i = n / 3; i < 2 * n / 3; ++i)
                x[(size_t) i] = 0.5 * std::sin (twoPi * c.frequency * i / rate + c.phase);
            break;

        case Signal::squareNaive:
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = std::sin (twoPi * c.frequency * i / rate + c.phase) >= 0.0 ? 0.5 : -0.5;
            break;

        case Signal::squareBandLimited:
            for (int i = 0; i < n; ++i)
                for (int k = 1; k * c.frequency <= 20000.0; k += 2)
                    x[(size_t) i] += 0.5 * 4.0 / (juce::MathConstants<double>::pi * k) * std::sin (twoPi * k * c.frequency * i / rate + k * c.phase);
            break;

        case Signal::clickOnQuietTone: // one full-scale sample on a tone at -30 dBFS
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = test::dbToGain (-30.0) * std::sin (twoPi * 440.0 * i / rate);
            x[(size_t) n / 2] = 1.0;
            break;

        case Signal::programme: // bass, chords, a hiss, and drum hits every 100 ms, mastered to 20 kHz
        {
            for (int i = 0; i < n; ++i)
            {
                const auto t = i / rate;
                x[(size_t) i] = 0.2 * std::sin (twoPi * 55.0 * t) + 0.08 * std::sin (twoPi * 440.0 * t) + 0.06 * std::sin (twoPi * 659.3 * t + 1.0)
                                + 0.04 * std::sin (twoPi * 3520.0 * t + 2.0) + 0.03 * gauss (rng);
                const auto sinceHit = std::fmod (t, 0.1);
                x[(size_t) i] += 0.35 * std::exp (-sinceHit / 0.01) * (std::sin (twoPi * 180.0 * sinceHit) + 0.5 * gauss (rng));
            }
            x = lowPass20k (x, rate);
            break;
        }
    }

    const auto padding = (size_t) std::lround (kPaddingSeconds * rate);
    std::vector<double> padded (padding, 0.0);
    padded.insert (padded.end(), x.begin(), x.end());
    padded.insert (padded.end(), padding, 0.0);

    for (auto& v : padded)
        v = (double) (float) v;

    return padded;
}

/** The highest overall reading over the signal, played in analysis passes of 2048 frames. */
double measure (const std::vector<double>& x, double rate)
{
    TruePeakDetector detector;
    detector.prepare (rate, kBlock, 2);
    juce::AudioBuffer<float> block (1, kBlock); // a mono block feeds both detector channels
    double highest = -100.0;

    for (size_t start = 0; start < x.size(); start += kBlock)
    {
        const auto n = (int) std::min ((size_t) kBlock, x.size() - start);
        block.setSize (1, n, false, false, true);

        for (int i = 0; i < n; ++i)
            block.setSample (0, i, (float) x[start + (size_t) i]);

        detector.processBlock (block);
        highest = std::max (highest, (double) detector.getTruePeakDbOverall());
    }

    return highest;
}

/** ffmpeg's ebur128 true peak of the same samples, in dBTP, or NaN when ffmpeg is not there. */
double ffmpegTruePeak (const std::vector<double>& x, double rate)
{
    static const bool available = test::runProcess ({ "ffmpeg", "-version" }) == 0;
    if (! available)
        return std::numeric_limits<double>::quiet_NaN();

    juce::AudioBuffer<float> audio (1, (int) x.size());
    for (size_t i = 0; i < x.size(); ++i)
        audio.setSample (0, (int) i, (float) x[i]);

    return juce::Decibels::gainToDecibels (test::lastValue (test::runEbur128 (audio, rate), "lavfi.r128.true_peak"), -100.0);
}

std::vector<PeakCase> peakCases (double rate)
{
    std::vector<PeakCase> cases;

    // Tones from 20 Hz to 20 kHz; those at simple fractions of the rate keep their peaks at the same places
    // between samples, so each is tried with its tops halfway between two points of a four-times grid, on
    // one, and at an arbitrary phase.
    for (const auto frequency : { 20.0, 1000.0, 6300.0, rate / 4.0, rate / 3.0, 0.4 * rate, rate / 5.0, 20000.0 })
    {
        if (frequency > 20000.0)
            continue;

        const auto step = juce::MathConstants<double>::twoPi * frequency / rate; // radians per sample
        const auto halfway = juce::MathConstants<double>::halfPi - step * 0.125;

        for (const auto& [label, phase] : { std::pair<const char*, double> { "halfway", halfway }, { "on grid", halfway + step * 0.125 }, { "any phase", 0.3 } })
            cases.push_back ({ "sine " + std::to_string ((int) std::lround (frequency)) + " Hz " + label, rate, Signal::sine, frequency, phase });
    }

    cases.push_back ({ "white noise", rate, Signal::whiteNoise });
    cases.push_back ({ "pink noise", rate, Signal::pinkNoise });
    cases.push_back ({ "6.3 kHz tone starts, stops", rate, Signal::toneStartAndStop, 6300.0, 1.1 });
    cases.push_back ({ "1 kHz tone starts, stops", rate, Signal::toneStartAndStop, 1000.0, 2.0 });
    cases.push_back ({ "1 kHz square, naive", rate, Signal::squareNaive, 1000.0, 0.1 });
    cases.push_back ({ "1 kHz square, band-limited", rate, Signal::squareBandLimited, 1000.0, 0.1 });
    cases.push_back ({ "click on a quiet tone", rate, Signal::clickOnQuietTone });
    cases.push_back ({ "programme", rate, Signal::programme });
    return cases;
}

class TruePeakAgainstIdeal : public ::testing::TestWithParam<double>
{
};

// One table per rate: ours, the ideal reconstruction and ffmpeg for every signal.
TEST_P (TruePeakAgainstIdeal, ReadsWithinATenthOfADbAndNeverBelowTheSamplePeak)
{
    static const IdealReconstruction ideal;

    for (const auto& c : peakCases (GetParam()))
    {
        SCOPED_TRACE (c.name);
        const auto x = makeSignal (c);
        const auto reference = juce::Decibels::gainToDecibels (ideal.peak (x), -100.0);
        const auto ours = measure (x, c.rate);
        double samplePeak = 0.0;
        for (const auto v : x)
            samplePeak = std::max (samplePeak, std::abs (v));
        const auto samplePeakDb = juce::Decibels::gainToDecibels (samplePeak, -100.0);

        std::printf ("[true peak] %6.0f Hz  %-28s ours %8.3f  ideal %8.3f  (%+.3f)  ffmpeg %8.3f  sample peak %8.3f dBFS\n",
                     c.rate, c.name.c_str(), ours, reference, ours - reference, ffmpegTruePeak (x, c.rate), samplePeakDb);

        EXPECT_NEAR (ours, reference, 0.1);
        EXPECT_GE (ours, samplePeakDb - 1.0e-4);
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, TruePeakAgainstIdeal, ::testing::Values (44100.0, 48000.0, 96000.0), [] (const auto& testInfo) { return std::to_string ((int) testInfo.param) + "Hz"; });

TEST (TruePeakDetector, NeverReadsBelowTheSamplePeakOfThePassJustMeasured)
{
    TruePeakDetector detector;
    detector.prepare (48000.0, kBlock, 2);
    juce::AudioBuffer<float> block (2, kBlock);

    // A full-scale sample at the very end of a pass is still inside the reconstruction's delay.
    for (const auto position : { 0, 1000, kBlock - 2, kBlock - 1 })
    {
        detector.reset();
        block.clear();
        block.setSample (1, position, -1.0f);
        detector.processBlock (block);
        EXPECT_GE (detector.getTruePeakDbOverall(), 0.0f) << position;
        EXPECT_GE (detector.getTruePeakDbPerChannel (1), 0.0f) << position;
    }
}

TEST (TruePeakDetector, MonoInputFillsBothChannelHolds)
{
    TruePeakDetector detector;
    detector.prepare (48000.0, kBlock, 2);
    test::Sine sine { 997.0, 48000.0, 0.5 };
    feed (detector, sine, 1, 20);

    EXPECT_NEAR (detector.getTruePeakDbPerChannel (0), -6.02, 0.05);
    EXPECT_EQ (detector.getTruePeakDbPerChannel (0), detector.getTruePeakDbPerChannel (1));
    EXPECT_EQ (detector.getTruePeakDbOverall(), detector.getTruePeakDbPerChannel (0));
}

TEST (TruePeakDetector, ReadsMinus100ForSilenceBadIndicesAndBeforePrepare)
{
    TruePeakDetector detector;
    juce::AudioBuffer<float> block (2, kBlock);
    block.clear();
    detector.processBlock (block); // before prepare: ignored
    EXPECT_EQ (detector.getTruePeakDbOverall(), -100.0f);
    EXPECT_EQ (detector.getTruePeakDbPerChannel (0), -100.0f);

    detector.prepare (48000.0, kBlock, 2);
    detector.processBlock (block);
    EXPECT_EQ (detector.getTruePeakDbOverall(), -100.0f);
    EXPECT_EQ (detector.getTruePeakDbPerChannel (0), -100.0f);

    test::Sine sine { 1000.0, 48000.0, 0.5 };
    feed (detector, sine, 2, 2);

    for (const auto channel : { -1, 2, 1000 })
        EXPECT_EQ (detector.getTruePeakDbPerChannel (channel), -100.0f) << channel;

    TruePeakDetector monoDetector;
    monoDetector.prepare (48000.0, kBlock, 1);
    feed (monoDetector, sine, 2, 20);
    EXPECT_NEAR (monoDetector.getTruePeakDbPerChannel (0), -6.02, 0.05);
    EXPECT_EQ (monoDetector.getTruePeakDbPerChannel (1), -100.0f);
}

TEST (TruePeakDetector, TakesBlocksLongerThanItsChunkInPieces)
{
    TruePeakDetector detector;
    detector.prepare (48000.0, 16, 2); // chunks of 128 samples
    test::Sine sine { 440.0, 48000.0, 0.5 };
    feed (detector, sine, 2, 3, 10000);

    EXPECT_NEAR (detector.getTruePeakDbOverall(), -6.02, 0.05);
}

class TruePeakBadInput : public ::testing::TestWithParam<test::BadBlockCase>
{
};

TEST_P (TruePeakBadInput, KeepsReadingsFiniteAndRecovers)
{
    const auto& c = GetParam();
    TruePeakDetector detector;
    detector.prepare (48000.0, kBlock, 2);

    juce::AudioBuffer<float> bad (2, kBlock);
    bad.clear();
    c.applyTo (bad, 1);

    detector.processBlock (bad);
    EXPECT_TRUE (std::isfinite (detector.getTruePeakDbOverall()));
    EXPECT_TRUE (std::isfinite (detector.getTruePeakDbPerChannel (1)));

    // A sample too large to interpolate still reads as itself; one that is not finite adds nothing.
    const auto expectedDb = std::isfinite (c.value) ? std::max (-100.0, 20.0 * std::log10 (std::abs ((double) c.value))) : -100.0;
    EXPECT_NEAR (detector.getLastBlockTruePeakDb(), expectedDb, 0.01);

    // A poisoned oversampler is started afresh, so clean audio is measured again without a reset.
    test::Sine sine { 1000.0, 48000.0, 0.5 };
    feed (detector, sine, 2, 20);
    EXPECT_NEAR (detector.getLastBlockTruePeakDb(), -6.02, 0.05);

    detector.processBlock (bad);
    detector.reset();
    EXPECT_EQ (detector.getTruePeakDbOverall(), -100.0f);
    feed (detector, sine, 2, 20);
    EXPECT_NEAR (detector.getTruePeakDbPerChannel (1), -6.02, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Values,
                          TruePeakBadInput,
                          ::testing::ValuesIn (test::badBlockCases()),
                          test::badBlockCaseName);

TEST (TruePeakDetector, NeverAllocatesWhileProcessing)
{
    TruePeakDetector detector;
    detector.prepare (48000.0, 256, 2);
    test::MixedBlocks blocks { test::Sine { 1000.0, 48000.0, 0.25 } };

    test::RealtimeCheck check;
    for (int i = 0; i < 300; ++i)
        detector.processBlock (blocks[i]);

    EXPECT_EQ (check.allocations(), 0);
    EXPECT_EQ (check.locks(), 0);
}

} // namespace
} // namespace ostrel
