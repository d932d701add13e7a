// The analysis thread against a real producer thread: refusals, resets, and keeping up in real time.

#include <gtest/gtest.h>

#include "dsp/RealTimeAnalyser.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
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

TEST (RealTimeAnalyser, ARestartClearsTheProgrammeWhileTheLiveReadingsGoOn)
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
    auto snapshot = analyser.getSnapshot();
    const auto passes = snapshot.version;
    EXPECT_GT (passes, 0u);
    EXPECT_GT (snapshot.readouts.integratedLufs, -10.0f);
    EXPECT_GT (snapshot.readouts.maxTruePeakDb, -10.0f);

    // Asked for with nothing more to come (a host that stopped): carried out at once.
    analyser.restartProgramme();
    ASSERT_TRUE (analyser.waitUntilAnalysed (5000));
    snapshot = analyser.getSnapshot();
    EXPECT_EQ (snapshot.version, passes);
    EXPECT_EQ (snapshot.readouts.integratedLufs, ostrel::noReadingDb);
    EXPECT_EQ (snapshot.readouts.maxTruePeakDb, ostrel::noReadingDb);
    EXPECT_EQ (snapshot.readouts.maxMomentaryLufs, ostrel::noReadingDb);
    EXPECT_EQ (snapshot.readouts.clippingSeconds, 0.0);
    EXPECT_GT (snapshot.readouts.momentaryLufs, -10.0f);
    EXPECT_GT (snapshot.readouts.truePeakDb, -10.0f);

    // The programme starts again from the audio that follows the request.
    analyser.pushAudio (channels, 2, 4800, 120.0);
    ASSERT_TRUE (analyser.waitUntilAnalysed (5000));
    EXPECT_NEAR (analyser.getSnapshot().readouts.maxTruePeakDb, 20.0f * std::log10 (0.5f), 0.1f);
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer makes every pass an order of magnitude slower: there the test looks for races only.
// Elsewhere it runs alone (ctest runs tests named *InRealTime serially), as a real audio thread would.
constexpr bool analysisRunsAtFullSpeed = false;
#else
constexpr bool analysisRunsAtFullSpeed = true;
#endif

// 192 kHz brings 2048 frames every 10.7 ms: the thread has to take everything queued whenever it wakes,
// or the two-second FIFO fills and blocks are dropped.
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
        EXPECT_NEAR (analyser.getSnapshot().readouts.truePeakDb, -6.02f, 0.05f); // a dropped block would leave a step that rings
        EXPECT_NEAR (analyser.getSnapshot().readouts.integratedLufs, -6.02f, 0.2f);
    }
}

// Readers take whole publications: a record that mixed two passes could show a maximum below the
// reading it was taken from, a version that goes back, or two records of one version that differ.
TEST (RealTimeAnalyser, ReadersNeverSeeTwoPassesMixedInOneRecord)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    ostrel::RealTimeAnalyser analyser;
    analyser.prepare (rate, blockSize, 2);

    std::atomic<bool> done { false };
    int mixed = 0, backwards = 0, records = 0;

    std::thread reader ([&] {
        ostrel::AnalysisSnapshot last;

        while (! done.load())
        {
            const auto snapshot = analyser.getSnapshot();
            const auto& r = snapshot.readouts;

            if (snapshot.version != 0 && r.maxTruePeakDb < r.truePeakDb)
                ++mixed;

            if (snapshot.version == last.version && std::memcmp (&r, &last.readouts, sizeof (r)) != 0)
                ++mixed;

            backwards += snapshot.version < last.version ? 1 : 0;
            last = snapshot;
            ++records;
        }
    });

    // Loud and quiet blocks in turn move every reading on every pass; offline, so nothing is dropped.
    std::vector<float> block (blockSize);
    const float* channels[] = { block.data(), block.data() };

    for (int b = 0; b < 2000; ++b)
    {
        const auto amplitude = (b / 37) % 2 == 0 ? 0.9f : 0.01f;

        for (int i = 0; i < blockSize; ++i)
            block[(size_t) i] = amplitude * (float) std::sin (0.05 * (double) (b * blockSize + i));

        analyser.pushAudio (channels, 2, blockSize, 120.0, true);
    }

    ASSERT_TRUE (analyser.waitUntilAnalysed (30000));
    done = true;
    reader.join();

    EXPECT_GT (records, 0);
    EXPECT_EQ (mixed, 0);
    EXPECT_EQ (backwards, 0);
    // 200 steps of 100 ms, each measured in passes of 2048, 2048 and 704 frames.
    EXPECT_EQ (analyser.getSnapshot().version, (std::uint64_t) (200 * 3));
}
