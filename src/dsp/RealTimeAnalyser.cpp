#include "dsp/RealTimeAnalyser.h"

namespace ostrel
{

RealTimeAnalyser::RealTimeAnalyser()
    : juce::Thread ("RealTimeAnalyser")
{
}

RealTimeAnalyser::~RealTimeAnalyser()
{
    stopAndWait();
}

void RealTimeAnalyser::stopAndWait()
{
    // Waited for however long its pass takes: a thread killed by force on a loaded machine dies
    // wherever it was, and this object is freed under it.
    stopRequested.store (true, std::memory_order_release);
    signalThreadShouldExit();
    notify();
    (void) waitForThreadToExit (-1);
}

void RealTimeAnalyser::prepare (double newSampleRate, int blockSize, int numChannels)
{
    const auto rate = juce::jmax (1.0, newSampleRate);
    const auto block = juce::jmax (1, blockSize);
    const auto channels = juce::jmax (1, numChannels);

    if (isThreadRunning())
        stopAndWait();

    fifo.prepare (rate, block, channels);
    programmeMeter.prepare (rate, fifo.getNumChannels());

    // Sized for the largest pull, so the thread never allocates while it runs.
    workBuffer.setSize (fifo.getNumChannels(), maxFramesPerPass, false, false, true);
    published.publish ({});

    pushedFrames.store (0, std::memory_order_relaxed);
    consumedFrames.store (0, std::memory_order_relaxed);
    resetRequestsHonoured.store (resetRequests.load (std::memory_order_acquire), std::memory_order_release);
    flushRequestsHonoured.store (flushRequests.load (std::memory_order_acquire), std::memory_order_release);
    droppedBlocks.store (0, std::memory_order_relaxed);

    stopRequested.store (false, std::memory_order_release);
    startThread();
}

void RealTimeAnalyser::pushAudio (const float* const* data, int numChannels, int numSamples, double bpm, bool waitForRoom) noexcept
{
    if (data == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    latestBpm.store (bpm, std::memory_order_relaxed);

    auto pushed = fifo.push (data, numChannels, numSamples);

    // Offline only: a block that could ever fit waits for the analysis thread, never indefinitely.
    if (! pushed && waitForRoom && numSamples <= fifo.getCapacity() / fifo.getNumChannels())
    {
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + maxOfflineWaitMs;

        while (! pushed && isThreadRunning() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        {
            notify();
            roomAvailable.wait (1.0);
            pushed = fifo.push (data, numChannels, numSamples);
        }
    }

    if (pushed)
        pushedFrames.fetch_add ((std::uint64_t) numSamples, std::memory_order_release);
    else
        droppedBlocks.fetch_add (1, std::memory_order_relaxed);
}

void RealTimeAnalyser::reset() noexcept
{
    resetBoundary.store (pushedFrames.load (std::memory_order_acquire), std::memory_order_relaxed);
    resetRequests.fetch_add (1, std::memory_order_release);
    notify();
}

bool RealTimeAnalyser::waitUntilAnalysed (int timeoutMs)
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto flush = flushRequests.fetch_add (1, std::memory_order_acq_rel) + 1;

    while (consumedFrames.load (std::memory_order_acquire) < pushedFrames.load (std::memory_order_acquire)
           || resetRequestsHonoured.load (std::memory_order_acquire) != resetRequests.load (std::memory_order_acquire)
           || flushRequestsHonoured.load (std::memory_order_acquire) < flush)
    {
        if (! isThreadRunning() || juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            return false;

        notify();
        juce::Thread::sleep (1);
    }

    return true;
}

void RealTimeAnalyser::run()
{
    while (! threadShouldExit() && ! stopRequested.load (std::memory_order_acquire))
    {
        processAnalysis();
        wait (pollIntervalMs);
    }
}

void RealTimeAnalyser::honourResetRequest()
{
    const auto requests = resetRequests.load (std::memory_order_acquire);

    if (requests == resetRequestsHonoured.load (std::memory_order_relaxed))
        return;

    // Drop what was queued before the request; what came after it is analysed afresh.
    const auto boundary = resetBoundary.load (std::memory_order_relaxed);
    const auto consumed = consumedFrames.load (std::memory_order_relaxed);

    if (boundary > consumed)
        consumedFrames.store (consumed + (std::uint64_t) fifo.discard ((int) juce::jmin<std::uint64_t> (boundary - consumed, (std::uint64_t) std::numeric_limits<int>::max())),
                              std::memory_order_release);

    programmeMeter.reset();
    published.publish ({});
    roomAvailable.signal();
    resetRequestsHonoured.store (requests, std::memory_order_release);
}

void RealTimeAnalyser::honourFlushRequest()
{
    const auto requests = flushRequests.load (std::memory_order_acquire);

    if (requests == flushRequestsHonoured.load (std::memory_order_relaxed) || fifo.getNumFramesReady() > 0)
        return;

    programmeMeter.flush (latestBpm.load (std::memory_order_relaxed), [this] (const MeterReadouts& readouts, std::int64_t) { publish (readouts); });
    flushRequestsHonoured.store (requests, std::memory_order_release);
}

void RealTimeAnalyser::processAnalysis()
{
    honourResetRequest();

    for (;;)
    {
        const auto framesRead = fifo.pull (workBuffer, maxFramesPerPass);
        roomAvailable.signal();

        if (framesRead <= 0)
            break;

        programmeMeter.push (workBuffer.getArrayOfReadPointers(), workBuffer.getNumChannels(), framesRead, latestBpm.load (std::memory_order_relaxed),
                             [this] (const MeterReadouts& readouts, std::int64_t) { publish (readouts); });
        consumedFrames.fetch_add ((std::uint64_t) framesRead, std::memory_order_release);

        // A reset asked for meanwhile drops what is still queued before the next pull.
        honourResetRequest();
    }

    honourFlushRequest();
}

void RealTimeAnalyser::publish (const MeterReadouts& readouts) noexcept
{
    published.publish ({ readouts, programmeMeter.getPassCount() });
}

} // namespace ostrel
