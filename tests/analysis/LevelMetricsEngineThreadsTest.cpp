#include <gtest/gtest.h>

#include "RealtimeCheck.h"
#include "analysis/LevelMetricsEngine.h"
#include "support/CapturedLog.h"
#include "utils/DebugLog.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>

using ostrel::DebugLog;
using ostrel::LevelMetricsEngine;
using ostrel::test::CapturedLog;

namespace
{
constexpr double pi = 3.14159265358979323846;
const LevelMetricsEngine::Parameters processorParameters {}; // the processor keeps the defaults, with its own rate

using Signal = std::function<float (int channel, int index)>;

/** Pushes count samples of signal in blocks of blockSize, taking a frame after each block when asked. */
int push (LevelMetricsEngine& engine, const Signal& signal, int count, int blockSize = 480, int numChannels = 2,
          bool takeFrames = false)
{
    juce::AudioBuffer<float> block (numChannels, blockSize);
    int frames = 0;

    for (int start = 0; start < count; start += blockSize)
    {
        const auto n = std::min (blockSize, count - start);
        block.setSize (numChannels, n, false, false, true);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, signal (c, start + i));

        engine.pushBlock (block);

        if (takeFrames && engine.processNextFrame())
            ++frames;
    }

    return frames;
}

int drainFrames (LevelMetricsEngine& engine)
{
    int frames = 0;

    while (engine.processNextFrame())
        ++frames;

    return frames;
}

const Signal silence = [] (int, int) { return 0.0f; };
} // namespace

TEST (LevelMetricsEngine, OneFramePerHopOfPushedSamples)
{
    struct Case
    {
        double sampleRate;
        int pushed;
        int blockSize;
        int expectedFrames;
    };

    const Case cases[] = {
        { 48000.0, 2399, 512, 0 },
        { 48000.0, 2400, 512, 1 },
        { 48000.0, 2400, 1, 1 },
        { 48000.0, 3 * 2400 + 100, 4096, 3 }, // a backlog yields one frame per call
        { 44100.0, 2204, 256, 0 },
        { 44100.0, 2205, 256, 1 },
        { 96000.0, 4799, 1024, 0 },
        { 96000.0, 9600, 1024, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.pushed << " samples in blocks of " << c.blockSize);
        LevelMetricsEngine engine;
        engine.prepare (c.sampleRate, c.blockSize, 2, processorParameters);

        push (engine, silence, c.pushed, c.blockSize);
        EXPECT_EQ (drainFrames (engine), c.expectedFrames);
        EXPECT_EQ (engine.getHistorySnapshot().size(), c.expectedFrames);
    }
}

TEST (LevelMetricsEngine, FrameValuesOfTheNewestWindow)
{
    struct Case
    {
        const char* name;
        Signal signal;
        float rms, peak, rmsDb, crest;
    };

    const auto square = [] (float amplitude) -> Signal {
        return [amplitude] (int, int i) { return (i / 50) % 2 == 0 ? amplitude : -amplitude; };
    };

    const Case cases[] = {
        { "full-scale square", square (1.0f), 1.0f, 1.0f, 0.0f, 1.0f },
        { "half-scale square", square (0.5f), 0.5f, 0.5f, -6.0206f, 1.0f },
        { "silence", silence, 0.0f, 0.0f, -100.0f, 0.0f },
        { "channels cancelling in the mix", [] (int c, int) { return c == 0 ? 0.8f : -0.8f; }, 0.0f, 0.0f, -100.0f, 0.0f },
        { "sine, 1 kHz at 48 kHz", [] (int, int i) { return (float) std::sin (2.0 * pi * 1000.0 * i / 48000.0); },
          0.70711f, 1.0f, -3.0103f, 1.41421f },
        { "one channel loud, one silent", [] (int c, int i) { return c == 0 ? ((i / 50) % 2 == 0 ? 1.0f : -1.0f) : 0.0f; },
          0.5f, 0.5f, -6.0206f, 1.0f },
        { "constant far below the floor", [] (int, int) { return 1.0e-7f; }, 1.0e-7f, 1.0e-7f, -100.0f, 1.0f },
        { "non-finite samples stored as silence", [] (int c, int i) {
             return c == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 2 == 0 ? std::numeric_limits<float>::infinity() : 0.0f);
         },
          0.0f, 0.0f, -100.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LevelMetricsEngine engine;
        engine.prepare (48000.0, 480, 2, processorParameters);

        // A second of loud noise first: the frame must only see the newest 400 ms.
        push (
            engine, [] (int, int i) { return (i * 7919 % 1000) / 500.0f - 1.0f; }, 48000);
        drainFrames (engine);
        push (engine, c.signal, 19200);

        ASSERT_TRUE (engine.processNextFrame());
        const auto frame = engine.getLatestMetrics();
        EXPECT_EQ (frame.reserved, 0.0f);
        EXPECT_NEAR (frame.rms, c.rms, 1.0e-4f * std::max (1.0f, c.rms) + 1.0e-9f);
        EXPECT_NEAR (frame.peak, c.peak, 1.0e-4f);
        EXPECT_NEAR (frame.rmsDb, c.rmsDb, 1.0e-3f);
        EXPECT_NEAR (frame.crest, c.crest, 1.0e-3f);
        EXPECT_EQ (engine.getHistorySnapshot().getLast().rms, frame.rms);
    }
}

TEST (LevelMetricsEngine, HistoryKeepsTheNewest601Frames)
{
    LevelMetricsEngine engine;
    engine.prepare (48000.0, 480, 2, processorParameters);

    // 700 hops with a frame after each; the level rises by hop so the order can be checked.
    const auto frames = push (
        engine, [] (int, int i) { return (float) (i / 2400 + 1) / 1000.0f; }, 700 * 2400, 2400, 2, true);
    EXPECT_EQ (frames, 700);

    const auto history = engine.getHistorySnapshot();
    ASSERT_EQ (history.size(), 601);
    EXPECT_NEAR (history.getFirst().peak, 0.1f, 1.0e-6f); // frame 100 of 700, counting from 1
    EXPECT_NEAR (history.getLast().peak, 0.7f, 1.0e-6f);

    for (int i = 1; i < history.size(); ++i)
        ASSERT_GT (history[i].peak, history[i - 1].peak);
}

TEST (LevelMetricsEngine, ResetStartsAfreshAtTheOwnersNextCall)
{
    LevelMetricsEngine engine;
    engine.prepare (48000.0, 480, 2, processorParameters);
    const Signal loud = [] (int, int) { return 0.9f; };

    push (engine, loud, 48000);
    ASSERT_TRUE (engine.processNextFrame());

    engine.reset();
    EXPECT_EQ (engine.getHistorySnapshot().size(), 0);
    EXPECT_EQ (engine.getLatestMetrics().rms, 0.0f);
    EXPECT_FALSE (engine.processNextFrame()); // the loud samples and their backlog are gone

    push (
        engine, [] (int, int) { return 0.25f; }, 2400);
    ASSERT_TRUE (engine.processNextFrame());
    EXPECT_FLOAT_EQ (engine.getLatestMetrics().peak, 0.25f); // only post-reset samples in the window
    EXPECT_FALSE (engine.processNextFrame());
    EXPECT_EQ (engine.getHistorySnapshot().size(), 1);
}

TEST (LevelMetricsEngine, PrepareFallsBackFromUnusableParameters)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        double sampleRate;
        LevelMetricsEngine::Parameters parameters;
        int expectedHop;
        int expectedHistory;
    };

    const Case cases[] = {
        { "rate from the parameters", 0.0, { 8000.0f, 0.4f, 1.0f, 20.0f }, 400, 21 },
        { "default rate", -1.0, { nan, 0.4f, 1.0f, 20.0f }, 2205, 21 },
        { "infinite rate", std::numeric_limits<double>::infinity(), { 8000.0f, 0.4f, 1.0f, 10.0f }, 800, 11 },
        { "rate beyond float range", 1.0e300, { 8000.0f, 0.4f, 1.0f, 10.0f }, 800, 11 },
        { "all parameters NaN", 8000.0, { nan, nan, nan, nan }, 8000, 1 },
        { "zero frame rate", 8000.0, { 0.0f, 0.4f, 30.0f, 0.0f }, 8000, 1 },
        { "frame rate above the sample rate", 8000.0, { 0.0f, 0.4f, 0.0f, inf }, 1, 1 },
        { "negative and infinite lengths", 8000.0, { 0.0f, -3.0f, inf, 20.0f }, 400, 72'001 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LevelMetricsEngine engine;
        engine.prepare (c.sampleRate, 64, 1, c.parameters);

        push (
            engine, [] (int, int) { return 0.5f; }, c.expectedHop - 1, 64, 1);
        EXPECT_FALSE (engine.processNextFrame());
        push (
            engine, [] (int, int) { return 0.5f; }, 1, 64, 1);
        ASSERT_TRUE (engine.processNextFrame());
        EXPECT_FLOAT_EQ (engine.getLatestMetrics().rms, 0.5f);

        if (c.expectedHistory <= 25)
        {
            push (
                engine, [] (int, int) { return 0.5f; }, 30 * c.expectedHop, c.expectedHop, 1, true);
            EXPECT_EQ (engine.getHistorySnapshot().size(), c.expectedHistory);
        }
    }
}

TEST (LevelMetricsEngine, InvalidBlocksAreLoggedOncePerProcess)
{
    CapturedLog log;

    LevelMetricsEngine unprepared;
    LevelMetricsEngine prepared;
    prepared.prepare (48000.0, 512, 2, processorParameters);

    const juce::AudioBuffer<float> noChannels (0, 512), noSamples (2, 0);

    for (int i = 0; i < 5; ++i)
    {
        unprepared.pushBlock (noSamples);
        prepared.pushBlock (noChannels);
        prepared.pushBlock (noSamples);
    }

    const juce::StringArray expected { "Constructed", "Constructed", "pushBlock invalid input" };
    EXPECT_EQ (log.drain ("LevelMetricsEngine"), expected);

    prepared.pushBlock (noSamples);
    EXPECT_FALSE (log.drain ("LevelMetricsEngine").contains ("pushBlock invalid input"));
}

TEST (LevelMetricsEngine, LeavesItsBreadcrumbs)
{
    CapturedLog log;
    {
        LevelMetricsEngine engine;
        engine.prepare (48000.0, 2400, 2, processorParameters);
        push (engine, silence, 2400, 2400);
        ASSERT_TRUE (engine.processNextFrame());
    }

    const juce::StringArray expected {
        "site=LVL_CTOR_START detail=LevelMetricsEngine ctor",
        "site=LVL_CTOR_END detail=LevelMetricsEngine ctor end",
        "site=LVL_ENQUEUE_START detail=pushBlock",
        "site=LVL_FIFO_WRITE detail=writing mono samples",
        "site=LVL_PROCESS_START detail=processNextFrame",
        "site=LVL_HISTORY_WRITE detail=writing history",
        "site=LVL_DTOR_START detail=LevelMetricsEngine dtor",
    };

    EXPECT_EQ (log.drain ("CRASH"), expected);
}

TEST (LevelMetricsEngine, PushBlockNeitherAllocatesNorLocks)
{
    CapturedLog log; // so the breadcrumbs really go into the ring
    LevelMetricsEngine engine;
    engine.prepare (48000.0, 512, 2, processorParameters);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    block.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    engine.reset(); // honoured inside the checked calls

    ostrel::test::RealtimeCheck check;

    for (int i = 0; i < 50; ++i)
        engine.pushBlock (block);

    EXPECT_EQ (check.allocations(), 0);
    EXPECT_EQ (check.locks(), 0);
}

TEST (LevelMetricsEngine, ResetsAndReadsFromAnotherThreadWhileTheOwnerRuns)
{
    // The owner pushes a constant and takes frames while another thread resets and reads. Every frame
    // must come whole from that constant, and the history must stay within its bound.
    LevelMetricsEngine engine;
    LevelMetricsEngine::Parameters p;
    p.historySeconds = 1.0f;
    engine.prepare (8000.0, 64, 2, p);

    std::atomic<bool> done { false };

    std::thread owner ([&] {
        push (
            engine, [] (int, int) { return 0.5f; }, 2'000'000, 64, 2, true);
        done.store (true);
    });

    int reads = 0;
    int largestHistory = 0;
    float wrongRms = 0.5f;

    while (! done.load())
    {
        const auto history = engine.getHistorySnapshot();
        largestHistory = std::max (largestHistory, history.size());

        for (const auto& frame : history)
            if (frame.rms != 0.5f)
                wrongRms = frame.rms;

        if (++reads % 8 == 0)
            engine.reset();

        std::this_thread::yield();
    }

    owner.join();
    EXPECT_GT (reads, 8);
    EXPECT_LE (largestHistory, 21);
    EXPECT_EQ (wrongRms, 0.5f);
}
