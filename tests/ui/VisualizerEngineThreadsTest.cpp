// The visualizer engine against a real writer on another thread: what the window takes while the
// audio side pushes, and while it rebuilds the ring.

#include <gtest/gtest.h>

#include "ui/VisualizerRamps.h"

#include <atomic>
#include <thread>

using ostrel::VisualizerEngine;
using ostrel::audio::AudioRingBuffer;
using namespace ostrel::test;

TEST (VisualizerEngine, AWriterOnAnotherThreadYieldsAnUnbrokenHistory)
{
    // The audio thread pushes a ramp while the message side ingests as fast as it can. Every sample
    // must arrive exactly once, in order: a sample taken twice or skipped breaks the ramp. Less is
    // written than the ring or the history holds, so nothing may be dropped. A few rounds, since a
    // race shows only when a push lands inside the reader's few steps.
    constexpr int total = 250'000;

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE (round);
        AudioRingBuffer ring;
        ring.initialise (1 << 18);
        ring.setSampleRate (48000.0);
        VisualizerEngine engine;
        engine.setRingBuffer (&ring);
        std::atomic<bool> done { false };

        std::thread writer ([&] {
            // Tiny blocks, back to back: new samples land between any two steps of the reader.
            for (int written = 0; written < total;)
            {
                const auto count = juce::jmin (1 + written % 3, total - written);
                pushRamp (ring, (float) (written + 1), count);
                written += count;
            }

            done.store (true);
        });

        while (! done.load())
            engine.ingestSnapshot (snapshotAt (48000.0));

        writer.join();
        engine.ingestSnapshot (snapshotAt (48000.0));

        const auto values = history (engine);
        ASSERT_EQ (values.size(), (size_t) total);
        EXPECT_EQ (values.front(), 1.0f);
        ASSERT_EQ (firstBreak (values), -1);
    }
}

TEST (VisualizerEngine, ReadsSafelyWhileTheRingIsRebuilt)
{
    // A rebuild on the audio side (a new rate: other slots; a new block size: the same slots) while
    // the window copies from the ring. Under AddressSanitizer a copy from freed slots fails here.
    AudioRingBuffer ring;
    ring.initialise (1 << 14);
    VisualizerEngine engine;
    engine.setRingBuffer (&ring);
    std::atomic<bool> done { false };

    std::thread audio ([&] {
        const size_t sizes[] = { 1 << 14, 1 << 14, 1 << 15, 3000, 1 << 16 };

        for (int rebuild = 0; rebuild < 300; ++rebuild)
        {
            ring.initialise (sizes[rebuild % 5]);

            for (int block = 0; block < 20; ++block)
                pushRamp (ring, 1.0f, 1024);
        }

        done.store (true);
    });

    while (! done.load())
    {
        engine.ingestSnapshot (snapshotAt (48000.0));
        const auto values = engine.getLatestTimeDomainBlock (1024).ring3;

        for (const auto v : values)
            ASSERT_TRUE (v >= 1.0f && v <= 1024.0f);
    }

    audio.join();
}
