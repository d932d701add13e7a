// The spectrogram engine on its own thread, with a real producer, a real consumer and settings
// changed from a third thread while both run.

#include <gtest/gtest.h>

#include "analysis/SpectrogramEngine.h"
#include "support/LogFrequencyAxis.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using ostrel::SpectrogramColumnBuffer;
using ostrel::SpectrogramEngine;
using ostrel::SpectrogramQuality;

namespace
{
constexpr int rows = 1024;
constexpr int blockSize = 512;
constexpr double rate = 48000.0;
constexpr int catchUpTimeoutMs = 10000;

struct RunningEngine
{
    RunningEngine()
    {
        engine.setDbRange (-100.0f, -20.0f);
        engine.setSampleRate (rate);
        engine.start();
        engine.setActive (true);
    }

    /** Plays a 1 kHz sine block by block, letting the thread catch up after each block as real time would. */
    void playInStep (int blocks)
    {
        std::vector<float> block (blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            for (auto& s : block)
                s = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) phaseSample++ / rate);

            engine.pushSamples (block.data(), blockSize);
            ASSERT_TRUE (engine.waitUntilCaughtUp (catchUpTimeoutMs));
            drain();
        }
    }

    void drain()
    {
        while (buffer.popColumn (last.data(), rows))
            ++columns;
    }

    int peakRow() const { return ostrel::test::indexOfLargest (last); }

    SpectrogramColumnBuffer buffer { 512, rows };
    SpectrogramEngine engine { buffer, rows, SpectrogramEngine::makeParameters (SpectrogramEngine::Quality::medium) };
    std::vector<float> last = std::vector<float> ((size_t) rows);
    int columns = 0;
    std::int64_t phaseSample = 0;
};

const auto thousandHertzRow = ostrel::test::logFrequencyPosition (1000.0, rate) * (rows - 1);
} // namespace

TEST (SpectrogramEngineThreads, ResetsAndSettingsRacingTheRunningThreadLeaveItWorking)
{
    RunningEngine e;
    std::atomic<bool> playing { true };
    std::atomic<bool> changing { true };

    std::thread audio ([&] {
        std::vector<float> block (blockSize);
        std::int64_t sample = 0;

        while (playing.load())
        {
            for (auto& s : block)
                s = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double) sample++ / rate);

            e.engine.pushSamples (block.data(), blockSize);
            std::this_thread::yield();
        }
    });

    // What the processor's rebuilds, the HQ toggle, releaseResources and the view do, from another thread.
    std::thread host ([&] {
        for (int i = 0; i < 300; ++i)
        {
            // Resets and quality changes restart the frame, so they come seldom enough for frames to finish.
            if (i % 10 == 0)
                e.engine.reset();

            e.engine.setQuality ((i / 20) % 2 == 0 ? SpectrogramQuality::hq : SpectrogramQuality::standard);
            e.engine.setSampleRate (i % 2 == 0 ? 44100.0 : 96000.0);
            e.engine.setDbRange (-100.0f + (float) (i % 20), -20.0f);
            e.engine.setSmoothingAlpha (i % 4 == 0 ? 1.0f : 0.7f);
            e.engine.setActive (i % 5 != 0);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }

        changing = false;
    });

    // The view's side: every column is whole and in range. On a loaded machine the audio may not
    // fill a frame between two resets, so columns are also awaited a while after the last change.
    std::vector<float> column ((size_t) rows);
    int columnsSeen = 0;
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (catchUpTimeoutMs);

    while (changing.load() || (columnsSeen == 0 && std::chrono::steady_clock::now() < giveUpAt))
    {
        while (e.buffer.popColumn (column.data(), rows))
        {
            ++columnsSeen;

            for (const auto v : column)
                ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << v;
        }

        std::this_thread::yield();
    }

    host.join();
    playing = false;
    audio.join();
    EXPECT_GT (columnsSeen, 0);
    EXPECT_TRUE (e.engine.isThreadRunning());

    // Settled at 48 kHz standard quality, a clean 1 kHz sine lands on its row again.
    e.engine.setActive (true);
    e.engine.setSampleRate (rate);
    e.engine.setQuality (SpectrogramQuality::standard);
    e.engine.setSmoothingAlpha (0.7f);
    e.engine.setDbRange (-100.0f, -20.0f);
    e.engine.reset();
    ASSERT_TRUE (e.engine.waitUntilCaughtUp (catchUpTimeoutMs));
    e.drain();
    e.columns = 0;

    e.playInStep (100);
    EXPECT_EQ (e.engine.getQuality(), SpectrogramQuality::standard);
    EXPECT_EQ (e.engine.getMappedSampleRate(), rate);
    EXPECT_EQ (e.columns, (100 * blockSize - 4096) / 512 + 1);
    EXPECT_NEAR (e.peakRow(), thousandHertzRow, 2.0);
}

TEST (SpectrogramEngineThreads, HqToggledWhileInactiveThenReactivatedKeepsColumnsFlowing)
{
    RunningEngine e;
    e.playInStep (50);
    ASSERT_GT (e.columns, 0);

    // As when the host released the plug-in and the user switched to HQ meanwhile.
    e.engine.setActive (false);
    e.engine.setQuality (SpectrogramQuality::hq);
    ASSERT_TRUE (e.engine.waitUntilCaughtUp (catchUpTimeoutMs));
    EXPECT_EQ (e.engine.getQuality(), SpectrogramQuality::hq);
    EXPECT_TRUE (e.engine.isThreadRunning());

    e.engine.setActive (true);
    e.columns = 0;
    e.playInStep (100);
    EXPECT_EQ (e.columns, (100 * blockSize - 4096) / 256 + 1);
    EXPECT_NEAR (e.peakRow(), thousandHertzRow, 2.0);
}
