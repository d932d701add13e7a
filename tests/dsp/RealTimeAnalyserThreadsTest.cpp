// The analysis thread against a real producer thread: refusals, resets, and keeping up in real time.

#include <gtest/gtest.h>

#include "dsp/RealTimeAnalyser.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

TEST (RealTimeAnalyser, RefusesBlocksLongerThanItsFifoEvenOffline)
{
    ostrel::RealTimeAnalyser analyser;
    analyser.prepare (8000.0, 512, 2);

    std::vector<float> silence (20000, 0.0f);
    const float* channels[] = { silence.data(), silence.data() };
    analyser.pushAudio (channels, 2, 20000, 120.0, true);
    EXPECT_EQ (analyser.getDroppedBlockCount(), 1u);

    analyser.pushAudio (channels, 2, 4000, 120.0, true);
    EXPECT_TRUE (analyser.waitUntilAnalysed (5000));
    EXPECT_EQ (analyser.getDroppedBlockCount(), 1u);
}

TEST (RealTimeAnalyser, VersionRestartsAfterResetAndReadingsReturnToInitialValues)
{
    ostrel::RealTimeAnalyser analyser;
    analyser.prepare (48000.0, 512, 2);

    std::vector<float> tone (4800);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin (0.1f * (float) i);
    const float* channels[] = { tone.data(), tone.data() };

    for (int block = 0; block < 5; ++block)
        analyser.pushAudio (channels, 2, 4800, 120.0);

    ASSERT_TRUE (analyser.waitUntilAnalysed (5000));
    const auto& snapshot = analyser.getSnapshot();
    EXPECT_GT (snapshot.version.load(), 0u);
    EXPECT_GT (snapshot.truePeakDb.load(), -10.0f);

    analyser.reset();
    ASSERT_TRUE (analyser.waitUntilAnalysed (5000));
    EXPECT_EQ (snapshot.version.load(), 0u);
    EXPECT_EQ (snapshot.truePeakDb.load(), -70.0f);
    EXPECT_EQ (snapshot.momentaryLufs.load(), -70.0f);
    EXPECT_EQ (snapshot.sideToMidDb.load(), -60.0f);
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer makes every pass an order of magnitude slower: there the test looks for races only.
// Elsewhere it runs alone (ctest runs tests named *InRealTime serially), as a real audio thread would.
constexpr bool analysisRunsAtFullSpeed = false;
#else
constexpr bool analysisRunsAtFullSpeed = true;
#endif

// 192 kHz brings 2048 frames every 10.7 ms: more than one pass per 16 ms, so the thread has to run passes
// back to back whenever a full one waits, or the two-second FIFO fills and blocks are dropped.
TEST (RealTimeAnalyser, KeepsUpWithA192kHzStreamInRealTime)
{
    constexpr double rate = 192000.0;
    constexpr int blockSize = 512;
    constexpr double seconds = 20.0;
    ostrel::RealTimeAnalyser analyser;
    analyser.prepare (rate, blockSize, 2);

    std::thread audio ([&] {
        std::vector<float> left (blockSize), right (blockSize);
        const float* channels[] = { left.data(), right.data() };
        const auto blockDuration = std::chrono::duration<double> (blockSize / rate);
        auto due = std::chrono::steady_clock::now();
        std::int64_t sample = 0;

        for (int block = 0; block < (int) (seconds * rate / blockSize); ++block)
        {
            for (int i = 0; i < blockSize; ++i, ++sample)
                left[(size_t) i] = right[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) sample / rate);

            analyser.pushAudio (channels, 2, blockSize, 120.0);
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockDuration);
            std::this_thread::sleep_until (due);
        }
    });

    audio.join();
    ASSERT_TRUE (analyser.waitUntilAnalysed (30000));

    if (analysisRunsAtFullSpeed)
    {
        EXPECT_EQ (analyser.getDroppedBlockCount(), 0u);
        EXPECT_NEAR (analyser.getSnapshot().truePeakDb.load(), -6.02f, 0.05f); // a dropped block would leave a step that rings
        EXPECT_NEAR (analyser.getSnapshot().integratedLufs.load(), -6.02f, 0.2f);
    }
}
