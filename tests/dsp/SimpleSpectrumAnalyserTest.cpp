#include <gtest/gtest.h>

#include "RealtimeCheck.h"
#include "dsp/SimpleSpectrumAnalyser.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr int fftSize = SimpleSpectrumAnalyser::fftSize;
constexpr double pi = 3.14159265358979323846;

void pushConstant (SimpleSpectrumAnalyser& analyser, float value, int count)
{
    const std::vector<float> block ((size_t) count, value);
    analyser.pushSamples (block.data(), count);
}

int countFrames (SimpleSpectrumAnalyser& analyser)
{
    std::vector<float> magnitudes;
    double rate = 0.0;
    int frames = 0;

    while (analyser.getMagnitudes (magnitudes, rate))
        ++frames;

    return frames;
}
} // namespace

TEST (SimpleSpectrumAnalyser, CountsWholeFramesAndDropsWhatTheFullFifoCannotTake)
{
    struct Case
    {
        int pushed;
        int blockSize;
        int expectedFrames;
    };

    // The FIFO holds 8191 samples (one slot stays free), so at most three whole frames wait in it.
    const Case cases[] = {
        { 0, 512, 0 },
        { 2047, 2047, 0 },
        { 2048, 2048, 1 },
        { 2048, 100, 1 },
        { 3 * fftSize, 512, 3 },
        { 4 * fftSize, 512, 3 },
        { 20000, 20000, 3 },
        { 20000, 64, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pushed " << c.pushed << " in blocks of " << c.blockSize);
        SimpleSpectrumAnalyser analyser;

        for (int done = 0; done < c.pushed; done += c.blockSize)
            pushConstant (analyser, 0.1f, std::min (c.blockSize, c.pushed - done));

        EXPECT_EQ (countFrames (analyser), c.expectedFrames);
    }
}

TEST (SimpleSpectrumAnalyser, FailedPullLeavesOutputsUntouchedAndConsumesNothing)
{
    SimpleSpectrumAnalyser analyser;
    pushConstant (analyser, 1.0f, fftSize - 1);

    std::vector<float> magnitudes { 42.0f };
    double rate = -1.0;
    EXPECT_FALSE (analyser.getMagnitudes (magnitudes, rate));
    EXPECT_EQ (magnitudes, std::vector<float> { 42.0f });
    EXPECT_EQ (rate, -1.0);

    pushConstant (analyser, 1.0f, 1);
    ASSERT_TRUE (analyser.getMagnitudes (magnitudes, rate));
    EXPECT_EQ (magnitudes.size(), (size_t) SimpleSpectrumAnalyser::numBins);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_NEAR (magnitudes[0], 0.5f, 1.0e-3f); // all 2048 samples were the constant
}

TEST (SimpleSpectrumAnalyser, AnalysesTheOldestWaitingSamplesFirst)
{
    SimpleSpectrumAnalyser analyser;
    pushConstant (analyser, 0.0f, fftSize);
    pushConstant (analyser, 1.0f, fftSize);
    pushConstant (analyser, 0.25f, fftSize);

    std::vector<float> magnitudes;
    double rate = 0.0;
    const float expectedBinZero[] = { 0.0f, 0.5f, 0.125f };

    for (const auto expected : expectedBinZero)
    {
        ASSERT_TRUE (analyser.getMagnitudes (magnitudes, rate));
        EXPECT_NEAR (magnitudes[0], expected, 1.0e-3f);
    }
}

TEST (SimpleSpectrumAnalyser, MagnitudesOfConstantsAndBinCentredSines)
{
    struct Case
    {
        const char* name;
        float constant;
        float sineAmplitude;
        int sineBin;
        int probeBin;
        float expected;
    };

    // Unnormalised Hann window: its sum is half the frame, so a constant c reads c / 2 in bin 0
    // and a bin-centred sine of amplitude a reads a / 4 in its bin.
    const Case cases[] = {
        { "constant 1", 1.0f, 0.0f, 0, 0, 0.5f },
        { "constant -0.5", -0.5f, 0.0f, 0, 0, 0.25f },
        { "silence", 0.0f, 0.0f, 0, 0, 0.0f },
        { "silence, high bin", 0.0f, 0.0f, 0, 700, 0.0f },
        { "full-scale sine on bin 64", 0.0f, 1.0f, 64, 64, 0.25f },
        { "half-scale sine on bin 300", 0.0f, 0.5f, 300, 300, 0.125f },
        { "sine on bin 64, far bin", 0.0f, 1.0f, 64, 200, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SimpleSpectrumAnalyser analyser;
        std::vector<float> signal ((size_t) fftSize);

        for (int i = 0; i < fftSize; ++i)
            signal[(size_t) i] = c.constant + c.sineAmplitude * (float) std::sin (2.0 * pi * c.sineBin * i / fftSize);

        analyser.pushSamples (signal.data(), fftSize);

        std::vector<float> magnitudes;
        double rate = 0.0;
        ASSERT_TRUE (analyser.getMagnitudes (magnitudes, rate));
        EXPECT_NEAR (magnitudes[(size_t) c.probeBin], c.expected, 1.0e-3f);
    }
}

TEST (SimpleSpectrumAnalyser, NonFiniteAndHugeSamplesNeverReachTheMagnitudes)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max() };

    for (const auto value : bad)
    {
        SCOPED_TRACE (value);
        SimpleSpectrumAnalyser analyser;
        pushConstant (analyser, 0.5f, fftSize / 2);
        pushConstant (analyser, value, 3);
        pushConstant (analyser, 0.5f, fftSize / 2 - 3);

        std::vector<float> magnitudes;
        double rate = 0.0;
        ASSERT_TRUE (analyser.getMagnitudes (magnitudes, rate));

        for (const auto m : magnitudes)
            ASSERT_TRUE (std::isfinite (m));
    }
}

TEST (SimpleSpectrumAnalyser, KeepsTheLastFinitePositiveSampleRate)
{
    struct Case
    {
        double set;
        double expected;
    };

    const Case cases[] = {
        { 96000.0, 96000.0 },
        { 0.0, 48000.0 },
        { -44100.0, 48000.0 },
        { std::numeric_limits<double>::quiet_NaN(), 48000.0 },
        { std::numeric_limits<double>::infinity(), 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set);
        SimpleSpectrumAnalyser analyser;
        analyser.setSampleRate (c.set);
        pushConstant (analyser, 0.0f, fftSize);

        std::vector<float> magnitudes;
        double rate = 0.0;
        ASSERT_TRUE (analyser.getMagnitudes (magnitudes, rate));
        EXPECT_EQ (rate, c.expected);
    }
}

TEST (SimpleSpectrumAnalyser, IgnoresNullAndEmptyPushes)
{
    SimpleSpectrumAnalyser analyser;
    const float samples[4] {};
    analyser.pushSamples (nullptr, 4);
    analyser.pushSamples (samples, 0);
    analyser.pushSamples (samples, -4);
    pushConstant (analyser, 0.0f, fftSize - 1);

    EXPECT_EQ (countFrames (analyser), 0);
}

TEST (SimpleSpectrumAnalyser, PushAndPullIntoASizedVectorNeitherAllocateNorLock)
{
    SimpleSpectrumAnalyser analyser;
    const std::vector<float> block (512, 0.25f);
    std::vector<float> magnitudes ((size_t) SimpleSpectrumAnalyser::numBins);
    double rate = 0.0;

    ostrel::test::RealtimeCheck check;

    for (int i = 0; i < 20; ++i)
        analyser.pushSamples (block.data(), (int) block.size());

    EXPECT_TRUE (analyser.getMagnitudes (magnitudes, rate));
    EXPECT_EQ (check.allocations(), 0);
    EXPECT_EQ (check.locks(), 0);
}
