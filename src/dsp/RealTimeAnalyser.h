#pragma once

#include "core/OstrelState.h"
#include "core/ProgrammeHistory.h"
#include "core/RealtimeSignal.h"
#include "dsp/AnalysisSnapshot.h"
#include "dsp/AudioAnalysisFifo.h"
#include "dsp/ProgrammeMeter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace ostrel
{

/** A change to the programme at a place in the audio stream: from `frame` on (frames pushed since the
    last prepare) it runs or stands by, after starting again when `restart` is set. */
struct ProgrammeMark
{
    std::uint64_t frame = 0;
    bool measuring = true;
    bool restart = false;
};

/**
    Runs the programme meter (loudness, true peak and levels) on a thread of its own. The audio thread
    copies each block into a FIFO and wakes the "KorvaneAnalysis" thread when a pass of 2048 frames is
    due; the thread hands everything queued to the meter and publishes each pass's readings whole in an
    AnalysisSnapshot. Otherwise it sleeps.

    The programme's run and stand-by, and its restarts, are placed in the stream: the audio thread marks
    the frame from which they hold, and a restart asked for from any other thread holds from the audio
    pushed after the request, so each applies exactly where it was meant, however late the thread is.

    When the host renders offline, the producer may wait (bounded) for room instead of dropping audio,
    so a bounce is measured whole.
*/
class RealTimeAnalyser : private juce::Thread
{
public:
    static constexpr int maxFramesPerPass = ProgrammeMeter::framesPerPass;
    static constexpr int maxOfflineWaitMs = 2000;

    /** An unfinished pass is measured once no audio has come for this long (a host that stops calling
        when its transport stops), so the end of a take is in the programme. */
    static constexpr int idleFlushMs = 250;

    /** While nobody watches the readings, the thread is woken about this often rather than once per pass:
        a wake-up costs the audio thread a system call and the analysis thread a switch. Under idleFlushMs,
        so a stream never looks idle. */
    static constexpr double unwatchedWakeSeconds = 0.2;

    RealTimeAnalyser();
    ~RealTimeAnalyser() override;

    /** Stops the thread, sizes everything for the rate, resets, and starts the thread again.
        The thread that runs processBlock (the host serialises the two). Allocates. */
    void prepare (double sampleRate, int blockSize, int numChannels);

    /** Audio thread. Queues a block and the tempo it was played at. In real time a block that does not
        fit is dropped for analysis; with waitForRoom (offline renders only) the call waits, bounded,
        for the analysis thread to make room. */
    void pushAudio (const float* const* data, int numChannels, int numSamples, double bpm, bool waitForRoom = false) noexcept;

    /** Audio thread, between two pushes. From the next frame pushed, the programme runs or stands by;
        with restart it starts again there first. Lock-free, never fails. */
    void markProgramme (bool measuring, bool restart) noexcept;

    /** Any thread. Starts the programme again from the audio pushed after this call: integrated
        loudness, range, maxima and clipping time back to no reading; the live readings go on. */
    void restartProgramme() noexcept;

    /** Any thread. Whether someone (a window) watches the readings as they come: then every pass is
        published as soon as it is due, otherwise passes are taken a few at a time. The readings and the
        history are the same either way. Watched by default. */
    void setReadingsWatched (bool watched) noexcept { readingsWatched.store (watched, std::memory_order_relaxed); }

    /** Any thread: a whole copy of the newest published readings. */
    AnalysisSnapshot getSnapshot() const noexcept { return published.read(); }

    /** Any thread reads it: the programme since it last started, a row per 100 ms step it ran. */
    const ProgrammeHistory& getHistory() const noexcept { return history; }

    /** Any thread: blocks refused for analysis since the last prepare. */
    std::uint64_t getDroppedBlockCount() const noexcept { return droppedBlocks.load (std::memory_order_relaxed); }

    /** Not the audio thread: waits until everything queued so far has been analysed, the unfinished
        last pass included, up to timeoutMs. For offline renders that want the readings of the whole file. */
    bool waitUntilAnalysed (int timeoutMs);

private:
    void run() override;
    void stopAndWait();

    /** One wake of the thread: hands everything queued to the meter, applying the marks in the stream. */
    void processAnalysis();
    void applyMark (const ProgrammeMark& mark);
    /** Analyses what is held: at the end of the audio (no more came for a while), or only so that
        whoever waits sees it measured, the audio going on. */
    void flushPass (bool endOfAudio);
    void publish() noexcept;
    void keepPass (const ProgrammeMeter::Pass& pass);

    AudioAnalysisFifo fifo;
    ElementFifo<ProgrammeMark> marks { 256 };
    ProgrammeMeter programmeMeter;
    ProgrammeHistory history;
    bool historyRestartPending = false; // a restart asked for, not yet reached by the analysis
    TwoSlotExchange<AnalysisSnapshot> published;
    juce::AudioBuffer<float> workBuffer;
    RealtimeSignal wakeUp;

    double sampleRate = 48000.0;                             ///< set by prepare while the thread is stopped
    std::uint64_t unwatchedFramesPerWake = maxFramesPerPass; ///< likewise
    std::atomic<bool> readingsWatched { true };
    std::atomic<double> latestBpm { 120.0 };
    std::atomic<bool> stopRequested { false };

    // Audio thread: a mark the full mark queue refused, tried again before the next block, and the frame
    // count at which the thread was last woken for a pass.
    ProgrammeMark refusedMark;
    bool hasRefusedMark = false;
    std::uint64_t framesAtLastWake = 0;

    // Analysis thread: the next mark, taken from the queue but not yet reached, and whether the
    // programme runs.
    ProgrammeMark nextMark;
    bool hasNextMark = false;
    bool measuring = true;
    std::uint64_t framesMeasuredOrFlushed = 0; ///< frames pushed that no pass waits for any more

    // Frames pushed (audio thread) and frames handed to the meter (analysis thread). Zeroed by prepare only.
    std::atomic<std::uint64_t> pushedFrames { 0 };
    std::atomic<std::uint64_t> consumedFrames { 0 };
    std::atomic<bool> offline { false };

    // A restart asked for by another thread, at the frame count pushed by then.
    std::atomic<std::uint64_t> restartBoundary { 0 };
    std::atomic<std::uint64_t> restartRequests { 0 };
    std::atomic<std::uint64_t> restartRequestsHonoured { 0 };

    // Requests to measure the unfinished pass once everything queued has been taken.
    std::atomic<std::uint64_t> flushRequests { 0 };
    std::atomic<std::uint64_t> flushRequestsHonoured { 0 };

    std::atomic<std::uint64_t> droppedBlocks { 0 };
    juce::WaitableEvent roomAvailable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealTimeAnalyser)
};

} // namespace ostrel
