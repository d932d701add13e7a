#include "dsp/LevelAnalyser.h"

#include "RealtimeCheck.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace ostrel
{
namespace
{

constexpr int kBlock = 2048;

MeterFrame feed (LevelAnalyser& analyser, test::Sine& sine, int channels, int blocks, double bpm = 120.0)
{
    juce::AudioBuffer<float> buffer (channels, kBlock);
    MeterFrame frame;

    for (int b = 0; b < blocks; ++b)
    {
        sine.fill (buffer);
        frame = analyser.analyse (buffer, bpm);
    }

    return frame;
}

int blocksFor (double seconds, double rate)
{
    return (int) std::ceil (seconds * rate / kBlock);
}

void expectFinite (const MeterFrame& f)
{
    for (const auto value : { f.momentaryLufs, f.shortTermLufs, f.integratedLufs, f.truePeakDb, f.dynamicRangeDb,
                              f.correlation, f.sideToMidDb, f.lowBandPower, f.transientsPerBeat, f.loudnessRange })
        EXPECT_TRUE (std::isfinite (value));
}

TEST (LevelAnalyser, DigitalSilenceNeutralisesOnlyTheStereoAndDynamicsReadings)
{
    LevelAnalyser analyser;
    analyser.prepare (48000.0, kBlock, 2);
    test::Sine silence { 1000.0, 48000.0, 0.0 };
    const auto frame = feed (analyser, silence, 2, 20);

    EXPECT_TRUE (frame.isSilent);
    EXPECT_EQ (frame.dynamicRangeDb, 0.0f);
    EXPECT_EQ (frame.correlation, 0.0f);
    EXPECT_EQ (frame.sideToMidDb, -60.0f);
    EXPECT_FALSE (frame.clipping);

    // The meters' own readings of silence: their floors, and nothing gated, so no integrated loudness
    // or range at all.
    EXPECT_NEAR (frame.momentaryLufs, -120.691f, 1.0e-3);
    EXPECT_NEAR (frame.shortTermLufs, -120.691f, 1.0e-3);
    EXPECT_EQ (frame.integratedLufs, ostrel::noReadingDb);
    EXPECT_EQ (frame.truePeakDb, -100.0f);
    EXPECT_EQ (frame.loudnessRange, ostrel::noReadingDb);
}

// Below -60 dBFS of slow RMS a block counts as silent, but what the meters measured is kept: a programme
// followed by silence keeps its integrated loudness and a decaying peak, and a quiet programme is read.
TEST (LevelAnalyser, SilenceKeepsTheLoudnessAndTruePeakReadings)
{
    constexpr double rate = 48000.0;
    LevelAnalyser analyser;
    analyser.prepare (rate, kBlock, 2);

    test::Sine tone { 1000.0, rate, test::dbToGain (-20.0) };
    test::Sine silence { 1000.0, rate, 0.0 };
    feed (analyser, tone, 2, blocksFor (12.0, rate));
    auto frame = feed (analyser, silence, 2, blocksFor (6.0, rate));

    EXPECT_TRUE (frame.isSilent);
    EXPECT_NEAR (frame.integratedLufs, -20.0, 0.1);
    EXPECT_LT (frame.momentaryLufs, -100.0f);
    EXPECT_LT (frame.shortTermLufs, -100.0f);
    EXPECT_LT (frame.truePeakDb, -20.0f);  // the hold decays in silence ...
    EXPECT_GT (frame.truePeakDb, -100.0f); // ... rather than being blanked

    // A 1 kHz sine peaking at -58 dBFS has a slow RMS of -61 dBFS.
    analyser.reset();
    test::Sine quiet { 1000.0, rate, test::dbToGain (-58.0) };
    frame = feed (analyser, quiet, 2, blocksFor (6.0, rate));

    EXPECT_TRUE (frame.isSilent);
    EXPECT_NEAR (frame.momentaryLufs, -58.0, 0.05);
    EXPECT_NEAR (frame.shortTermLufs, -58.0, 0.05);
    EXPECT_NEAR (frame.integratedLufs, -58.0, 0.05);
    EXPECT_NEAR (frame.truePeakDb, -58.0, 0.05);
    EXPECT_EQ (frame.correlation, 0.0f);
}

struct ClipCase
{
    double peakDb;
    bool clipping;
};

class LevelAnalyserClipping : public ::testing::TestWithParam<ClipCase>
{
};

TEST_P (LevelAnalyserClipping, FlagsTruePeaksFromMinusPointOneDb)
{
    const auto& c = GetParam();
    LevelAnalyser analyser;
    analyser.prepare (48000.0, kBlock, 2);
    test::Sine sine { 100.0, 48000.0, test::dbToGain (c.peakDb) }; // a low tone: its true peak is its sample peak
    const auto frame = feed (analyser, sine, 2, 30);

    EXPECT_NEAR (frame.truePeakDb, c.peakDb, 0.02);
    EXPECT_EQ (frame.clipping, c.clipping);
    EXPECT_FALSE (frame.isSilent);
}

INSTANTIATE_TEST_SUITE_P (Levels, LevelAnalyserClipping, ::testing::Values (ClipCase { -0.05, true }, ClipCase { -0.2, false }, ClipCase { -3.0, false }));

struct SineCase
{
    double sampleRate;
    int blockChannels;
};

class LevelAnalyserSine : public ::testing::TestWithParam<SineCase>
{
};

// A steady 1 kHz sine at -20 dBFS in both channels: RMS -23 dB, true peak -20 dBTP.
TEST_P (LevelAnalyserSine, ReadsSteadyLevelsOfAMinus20DbSine)
{
    const auto& c = GetParam();
    LevelAnalyser analyser;
    analyser.prepare (c.sampleRate, kBlock, 2);
    test::Sine sine { 1000.0, c.sampleRate, 0.1 };
    const auto frame = feed (analyser, sine, c.blockChannels, blocksFor (6.0, c.sampleRate));

    EXPECT_FALSE (frame.isSilent);
    EXPECT_NEAR (frame.truePeakDb, -20.0, 0.05);
    EXPECT_NEAR (frame.dynamicRangeDb, 3.01, 0.05);
    EXPECT_NEAR (frame.correlation, 1.0, 1.0e-4);
    EXPECT_EQ (frame.sideToMidDb, -100.0f);
    EXPECT_NEAR (frame.momentaryLufs, -20.0, 0.05); // two channels, and the weighting lifts 1 kHz by the 0.691 offset
    EXPECT_FALSE (frame.clipping);
    EXPECT_LT (frame.lowBandPower, 1.0e-4f); // 1 kHz is far above the 180 Hz band
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          LevelAnalyserSine,
                          ::testing::Values (SineCase { 44100.0, 2 }, SineCase { 48000.0, 2 }, SineCase { 96000.0, 2 },
                                             SineCase { 48000.0, 1 })); // a mono block counts as both channels

TEST (LevelAnalyser, OppositeChannelsReadMinusOneCorrelationAndAHugeSideRatio)
{
    LevelAnalyser analyser;
    analyser.prepare (48000.0, kBlock, 2);
    test::Sine sine { 1000.0, 48000.0, 0.25 };
    juce::AudioBuffer<float> buffer (2, kBlock);
    MeterFrame frame;

    for (int b = 0; b < 10; ++b)
    {
        sine.fill (buffer);
        buffer.applyGain (1, 0, kBlock, -1.0f);
        frame = analyser.analyse (buffer, 120.0);
    }

    EXPECT_NEAR (frame.correlation, -1.0, 1.0e-4);
    EXPECT_GT (frame.sideToMidDb, 100.0f);
}

TEST (LevelAnalyser, LowBandPowerIsTheMeanSquareOfTheChannelSumBelow180Hz)
{
    LevelAnalyser analyser;
    analyser.prepare (48000.0, kBlock, 2);
    test::Sine sine { 46.875, 48000.0, 0.25 }; // exactly two periods per block

    // L + R = 0.5 amplitude, mean square 0.125, barely touched by the 180 Hz low-pass.
    EXPECT_NEAR (feed (analyser, sine, 2, 20).lowBandPower, 0.125, 0.002);
}

enum class Beat
{
    click,    // one full-scale sample
    drumHit,  // a 180 Hz thump with a burst of noise, both decaying
    noise,    // steady white noise, no beat at all
    toneHigh, // a steady 5 kHz tone
};

struct TransientCase
{
    Beat beat;
    double bpm;
    int hitsPerBeat;
    double sampleRate;
    double expected;
};

/** Plays the case for six seconds in analysis passes and returns every reading after the fifth beat. */
std::vector<float> transientReadings (const TransientCase& c)
{
    LevelAnalyser analyser;
    analyser.prepare (c.sampleRate, kBlock, 2);

    const auto total = (int) (6.0 * c.sampleRate);
    const auto hitSpacing = (int) std::lround (60.0 / c.bpm * c.sampleRate / std::max (1, c.hitsPerBeat));
    std::mt19937 rng (9);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    std::vector<float> signal ((size_t) total, 0.0f);

    for (int i = 0; i < total; ++i)
    {
        const auto sinceHit = (i % hitSpacing) / c.sampleRate;
        const auto t = i / c.sampleRate;

        switch (c.beat)
        {
            case Beat::click:
                signal[(size_t) i] = i % hitSpacing == 0 ? 1.0f : 0.0f;
                break;
            case Beat::drumHit:
                signal[(size_t) i] = (float) (std::exp (-sinceHit / 0.08) * 0.6 * std::sin (juce::MathConstants<double>::twoPi * 180.0 * sinceHit)
                                              + std::exp (-sinceHit / 0.04) * 0.25 * gauss (rng));
                break;
            case Beat::noise:
                signal[(size_t) i] = 0.3f * gauss (rng);
                break;
            case Beat::toneHigh:
                signal[(size_t) i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 5000.0 * t));
                break;
        }
    }

    std::vector<float> readings;
    juce::AudioBuffer<float> pass (2, kBlock);

    for (int start = 0; start + kBlock <= total; start += kBlock)
    {
        for (int ch = 0; ch < 2; ++ch)
            pass.copyFrom (ch, 0, signal.data() + start, kBlock);

        const auto frame = analyser.analyse (pass, c.bpm);

        if (start + kBlock > 5.0 * 60.0 / c.bpm * c.sampleRate)
            readings.push_back (frame.transientsPerBeat);
    }

    return readings;
}

class LevelAnalyserTransients : public ::testing::TestWithParam<TransientCase>
{
};

TEST_P (LevelAnalyserTransients, CountOnsetsPerBeatOverTheLastFourBeats)
{
    const auto& c = GetParam();
    const auto readings = transientReadings (c);
    ASSERT_FALSE (readings.empty());

    const auto [lowest, highest] = std::minmax_element (readings.begin(), readings.end());
    std::printf ("[transients] %-8s %3.0f bpm x%d at %6.0f Hz: %.2f .. %.2f per beat (expected %.1f)\n",
                 c.beat == Beat::click ? "clicks" : (c.beat == Beat::drumHit ? "drums" : (c.beat == Beat::noise ? "noise" : "tone")),
                 c.bpm, c.hitsPerBeat, c.sampleRate, *lowest, *highest, c.expected);

    EXPECT_NEAR (*lowest, c.expected, 0.01);
    EXPECT_NEAR (*highest, c.expected, 0.01);
}

std::vector<TransientCase> transientCases()
{
    std::vector<TransientCase> cases;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto beat : { Beat::click, Beat::drumHit })
            for (const auto bpm : { 120.0, 90.0 })
                for (const auto hits : { 1, 2 })
                    cases.push_back ({ beat, bpm, hits, rate, (double) hits });

        cases.push_back ({ Beat::noise, 120.0, 0, rate, 0.0 });
        cases.push_back ({ Beat::toneHigh, 120.0, 0, rate, 0.0 });
    }

    return cases;
}

INSTANTIATE_TEST_SUITE_P (Beats, LevelAnalyserTransients, ::testing::ValuesIn (transientCases()));

TEST (LevelAnalyser, TransientsUseTheLastTempoWhenGivenNoneAnd120AfterReset)
{
    LevelAnalyser analyser;
    analyser.prepare (48000.0, kBlock, 2);
    juce::AudioBuffer<float> pass (2, kBlock);
    std::int64_t sample = 0;

    // One click every 48000 samples: a beat at 60 bpm, two at 120.
    const auto play = [&] (double seconds, double bpmGiven) {
        MeterFrame frame;
        for (int p = 0; p < (int) (seconds * 48000.0 / kBlock); ++p)
        {
            pass.clear();
            for (int i = 0; i < kBlock; ++i, ++sample)
                if (sample % 48000 == 100)
                    for (int ch = 0; ch < 2; ++ch)
                        pass.setSample (ch, i, 1.0f);
            frame = analyser.analyse (pass, bpmGiven);
        }
        return frame.transientsPerBeat;
    };

    EXPECT_NEAR (play (6.0, 60.0), 1.0, 0.01);
    EXPECT_NEAR (play (3.0, 0.0), 1.0, 0.01) << "bpm 0 keeps the last tempo";
    EXPECT_NEAR (play (3.0, std::numeric_limits<double>::quiet_NaN()), 1.0, 0.01);

    analyser.reset();
    EXPECT_NEAR (play (4.0, 0.0), 0.5, 0.01) << "reset returns to 120 bpm";
}

TEST (LevelAnalyser, FlagsClippingForOneFullScaleSampleOnAQuietTone)
{
    LevelAnalyser analyser;
    analyser.prepare (48000.0, kBlock, 2);
    test::Sine quiet { 440.0, 48000.0, test::dbToGain (-30.0) };
    EXPECT_FALSE (feed (analyser, quiet, 2, 20).clipping);

    juce::AudioBuffer<float> pass (2, kBlock);
    quiet.fill (pass);
    pass.setSample (0, 700, 1.0f);
    const auto frame = analyser.analyse (pass, 120.0);

    EXPECT_GE (frame.truePeakDb, 0.0f);
    EXPECT_TRUE (frame.clipping);
}

TEST (LevelAnalyser, EmptyBlocksReturnThePreviousFrameAndLongBlocksAreTakenInPieces)
{
    LevelAnalyser analyser;
    juce::AudioBuffer<float> empty (2, 0), noChannels (0, 0);
    EXPECT_EQ (analyser.analyse (empty, 120.0).truePeakDb, 0.0f); // before prepare: the zero frame

    analyser.prepare (48000.0, 512, 2);
    test::Sine sine { 1000.0, 48000.0, 0.1 };
    const auto steady = feed (analyser, sine, 2, 40);

    EXPECT_EQ (analyser.analyse (empty, 120.0).dynamicRangeDb, steady.dynamicRangeDb);
    EXPECT_EQ (analyser.analyse (noChannels, 120.0).dynamicRangeDb, steady.dynamicRangeDb);

    juce::AudioBuffer<float> longBlock (2, 20000);
    sine.fill (longBlock);
    const auto frame = analyser.analyse (longBlock, 120.0);
    expectFinite (frame);
    EXPECT_NEAR (frame.truePeakDb, -20.0, 0.05);
    EXPECT_NEAR (frame.momentaryLufs, steady.momentaryLufs, 0.05);
}

class LevelAnalyserBadInput : public ::testing::TestWithParam<test::BadBlockCase>
{
};

// A huge but finite block is left out here: it dominates the 500 ms slow RMS (and so the dynamic
// range) for tens of seconds, as any slow average of it must.
std::vector<test::BadBlockCase> casesWithoutHugeBlock()
{
    auto cases = test::badBlockCases();
    cases.erase (std::remove_if (cases.begin(), cases.end(), [] (const auto& c) { return std::string (c.name) == "HugeBlock"; }), cases.end());
    return cases;
}

TEST_P (LevelAnalyserBadInput, KeepsEveryFieldFiniteAndRecovers)
{
    const auto& c = GetParam();
    LevelAnalyser analyser;
    analyser.prepare (48000.0, kBlock, 2);
    test::Sine sine { 1000.0, 48000.0, 0.1 };
    const auto steady = feed (analyser, sine, 2, 150); // the slow RMS has settled

    juce::AudioBuffer<float> bad (2, kBlock);
    sine.fill (bad);
    c.applyTo (bad, 1);

    expectFinite (analyser.analyse (bad, 120.0));

    // Every filter that a bad sample poisoned starts afresh, so the readings come back without a reset.
    auto frame = feed (analyser, sine, 2, 150);
    expectFinite (frame);
    EXPECT_NEAR (frame.momentaryLufs, steady.momentaryLufs, 0.05);
    EXPECT_NEAR (frame.dynamicRangeDb, steady.dynamicRangeDb, 0.05);
    EXPECT_NEAR (frame.correlation, 1.0, 1.0e-4);

    analyser.analyse (bad, 120.0);
    analyser.reset();
    frame = feed (analyser, sine, 2, 150);
    EXPECT_NEAR (frame.integratedLufs, steady.integratedLufs, 0.05);
    EXPECT_NEAR (frame.dynamicRangeDb, steady.dynamicRangeDb, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Values,
                          LevelAnalyserBadInput,
                          ::testing::ValuesIn (casesWithoutHugeBlock()),
                          test::badBlockCaseName);

TEST (LevelAnalyser, NeverAllocatesAfterPrepareWhateverTheHostBlockSize)
{
    LevelAnalyser analyser;
    analyser.prepare (48000.0, 256, 2); // the host's block; analysis passes bring up to 2048 frames
    test::Sine sine { 1000.0, 48000.0, 0.25 };
    juce::AudioBuffer<float> pass (2, 2048), small (2, 100), large (2, 5000), mono (1, 777);
    for (auto* buffer : { &pass, &small, &large, &mono })
        sine.fill (*buffer);

    test::RealtimeCheck check;
    for (int i = 0; i < 400; ++i)
        analyser.analyse (i % 4 == 0 ? pass : (i % 4 == 1 ? small : (i % 4 == 2 ? large : mono)), 120.0);

    EXPECT_EQ (check.allocations(), 0);
    EXPECT_EQ (check.locks(), 0);
}

} // namespace
} // namespace ostrel
