#include <gtest/gtest.h>

#include "core/OstrelState.h"

#include <thread>

using namespace ostrel;

namespace
{
UiSnapshot snapshotNumbered (std::uint64_t n)
{
    UiSnapshot s;
    s.sequence = n;
    s.writePosition = n * 3;
    s.blockStartSample = n * 3;
    s.blockSize = (std::int64_t) n;
    s.readouts.momentaryLufs = (float) n;
    return s;
}

bool isWhole (const UiSnapshot& s)
{
    const auto n = s.sequence;
    return s.writePosition == n * 3 && s.blockStartSample == n * 3 && s.blockSize == (std::int64_t) n
           && s.readouts.momentaryLufs == (float) n;
}
} // namespace

TEST (MeterReadouts, CrestFactorIsPeakOverShortTermAndZeroInSilence)
{
    const std::array<std::array<float, 3>, 4> cases { {
        { -1.0f, -15.0f, 14.0f },    // the rail's worked example
        { -20.0f, -17.0f, -3.0f },   // unclamped: louder than the peak reads negative
        { -27.1f, -120.691f, 0.0f }, // silence after a programme: no crest
        { -100.0f, -120.0f, 0.0f },
    } };

    for (const auto& [truePeak, shortTerm, crest] : cases)
    {
        MeterReadouts r;
        r.truePeakDb = truePeak;
        r.shortTermLufs = shortTerm;
        EXPECT_FLOAT_EQ (crestFactorDb (r), crest) << truePeak << " " << shortTerm;
    }
}

TEST (MeterReadouts, TheValueForNoReadingYetShowsAsNothing)
{
    EXPECT_TRUE (std::isnan (readingOrNaN (noReadingDb)));
    EXPECT_EQ (readingOrNaN (-70.01f), -70.01f);
    EXPECT_EQ (readingOrNaN (-120.0f), -120.0f);

    // The crest needs both readings it derives from; silence has a crest of 0.
    MeterReadouts r;
    r.truePeakDb = -1.0f;
    r.shortTermLufs = noReadingDb;
    EXPECT_TRUE (std::isnan (crestFactorOrNaN (r)));
    r.shortTermLufs = -15.0f;
    EXPECT_FLOAT_EQ (crestFactorOrNaN (r), 14.0f);
    r.truePeakDb = noReadingDb;
    EXPECT_TRUE (std::isnan (crestFactorOrNaN (r)));
    r.truePeakDb = -100.0f;
    r.shortTermLufs = -120.7f;
    EXPECT_FLOAT_EQ (crestFactorOrNaN (r), 0.0f);
}

TEST (SnapshotRing, RoundsCapacityUpToPowerOfTwo)
{
    const std::pair<int, int> cases[] = { { 2000, 2048 }, { 2048, 2048 }, { 1, 1 }, { 3, 4 }, { 0, 1 } };

    for (const auto& [requested, expected] : cases)
        EXPECT_EQ (SnapshotRing (requested).getCapacity(), expected) << "requested " << requested;
}

TEST (SnapshotRing, EmptyPopLeavesDestinationUnchanged)
{
    SnapshotRing ring (8);
    auto dest = snapshotNumbered (42);
    EXPECT_FALSE (ring.pop (dest));
    EXPECT_EQ (dest.sequence, 42u);
}

TEST (SnapshotRing, PopsInOrderAndSkipsToOldestIntactSlotWhenLapped)
{
    SnapshotRing ring (8);
    UiSnapshot out;

    for (std::uint64_t n = 1; n <= 3; ++n)
        ring.push (snapshotNumbered (n));

    for (std::uint64_t n = 1; n <= 3; ++n)
    {
        ASSERT_TRUE (ring.pop (out));
        EXPECT_EQ (out.sequence, n);
    }

    // 20 pushes into 8 slots: the reader resumes at the oldest of the newest 7 (the eighth slot is
    // the one a producer would be writing next).
    for (std::uint64_t n = 4; n <= 23; ++n)
        ring.push (snapshotNumbered (n));

    std::vector<std::uint64_t> seen;
    while (ring.pop (out))
        seen.push_back (out.sequence);

    EXPECT_EQ (seen, (std::vector<std::uint64_t> { 17u, 18u, 19u, 20u, 21u, 22u, 23u }));
}

TEST (SnapshotRing, ConsumerNeverSeesTornOrOutOfOrderSnapshots)
{
    // A small ring and a slow consumer make the producer lap it constantly.
    SnapshotRing ring (16);
    constexpr std::uint64_t total = 200000;
    std::atomic<bool> done { false };

    std::thread producer ([&] {
        for (std::uint64_t n = 1; n <= total; ++n)
            ring.push (snapshotNumbered (n));
        done = true;
    });

    std::uint64_t last = 0, popped = 0, torn = 0;
    UiSnapshot out;

    for (;;)
    {
        const bool finished = done.load();

        if (! ring.pop (out))
        {
            if (finished)
                break;

            continue;
        }

        ++popped;
        torn += isWhole (out) ? 0u : 1u;
        EXPECT_GT (out.sequence, last);
        last = out.sequence;
    }

    producer.join();
    EXPECT_EQ (torn, 0u);
    EXPECT_GT (popped, 0u);
    EXPECT_EQ (last, total);
}

//==============================================================================
namespace
{
/** Every field derived from one number, so a torn copy shows. */
struct Stamp
{
    std::uint64_t version = 0;
    double seconds = 0.0;
    std::int64_t samples = 0;
    double beats = 0.0;
    bool even = true;
};

Stamp stampNumbered (std::uint64_t version, std::uint64_t n)
{
    return { version, (double) n, (std::int64_t) n * 10, (double) n * 100.0, n % 2 == 0 };
}

bool isWhole (const Stamp& s)
{
    const auto n = (std::uint64_t) s.seconds;
    return s.samples == (std::int64_t) n * 10 && s.beats == (double) n * 100.0 && s.even == (n % 2 == 0);
}
} // namespace

TEST (TwoSlotExchange, ReadsTheNewestPublicationAndCountsVersions)
{
    TwoSlotExchange<Stamp> exchange;
    EXPECT_EQ (exchange.read().version, 0u);
    EXPECT_EQ (exchange.nextVersion(), 1u);

    for (std::uint64_t n = 1; n <= 3; ++n)
        exchange.publish (stampNumbered (exchange.nextVersion(), n * 7));

    const auto newest = exchange.read();
    EXPECT_EQ (newest.version, 3u);
    EXPECT_EQ (newest.seconds, 21.0);
    EXPECT_EQ (exchange.nextVersion(), 4u);
}

TEST (TwoSlotExchange, ReadsAreNeverTornWhileTheWriterPublishes)
{
    TwoSlotExchange<Stamp> exchange;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (std::uint64_t n = 1; n <= 200000; ++n)
            exchange.publish (stampNumbered (exchange.nextVersion(), n));

        done = true;
    });

    int torn = 0;
    std::uint64_t lastVersion = 0;
    int backwards = 0;

    while (! done)
    {
        const auto s = exchange.read();
        torn += isWhole (s) ? 0 : 1;
        backwards += s.version < lastVersion ? 1 : 0;
        lastVersion = s.version;
    }

    writer.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (exchange.read().version, 200000u);
}

TEST (EnvelopeFifo, HoldsCapacityMinusOneAndDropsWhenFull)
{
    EnvelopeFifo fifo (2048);
    EXPECT_EQ (fifo.getCapacity(), 2048);

    for (int i = 0; i < 2047; ++i)
    {
        EnvelopePoint p;
        p.numSamples = i;
        ASSERT_TRUE (fifo.push (p));
    }

    EXPECT_FALSE (fifo.push (EnvelopePoint {}));

    EnvelopePoint out;
    ASSERT_EQ (fifo.pop (&out, 1), 1);
    EXPECT_EQ (out.numSamples, 0);
    EXPECT_TRUE (fifo.push (EnvelopePoint {}));
}

TEST (EnvelopeFifo, PopReturnsWhatIsQueuedOldestFirstAcrossTheWrap)
{
    WaveColourFifo fifo (4);
    WaveColourSample out[10];

    // Move the read position so that the next pushes wrap around the end of the storage.
    for (int i = 0; i < 3; ++i)
        fifo.push (WaveColourSample {});
    ASSERT_EQ (fifo.pop (out, 10), 3);

    for (int i = 1; i <= 3; ++i)
    {
        WaveColourSample s;
        s.numSamples = i;
        fifo.push (s);
    }

    ASSERT_EQ (fifo.pop (out, 10), 3);
    EXPECT_EQ (out[0].numSamples, 1);
    EXPECT_EQ (out[1].numSamples, 2);
    EXPECT_EQ (out[2].numSamples, 3);
    EXPECT_EQ (fifo.pop (nullptr, 10), 0);
    EXPECT_EQ (fifo.pop (out, 0), 0);
}

TEST (EnvelopeFifo, TwoThreadsLoseNothingButWhatAFullFifoDrops)
{
    EnvelopeFifo fifo (64);
    constexpr int total = 200000;
    std::atomic<int> dropped { 0 };

    std::thread producer ([&] {
        for (int i = 1; i <= total; ++i)
        {
            EnvelopePoint p;
            p.numSamples = i;
            p.peakLeft = (float) i;
            dropped += fifo.push (p) ? 0 : 1;
        }
    });

    int received = 0, last = 0;
    bool ordered = true, whole = true;
    EnvelopePoint buffer[16];

    while (last < total && received + dropped < total)
    {
        const auto n = fifo.pop (buffer, 16);

        for (int i = 0; i < n; ++i)
        {
            ordered = ordered && buffer[i].numSamples > last;
            whole = whole && buffer[i].peakLeft == (float) buffer[i].numSamples;
            last = buffer[i].numSamples;
        }

        received += n;
    }

    producer.join();
    received += fifo.pop (buffer, 16);
    EXPECT_TRUE (ordered);
    EXPECT_TRUE (whole);
    EXPECT_EQ (received + dropped, total);
}

//==============================================================================
TEST (StereoTapBuffer, StrideTwoStoresEveryOtherPair)
{
    StereoTapBuffer tap;
    std::vector<float> left (512), right (512);

    for (int i = 0; i < 512; ++i)
    {
        left[(size_t) i] = (float) i;
        right[(size_t) i] = (float) -i;
    }

    tap.pushFromAudioThread (left.data(), right.data(), 512, 2);
    EXPECT_EQ (tap.getWriteIndex(), 256);

    std::vector<StereoTapBuffer::Sample> out (256);
    ASSERT_EQ (tap.copyLatestForUI (out.data(), 256), 256);

    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ (out[(size_t) i].left, (float) (2 * i));
        EXPECT_EQ (out[(size_t) i].right, (float) (-2 * i));
    }
}

TEST (StereoTapBuffer, CopiesNewestOldestFirstAcrossTheWrap)
{
    StereoTapBuffer tap;
    std::vector<float> values (StereoTapBuffer::capacity + 5);

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i;

    // capacity + 5 samples: the write index wraps to 5 and slot k holds the last value written there.
    tap.pushFromAudioThread (values.data(), values.data(), (int) values.size(), 1);
    ASSERT_EQ (tap.getWriteIndex(), 5);

    StereoTapBuffer::Sample out[8];
    ASSERT_EQ (tap.copyLatestForUI (out, 8), 8);

    // The newest eight: values capacity - 3 to capacity + 4.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (out[i].left, (float) (StereoTapBuffer::capacity - 3 + i)) << "slot " << i;

    std::vector<StereoTapBuffer::Sample> all (100000);
    EXPECT_EQ (tap.copyLatestForUI (all.data(), 100000), StereoTapBuffer::capacity);
}

TEST (StereoTapBuffer, IgnoresInvalidArguments)
{
    StereoTapBuffer tap;
    float samples[4] {};
    tap.pushFromAudioThread (nullptr, samples, 4, 1);
    tap.pushFromAudioThread (samples, samples, 0, 1);
    tap.pushFromAudioThread (samples, samples, 4, 0);
    EXPECT_EQ (tap.getWriteIndex(), 0);

    StereoTapBuffer::Sample out[2];
    EXPECT_EQ (tap.copyLatestForUI (nullptr, 2), 0);
    EXPECT_EQ (tap.copyLatestForUI (out, -1), 0);
}

TEST (StereoTapBuffer, ReaderRacingTheProducerOnlySeesWholePairs)
{
    StereoTapBuffer tap;
    std::atomic<bool> done { false };

    std::thread producer ([&] {
        std::vector<float> left (256), right (256);

        for (int block = 0; block < 4000; ++block)
        {
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = (float) (block * 256 + (int) i);
                right[i] = -left[i];
            }

            tap.pushFromAudioThread (left.data(), right.data(), 256, 2);
        }

        done = true;
    });

    std::vector<StereoTapBuffer::Sample> out (1024);
    bool whole = true;

    while (! done)
    {
        const auto n = tap.copyLatestForUI (out.data(), (int) out.size());

        for (int i = 0; i < n; ++i)
            whole = whole && out[(size_t) i].right == -out[(size_t) i].left;
    }

    producer.join();
    EXPECT_TRUE (whole);
}
