#include <gtest/gtest.h>

#include "dsp/AudioAnalysisFifo.h"

using ostrel::AudioAnalysisFifo;

namespace
{
std::vector<float> ramp (int n, float offset)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = offset + (float) i;
    return v;
}
} // namespace

TEST (AudioAnalysisFifo, HoldsTwoSecondsAndRefusesWhatDoesNotFitWhole)
{
    const struct
    {
        double rate;
        int channels, expectedCapacity;
    } cases[] = { { 48000.0, 2, 192000 }, { 44100.0, 1, 88200 }, { 96000.0, 5, 384000 }, { 0.0, 2, 4 } };

    for (const auto& c : cases)
    {
        AudioAnalysisFifo fifo;
        fifo.prepare (c.rate, 512, c.channels);
        EXPECT_EQ (fifo.getCapacity(), c.expectedCapacity) << c.rate;
    }

    AudioAnalysisFifo fifo;
    fifo.prepare (1000.0, 64, 2); // 2000 frames
    auto left = ramp (2500, 0.0f), right = ramp (2500, 0.5f);
    const float* channels[] = { left.data(), right.data() };

    EXPECT_FALSE (fifo.push (channels, 2, 2500)); // larger than the whole FIFO
    EXPECT_TRUE (fifo.push (channels, 2, 1500));
    EXPECT_FALSE (fifo.push (channels, 2, 600)); // does not fit whole: nothing is written
    EXPECT_EQ (fifo.getNumFramesReady(), 1500);
    EXPECT_TRUE (fifo.push (channels, 2, 499)); // fits exactly (one slot always stays free)
    EXPECT_TRUE (fifo.push (nullptr, 2, 10));   // nothing to do is not a failure
}

TEST (AudioAnalysisFifo, DeinterleavesOldestFirstAcrossTheWrap)
{
    AudioAnalysisFifo fifo;
    fifo.prepare (50.0, 16, 2); // 100 frames
    juce::AudioBuffer<float> out;

    auto left = ramp (80, 0.0f), right = ramp (80, 1000.0f);
    const float* channels[] = { left.data(), right.data() };
    ASSERT_TRUE (fifo.push (channels, 2, 80));
    ASSERT_EQ (fifo.pull (out, 70), 70);

    // The next 60 frames wrap around the end of the storage.
    auto left2 = ramp (60, 80.0f), right2 = ramp (60, 1080.0f);
    const float* channels2[] = { left2.data(), right2.data() };
    ASSERT_TRUE (fifo.push (channels2, 2, 60));

    ASSERT_EQ (fifo.pull (out, 2048), 70);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 70);

    for (int i = 0; i < 70; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), 70.0f + (float) i);
        EXPECT_EQ (out.getSample (1, i), 1070.0f + (float) i);
    }

    EXPECT_EQ (fifo.pull (out, 10), 0);
}

TEST (AudioAnalysisFifo, MonoBlockIntoStereoFifoRepeatsItsChannel)
{
    AudioAnalysisFifo stereo;
    stereo.prepare (1000.0, 64, 2);
    auto mono = ramp (64, 1.0f);
    const float* one[] = { mono.data() };
    ASSERT_TRUE (stereo.push (one, 1, 64));

    juce::AudioBuffer<float> out;
    ASSERT_EQ (stereo.pull (out, 100), 64);

    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (out.getSample (1, i), out.getSample (0, i));

    // And a mono FIFO keeps only the first of two channels.
    AudioAnalysisFifo monoFifo;
    monoFifo.prepare (1000.0, 64, 1);
    auto other = ramp (64, 500.0f);
    const float* two[] = { mono.data(), other.data() };
    ASSERT_TRUE (monoFifo.push (two, 2, 64));
    ASSERT_EQ (monoFifo.pull (out, 100), 64);
    ASSERT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getSample (0, 63), 64.0f);
}
