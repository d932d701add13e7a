#include <gtest/gtest.h>

#include "RealtimeCheck.h"
#include "audio/AudioRingBuffer.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

using ostrel::audio::AudioRingBuffer;

namespace
{
void pushMono (AudioRingBuffer& ring, const std::vector<float>& samples)
{
    const float* channels[] = { samples.data() };
    ring.push (channels, 1, (int) samples.size());
}

std::vector<float> ramp (float first, int count)
{
    std::vector<float> samples ((size_t) count);
    std::iota (samples.begin(), samples.end(), first);
    return samples;
}

std::vector<float> mostRecent (const AudioRingBuffer& ring, size_t maxSamples)
{
    std::vector<float> dest { -1.0f, -1.0f };
    ring.readMostRecent (dest, maxSamples);
    return dest;
}
} // namespace

TEST (AudioRingBuffer, NextPowerOfTwo)
{
    const std::pair<size_t, size_t> cases[] = {
        { 0, 1 },
        { 1, 1 },
        { 2, 2 },
        { 3, 4 },
        { 4, 4 },
        { 5, 8 },
        { 28'800'000, 33'554'432 },
        { 10'000'000, 16'777'216 },
        { (size_t (1) << 40) + 1, size_t (1) << 41 },
        { size_t (1) << 63, size_t (1) << 63 },
    };

    for (const auto& [n, expected] : cases)
        EXPECT_EQ (AudioRingBuffer::nextPowerOfTwo (n), expected) << "n = " << n;
}

TEST (AudioRingBuffer, InitialiseRoundsTheCapacityUpAndStartsEmpty)
{
    const std::pair<size_t, std::uint64_t> cases[] = { { 0, 1 }, { 1, 1 }, { 5, 8 }, { 4096, 4096 }, { 4097, 8192 } };

    for (const auto& [requested, expected] : cases)
    {
        AudioRingBuffer ring;
        ring.initialise (requested);
        EXPECT_EQ (ring.getCapacity(), expected) << "requested " << requested;
        EXPECT_EQ (ring.getWriteIndex(), 0u);
        EXPECT_EQ (ring.getAvailable(), 0u);
        EXPECT_TRUE (mostRecent (ring, 10).empty());
    }
}

TEST (AudioRingBuffer, OverwritesTheOldestWhateverTheBlockSize)
{
    // Capacity 8, samples 1 ... 10: the two oldest make room, whether they arrive one by one,
    // in odd blocks or in a single block longer than the ring.
    for (const int blockSize : { 1, 3, 7, 10 })
    {
        SCOPED_TRACE (blockSize);
        AudioRingBuffer ring;
        ring.initialise (5);
        const auto samples = ramp (1.0f, 10);

        for (int start = 0; start < 10; start += blockSize)
            pushMono (ring, std::vector<float> (samples.begin() + start, samples.begin() + std::min (10, start + blockSize)));

        EXPECT_EQ (ring.getWriteIndex(), 10u);
        EXPECT_EQ (ring.getAvailable(), 8u);
        EXPECT_EQ (mostRecent (ring, 100), ramp (3.0f, 8));
        EXPECT_EQ (mostRecent (ring, 3), ramp (8.0f, 3));
    }
}

TEST (AudioRingBuffer, StoresTheMeanOfTheChannelsAndZeroForNonFiniteMeans)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float big = std::numeric_limits<float>::max();

    struct Case
    {
        std::vector<float> channelValues;
        float expected;
    };

    const Case cases[] = {
        { { 1.0f, 0.0f }, 0.5f },
        { { 1.0f, 1.0f }, 1.0f },
        { { 0.5f, -0.5f }, 0.0f },
        { { 0.25f }, 0.25f },
        { { 1.0f, 1.0f, 1.0f, -1.0f }, 0.5f },
        { { nan, 1.0f }, 0.0f },
        { { inf, 0.0f }, 0.0f },
        { { big, big }, 0.0f }, // the sum overflows
    };

    for (const auto& c : cases)
    {
        AudioRingBuffer ring;
        ring.initialise (16);

        std::vector<std::vector<float>> storage;
        std::vector<const float*> channels;

        for (const auto value : c.channelValues)
            storage.emplace_back (4, value);

        for (const auto& channel : storage)
            channels.push_back (channel.data());

        ring.push (channels.data(), (int) channels.size(), 4);
        EXPECT_EQ (mostRecent (ring, 4), std::vector<float> (4, c.expected)) << "first channel " << c.channelValues[0];
    }
}

TEST (AudioRingBuffer, InvalidPushesChangeNothing)
{
    AudioRingBuffer ring;
    const auto samples = ramp (1.0f, 4);
    const float* channels[] = { samples.data(), nullptr };

    // Not yet initialised: no slots to write to.
    ring.push (channels, 1, 4);
    EXPECT_EQ (ring.getWriteIndex(), 0u);

    ring.initialise (8);
    ring.push (nullptr, 1, 4);
    ring.push (channels, 0, 4);
    ring.push (channels, -1, 4);
    ring.push (channels, 1, 0);
    ring.push (channels, 1, -4);
    ring.push (channels, 2, 4); // the second channel is missing

    EXPECT_EQ (ring.getWriteIndex(), 0u);
    EXPECT_TRUE (mostRecent (ring, 8).empty());
}

TEST (AudioRingBuffer, ResetHidesOldSamplesFromReaders)
{
    for (const bool clearData : { false, true })
    {
        SCOPED_TRACE (clearData);
        AudioRingBuffer ring;
        ring.initialise (8);
        pushMono (ring, ramp (1.0f, 6));

        ring.reset (clearData);
        EXPECT_EQ (ring.getWriteIndex(), 0u);
        EXPECT_EQ (ring.getAvailable(), 0u);
        EXPECT_TRUE (mostRecent (ring, 8).empty());

        pushMono (ring, ramp (20.0f, 2));
        EXPECT_EQ (mostRecent (ring, 8), ramp (20.0f, 2));
    }
}

TEST (AudioRingBuffer, ReadingZeroSamplesLeavesTheDestinationEmpty)
{
    AudioRingBuffer ring;
    ring.initialise (8);
    pushMono (ring, ramp (1.0f, 4));

    EXPECT_TRUE (mostRecent (ring, 0).empty());
    EXPECT_EQ (ring.getAvailable(), 4u); // reading never consumes
}

TEST (AudioRingBuffer, PopConsumesTheOldestSamples)
{
    AudioRingBuffer ring;
    ring.initialise (8);
    pushMono (ring, ramp (1.0f, 10));

    std::vector<float> out (5, 0.0f);
    EXPECT_EQ (ring.pop (nullptr, 5), 0u);
    EXPECT_EQ (ring.pop (out.data(), 0), 0u);

    ASSERT_EQ (ring.pop (out.data(), 5), 5u);
    EXPECT_EQ (out, ramp (3.0f, 5));
    EXPECT_EQ (ring.getAvailable(), 3u);

    ASSERT_EQ (ring.pop (out.data(), 5), 3u);
    EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 3), ramp (8.0f, 3));
    EXPECT_EQ (ring.getAvailable(), 0u);
}

TEST (AudioRingBuffer, PushOfA512SampleStereoBlockNeitherAllocatesNorLocks)
{
    AudioRingBuffer ring;
    ring.initialise (1024);
    const std::vector<float> left (512, 0.5f), right (512, -0.25f);
    const float* channels[] = { left.data(), right.data() };

    ostrel::test::RealtimeCheck check;

    for (int i = 0; i < 8; ++i)
        ring.push (channels, 2, 512);

    EXPECT_EQ (check.allocations(), 0);
    EXPECT_EQ (check.locks(), 0);
}

TEST (AudioRingBuffer, ReaderOnAnotherThreadAlwaysSeesTheNewestSamplesInOrder)
{
    // The writer pushes a ramp (exact in float up to 2^24) while a reader copies the newest samples.
    // Each copy must be a run of consecutive values that the writer had already published. Reading
    // nearly the whole ring makes the writer overwrite samples mid-copy all the time: those must be
    // left out of the copy, never returned mixed with newer ones.
    constexpr int blockSize = 64;
    constexpr int totalBlocks = 100'000;
    constexpr size_t readSize = 1000;

    AudioRingBuffer ring;
    ring.initialise (1 << 10);
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        std::vector<float> block (blockSize);
        const float* channels[] = { block.data() };

        for (int b = 0; b < totalBlocks; ++b)
        {
            std::iota (block.begin(), block.end(), (float) (b * blockSize + 1));
            ring.push (channels, 1, blockSize);
        }

        done.store (true);
    });

    std::vector<float> dest;
    int judged = 0;
    juce::String failure;

    while ((! done.load() || judged == 0) && failure.isEmpty())
    {
        const auto before = ring.getWriteIndex();
        ring.readMostRecent (dest, readSize);
        const auto after = ring.getWriteIndex();

        if (dest.empty())
            continue;

        ++judged;

        for (size_t i = 1; i < dest.size() && failure.isEmpty(); ++i)
            if (dest[i] != dest[i - 1] + 1.0f)
                failure << "copy " << judged << " breaks the ramp at " << (int) i;

        // The newest value is at least as new as the counter before the copy, and was published.
        if (dest.back() < (float) before || dest.back() > (float) after)
            failure << "copy " << judged << " ends at " << dest.back() << ", outside " << (int) before << " ... " << (int) after;
    }

    writer.join();
    EXPECT_TRUE (failure.isEmpty()) << failure;
    EXPECT_GT (judged, 0);
}
