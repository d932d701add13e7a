#include "dsp/LoudnessMeter.h"

#include "RealtimeCheck.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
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
    return std::isfinite (meter.getMomentaryLUFS()) && std::isfinite (meter.getShortTermLUFS()) && std::isfinite (meter.getIntegratedLUFS());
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
    feed (meter, silence, 2, 50);

    EXPECT_NEAR (meter.getMomentaryLUFS(), -120.691f, 1.0e-3);
    EXPECT_NEAR (meter.getShortTermLUFS(), -120.691f, 1.0e-3);
    EXPECT_EQ (meter.getIntegratedLUFS(), -120.0f);
}

TEST (LoudnessMeter, ReadsMinus70FromConstructionAndAfterReset)
{
    LoudnessMeter meter;
    EXPECT_EQ (meter.getMomentaryLUFS(), -70.0f);

    juce::AudioBuffer<float> block (2, kBlock);
    block.clear();
    meter.process (block); // before prepare: ignored, no crash
    EXPECT_EQ (meter.getIntegratedLUFS(), -70.0f);

    meter.prepare (48000.0, 2, kBlock);
    test::Sine sine { 1000.0, 48000.0, 0.5 };
    feed (meter, sine, 2, 20);
    ASSERT_GT (meter.getMomentaryLUFS(), -20.0f);

    meter.reset();
    EXPECT_EQ (meter.getMomentaryLUFS(), -70.0f);
    EXPECT_EQ (meter.getShortTermLUFS(), -70.0f);
    EXPECT_EQ (meter.getIntegratedLUFS(), -70.0f);

    feed (meter, sine, 2, 1);
    EXPECT_GT (meter.getMomentaryLUFS(), -20.0f);
    EXPECT_GT (meter.getIntegratedLUFS(), -20.0f);
}

struct WindowCase
{
    double sampleRate;
    bool shortTerm;
    int expectedBlocks; // whole 2048-sample blocks that fit the window
};

class LoudnessMeterWindow : public ::testing::TestWithParam<WindowCase>
{
};

// After the windows fill with silence, one loud block stays in the window for exactly as many blocks as fit.
TEST_P (LoudnessMeterWindow, HoldsWholeBlocksUpToItsLength)
{
    const auto& c = GetParam();
    LoudnessMeter meter;
    meter.prepare (c.sampleRate, 2, kBlock);

    test::Sine silence { 1000.0, c.sampleRate, 0.0 };
    feed (meter, silence, 2, 100);

    // A Hann-shaped burst leaves almost no filter tail behind it.
    juce::AudioBuffer<float> burst (2, kBlock);
    test::Sine sine { 1000.0, c.sampleRate, 0.5 };
    sine.fill (burst);
    for (int i = 0; i < kBlock; ++i)
        for (int ch = 0; ch < 2; ++ch)
            burst.setSample (ch, i, burst.getSample (ch, i) * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / kBlock)));

    const auto reading = [&] { return c.shortTerm ? meter.getShortTermLUFS() : meter.getMomentaryLUFS(); };
    meter.process (burst);
    const auto loud = reading();
    int blocksHeld = 1;

    for (; blocksHeld < 200; ++blocksHeld)
    {
        feed (meter, silence, 2, 1);
        if (reading() < loud - 30.0f)
            break;
    }

    EXPECT_EQ (blocksHeld, c.expectedBlocks);
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          LoudnessMeterWindow,
                          ::testing::Values (WindowCase { 48000.0, false, 9 },   // 19 200 samples: 9 blocks = 18 432
                                             WindowCase { 48000.0, true, 70 },   // 144 000 samples
                                             WindowCase { 44100.0, false, 8 },   // 17 640 samples
                                             WindowCase { 44100.0, true, 64 })); // 132 300 samples

// The integrated gate --------------------------------------------------------------------------------------

struct GateCase
{
    const char* name;
    int loudBlocks;
    int quietBlocks;
    double quietDb; // relative to loud; -inf for digital silence
    int silentBlocks;
    double expectedRelativeLu;
};

class LoudnessMeterGate : public ::testing::TestWithParam<GateCase>
{
};

TEST_P (LoudnessMeterGate, FollowsTheSinglePassRule)
{
    const auto& c = GetParam();
    constexpr double rate = 48000.0, frequency = 1500.0;
    const auto unit = 1.0 / kWeightingGain (frequency, rate); // reads -0.691 LUFS

    LoudnessMeter meter;
    meter.prepare (rate, 2, kBlock);
    test::Sine loud { frequency, rate, unit };
    test::Sine quiet { frequency, rate, std::isfinite (c.quietDb) ? unit * test::dbToGain (c.quietDb) : 0.0 };
    test::Sine silence { frequency, rate, 0.0 };

    // Segments of 20 blocks keep level changes (and their filter transients) rare.
    for (int done = 0; done < c.loudBlocks; done += 20)
    {
        feed (meter, loud, 2, 20);
        if (done < c.quietBlocks)
            feed (meter, quiet, 2, std::min (20, c.quietBlocks - done));
    }
    feed (meter, silence, 2, c.silentBlocks);

    EXPECT_NEAR (meter.getIntegratedLUFS(), -0.691 + c.expectedRelativeLu, 0.05);
}

INSTANTIATE_TEST_SUITE_P (Histories,
                          LoudnessMeterGate,
                          ::testing::Values (
                              // Half digital silence: gated out, the reading is the loud part's.
                              GateCase { "HalfSilent", 200, 0, 0.0, 200, 0.0 },
                              // Quiet frames 30 dB down sit below 0.1 x the ungated mean.
                              GateCase { "HalfQuiet30", 200, 200, -30.0, 0, 0.0 },
                              // 6 dB down passes, so the reading is the plain mean of both.
                              GateCase { "HalfQuiet6", 200, 200, -6.0, 0, 10.0 * std::log10 ((1.0 + std::pow (10.0, -0.6)) / 2.0) },
                              // Silence counts in the ungated mean and so lowers the relative gate: quiet frames
                              // 15 dB down pass, which a gate taken after the absolute gate would drop.
                              GateCase { "SilenceLowersTheGate", 100, 100, -15.0, 800, 10.0 * std::log10 ((1.0 + std::pow (10.0, -1.5)) / 2.0) }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Reference rule, straight from the definition: every frame kept, the gate applied to all of them.
double exactIntegrated (const std::vector<LoudnessMeter::EnergyFrame>& frames)
{
    double totalEnergy = 0.0, totalSamples = 0.0;
    for (const auto& f : frames)
    {
        totalEnergy += f.energy;
        totalSamples += f.numSamples;
    }

    const auto threshold = std::max (0.1 * totalEnergy / totalSamples, 1.0e-7);
    double gatedEnergy = 0.0, gatedSamples = 0.0;
    for (const auto& f : frames)
    {
        if (f.energy / f.numSamples >= threshold)
        {
            gatedEnergy += f.energy;
            gatedSamples += f.numSamples;
        }
    }

    if (gatedSamples <= 0.0)
        return -120.0;

    return 10.0 * std::log10 (std::max (gatedEnergy / gatedSamples, 1.0e-12)) - 0.691;
}

// 300 000 short frames (more than an hour at the analysis cadence) of noise whose level wanders over 90 dB,
// with stretches of silence; the reading is checked against the exact rule all along.
TEST (LoudnessMeter, IntegratedStaysWithinAHundredthOfAnLuOfTheExactRuleOverALongHistory)
{
    constexpr double rate = 48000.0;
    constexpr int frameSamples = 16;
    constexpr int totalFrames = 300000;

    LoudnessMeter meter;
    meter.prepare (rate, 2, frameSamples);

    // The same weighting applied independently, to know each frame's exact energy.
    const auto weighting = LoudnessMeter::makeKWeighting (rate);
    juce::dsp::IIR::Filter<double> highPass[2] { juce::dsp::IIR::Filter<double> (weighting.highPass), juce::dsp::IIR::Filter<double> (weighting.highPass) };
    juce::dsp::IIR::Filter<double> shelf[2] { juce::dsp::IIR::Filter<double> (weighting.shelf), juce::dsp::IIR::Filter<double> (weighting.shelf) };

    std::mt19937 random (1234);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    std::uniform_real_distribution<double> levelDb (-90.0, 0.0);
    std::uniform_int_distribution<int> segmentFrames (50, 5000);

    std::vector<LoudnessMeter::EnergyFrame> frames;
    frames.reserve (totalFrames);
    juce::AudioBuffer<float> block (2, frameSamples);
    double worst = 0.0;
    double gain = 0.0;
    int segmentLeft = 0;

    while ((int) frames.size() < totalFrames)
    {
        if (segmentLeft-- <= 0)
        {
            segmentLeft = segmentFrames (random);
            const auto db = levelDb (random);
            gain = db < -80.0 ? 0.0 : test::dbToGain (db);
        }

        double energy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < frameSamples; ++i)
            {
                const auto sample = (float) (gain * white (random));
                block.setSample (ch, i, sample);
                const auto weighted = shelf[ch].processSample (highPass[ch].processSample ((double) sample));
                energy += weighted * weighted;
            }
        }

        meter.process (block);
        frames.push_back ({ energy, frameSamples });

        if (frames.size() % 5000 == 0)
            worst = std::max (worst, std::abs (meter.getIntegratedLUFS() - exactIntegrated (frames)));
    }

    EXPECT_LT (worst, 0.01);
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
