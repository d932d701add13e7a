#pragma once

#include "core/OstrelState.h"
#include "dsp/AnalysisSnapshot.h"
#include "dsp/AudioAnalysisFifo.h"
#include "dsp/ProgrammeMeter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace ostrel
{

/**
    Runs the programme meter (loudness, true peak and levels) on a thread of its own. The audio thread
    copies each block into a FIFO; the "RealTimeAnalyser" thread polls every 5 ms, hands everything
    queued to the meter, which measures it in passes of 2048 frames, and publishes each pass's
    readings whole in an AnalysisSnapshot.

    When the host renders offline, the producer may wait (bounded) for room instead of dropping audio,
    so a bounce is measured whole.
*/
class RealTimeAnalyser : private juce::Thread
{
public:
    static constexpr int maxFramesPerPass = ProgrammeMeter::framesPerPass;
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

    /** Any thread. Asks for the programme and the readings to be cleared. The analysis thread carries
        it out before its next pass, dropping the audio queued before the request, so later readings
        reflect only audio pushed after it. */
    void reset() noexcept;

    /** Any thread: a whole copy of the newest published readings. */
    AnalysisSnapshot getSnapshot() const noexcept { return published.read(); }

    /** Any thread: blocks refused for analysis since the last prepare. */
    std::uint64_t getDroppedBlockCount() const noexcept { return droppedBlocks.load (std::memory_order_relaxed); }

    /** Not the audio thread: waits until everything queued so far has been analysed, the unfinished
        last pass included, or dropped by a reset, up to timeoutMs. For offline renders that want the
        readings of the whole file. */
    bool waitUntilAnalysed (int timeoutMs);

private:
    void run() override;
    void stopAndWait();

    /** One poll of the thread loop: hands everything queued to the meter. */
    void processAnalysis();
    void honourResetRequest();
    void honourFlushRequest();
    void publish (const MeterReadouts& readouts) noexcept;

    AudioAnalysisFifo fifo;
    ProgrammeMeter programmeMeter;
    TwoSlotExchange<AnalysisSnapshot> published;
    juce::AudioBuffer<float> workBuffer;

    std::atomic<double> latestBpm { 120.0 };
    std::atomic<bool> stopRequested { false };

    // Frame counts that place a reset request in the stream: frames pushed (audio thread) and frames
    // taken out by a pass or dropped by a reset (analysis thread). Zeroed by prepare only.
    std::atomic<std::uint64_t> pushedFrames { 0 };
    std::atomic<std::uint64_t> consumedFrames { 0 };
    std::atomic<std::uint64_t> resetBoundary { 0 };
    std::atomic<std::uint64_t> resetRequests { 0 };
    std::atomic<std::uint64_t> resetRequestsHonoured { 0 };

    // Requests to measure the unfinished pass once everything queued has been taken.
    std::atomic<std::uint64_t> flushRequests { 0 };
    std::atomic<std::uint64_t> flushRequestsHonoured { 0 };

    std::atomic<std::uint64_t> droppedBlocks { 0 };
    juce::WaitableEvent roomAvailable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealTimeAnalyser)
};

} // namespace ostrel
