#include "dsp/TruePeakDetector.h"

#include "RealtimeCheck.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel
{
namespace
{

constexpr int kBlock = 2048;
const double kDecayPerUpdateDb = 20.0 * std::log10 (0.995);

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

class TruePeakHold : public ::testing::TestWithParam<int>
{
};

TEST_P (TruePeakHold, DecaysByTheHoldFactorPerSilentBlock)
{
    const auto silentBlocks = GetParam();
    TruePeakDetector detector;
    detector.prepare (48000.0, kBlock, 2);
    test::Sine sine { 1000.0, 48000.0, 1.0 };
    feed (detector, sine, 2, 4);

    // Two silent blocks let the oversampling filters' tail die away; after that only the hold remains.
    test::Sine silence { 1000.0, 48000.0, 0.0 };
    feed (detector, silence, 2, 2);
    const auto held = detector.getTruePeakDbOverall();
    EXPECT_GT (held, -0.2f);

    feed (detector, silence, 2, silentBlocks);
    EXPECT_NEAR (detector.getTruePeakDbOverall(), held + silentBlocks * kDecayPerUpdateDb, 0.01);
    EXPECT_NEAR (detector.getTruePeakDbPerChannel (1), held + silentBlocks * kDecayPerUpdateDb, 0.01);
}

INSTANTIATE_TEST_SUITE_P (Blocks, TruePeakHold, ::testing::Values (1, 10, 100));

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

    // A poisoned oversampler is started afresh, so clean audio is measured again without a reset.
    test::Sine sine { 1000.0, 48000.0, 0.5 };
    feed (detector, sine, 2, 20);
    EXPECT_NEAR (detector.getTruePeakDbOverall(), -6.02, 0.05);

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
