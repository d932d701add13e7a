// The message side's copy of the recent audio: what it takes from the history ring, and when.

#include <gtest/gtest.h>

#include "ui/VisualizerRamps.h"

using ostrel::VisualizerEngine;
using ostrel::audio::AudioRingBuffer;
using namespace ostrel::test;

TEST (VisualizerEngine, WithoutARingItStaysEmpty)
{
    VisualizerEngine engine;
    engine.ingestSnapshot (snapshotAt (48000.0));
    engine.setRingBuffer (nullptr);
    engine.ingestSnapshot (snapshotAt (48000.0));

    const auto block = engine.getLatestTimeDomainBlock (1024);
    EXPECT_TRUE (block.ring1.empty() && block.ring2.empty() && block.ring3.empty());
    EXPECT_EQ (block.sampleRate, 48000.0);
    EXPECT_EQ (block.sampleCounter, 0u);
}

TEST (VisualizerEngine, TakesWhatTheRingHeldAndThenOnlyWhatIsNew)
{
    AudioRingBuffer ring;
    ring.initialise (1 << 12);
    ring.setSampleRate (48000.0);
    pushRamp (ring, 1.0f, 300);

    VisualizerEngine engine;
    engine.setRingBuffer (&ring);
    engine.ingestSnapshot (snapshotAt (48000.0));

    auto block = engine.getLatestTimeDomainBlock (1024);
    ASSERT_EQ (block.ring3.size(), 300u);
    EXPECT_EQ (block.ring1, block.ring3);
    EXPECT_EQ (block.ring2, block.ring3);
    EXPECT_EQ (block.sampleCounter, 300u);

    pushRamp (ring, 301.0f, 200);
    engine.ingestSnapshot (snapshotAt (48000.0));
    engine.ingestSnapshot (snapshotAt (48000.0)); // nothing new: nothing taken twice

    block = engine.getLatestTimeDomainBlock (1024);
    ASSERT_EQ (block.ring3.size(), 500u);
    EXPECT_EQ (firstBreak (block.ring3), -1);
    EXPECT_EQ (block.ring3.back(), 500.0f);
    EXPECT_EQ (engine.getLatestTimeDomainBlock (10).ring3.front(), 491.0f);
}

TEST (VisualizerEngine, NoticesEveryResetByItsCount)
{
    // After a reset the ring counts from 0 again. Here more samples follow the reset than had been
    // taken before it, so the write index alone would look like an ordinary advance.
    AudioRingBuffer ring;
    ring.initialise (1 << 12);
    VisualizerEngine engine;
    engine.setRingBuffer (&ring);

    pushRamp (ring, 1.0f, 1000);
    engine.ingestSnapshot (snapshotAt (48000.0));

    ring.reset (false);
    pushRamp (ring, 5001.0f, 2500);
    engine.ingestSnapshot (snapshotAt (48000.0));

    const auto values = history (engine);
    ASSERT_EQ (values.size(), 3500u);
    EXPECT_EQ (firstBreak (values), 1000);
    EXPECT_EQ (values[999], 1000.0f);
    EXPECT_EQ (values[1000], 5001.0f);
    EXPECT_EQ (firstBreak (std::vector<float> (values.begin() + 1000, values.end())), -1);
    EXPECT_EQ (values.back(), 7500.0f);
}

TEST (VisualizerEngine, KeepsSixSecondsAndStartsAfreshAtANewRate)
{
    AudioRingBuffer ring;
    ring.initialise (1 << 20);
    ring.setSampleRate (48000.0);
    VisualizerEngine engine;
    engine.setRingBuffer (&ring);

    // Ten seconds arrive between two snapshots: only the newest six are kept.
    pushRamp (ring, 1.0f, 480'000);
    engine.ingestSnapshot (snapshotAt (48000.0));
    auto values = history (engine);
    ASSERT_EQ (values.size(), 288'000u);
    EXPECT_EQ (values.front(), 192'001.0f);
    EXPECT_EQ (values.back(), 480'000.0f);
    EXPECT_EQ (firstBreak (values), -1);

    // A snapshot at 96 kHz makes room for twelve seconds' worth and drops the 48 kHz history.
    pushRamp (ring, 1.0f, 100);
    engine.ingestSnapshot (snapshotAt (96000.0));
    values = history (engine);
    ASSERT_EQ (values.size(), 100u);
    EXPECT_EQ (values.front(), 1.0f);
    EXPECT_EQ (VisualizerEngine::historyCapacityFor (96000.0), 576'000u);
    EXPECT_EQ (engine.getLatestTimeDomainBlock (1).sampleRate, 96000.0);
}
