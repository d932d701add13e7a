#pragma once

#include "dsp/AnalysisSnapshot.h"
#include "dsp/AudioAnalysisFifo.h"
#include "dsp/LevelAnalyser.h"
#include "dsp/SimpleSpectrumAnalyser.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace ostrel
{

/**
    Runs the loudness, true-peak and level measurements on a thread of its own. The audio thread copies
    each block into a FIFO; the "RealTimeAnalyser" thread polls every 5 ms, analyses up to 2048 frames at
    most every 16 ms while it keeps up, back to back while a full pass waits (so it keeps up at every
    rate), and publishes the readings in an AnalysisSnapshot.

    When the host renders offline, the producer may wait (bounded) for room instead of dropping audio,
    so a bounce is measured whole.
*/
class RealTimeAnalyser : private juce::Thread
{
public:
    static constexpr int maxFramesPerPass = 2048;
    static constexpr double minPassIntervalMs = 16.0;
    static constexpr int pollIntervalMs = 5;
    static constexpr int maxOfflineWaitMs = 2000;

    RealTimeAnalyser();
    ~RealTimeAnalyser() override;

    /** Stops the thread, sizes everything for the rate, resets, and starts the thread again.
        The thread that runs processBlock (the host serialises the two). Allocates. */
    void prepare (double sampleRate, int blockSize, int numChannels);

    /** Audio thread. Queues a block and the tempo it was played at. In real time a block that does not
        fit is dropped for analysis; with waitForRoom (offline renders only) the call waits, bounded,
        for the analysis thread to make room. */
    void pushAudio (const float* const* data, int numChannels, int numSamples, double bpm, bool waitForRoom = false) noexcept;

    /** Any thread. Asks for the loudness history, the level analyser and the readings to be cleared.
        The analysis thread carries it out before its next pass, dropping the audio queued before the
        request, so later readings reflect only audio pushed after it. */
    void reset() noexcept;

    /** Any thread: the published readings. */
    const AnalysisSnapshot& getSnapshot() const noexcept { return snapshot; }

    /** Any thread: blocks refused for analysis since the last prepare. */
    std::uint64_t getDroppedBlockCount() const noexcept { return droppedBlocks.load (std::memory_order_relaxed); }

    /** Not the audio thread: waits until everything queued so far has been analysed or dropped by a
        reset, up to timeoutMs. For offline renders that want the readings of the whole file. */
    bool waitUntilAnalysed (int timeoutMs);

private:
    void run() override;

    /** One poll of the thread loop. Returns true when another full pass waits, to run at once. */
    bool processAnalysis();
    void honourResetRequest();
    void processSpectrumPath (const juce::AudioBuffer<float>& buffer);

    AudioAnalysisFifo fifo;
    LevelAnalyser levelAnalyser;
    SimpleSpectrumAnalyser spectrumAnalyser;
    AnalysisSnapshot snapshot;
    juce::AudioBuffer<float> workBuffer;
    std::vector<float> monoScratch, magnitudes;

    std::atomic<double> latestBpm { 120.0 };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<bool> stopRequested { false };
    double lastPassMs = 0.0;

    // Frame counts that place a reset request in the stream: frames pushed (audio thread) and frames
    // taken out by a pass or dropped by a reset (analysis thread). Zeroed by prepare only.
    std::atomic<std::uint64_t> pushedFrames { 0 };
    std::atomic<std::uint64_t> consumedFrames { 0 };
    std::atomic<std::uint64_t> resetBoundary { 0 };
    std::atomic<std::uint64_t> resetRequests { 0 };
    std::atomic<std::uint64_t> resetRequestsHonoured { 0 };

    std::atomic<std::uint64_t> droppedBlocks { 0 };
    juce::WaitableEvent roomAvailable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealTimeAnalyser)
};

} // namespace ostrel
