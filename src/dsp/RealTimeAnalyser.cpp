#include "dsp/RealTimeAnalyser.h"

namespace ostrel
{

RealTimeAnalyser::RealTimeAnalyser()
    : juce::Thread ("KorvaneAnalysis")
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
    wakeUp.signal();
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
    marks.reset();
    programmeMeter.prepare (rate, fifo.getNumChannels());
    history.clear();
    historyRestartPending = false;
    sampleRate = rate;
    unwatchedFramesPerWake = (std::uint64_t) juce::jmax (maxFramesPerPass, juce::roundToInt (rate * unwatchedWakeSeconds));

    // Sized for the largest pull, so the thread never allocates while it runs.
    workBuffer.setSize (fifo.getNumChannels(), maxFramesPerPass, false, false, true);
    published.publish ({});

    hasRefusedMark = hasNextMark = false;
    measuring = true;
    framesMeasuredOrFlushed = 0;
    framesAtLastWake = 0;
    pushedFrames.store (0, std::memory_order_relaxed);
    consumedFrames.store (0, std::memory_order_relaxed);
    restartRequestsHonoured.store (restartRequests.load (std::memory_order_acquire), std::memory_order_release);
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
    offline.store (waitForRoom, std::memory_order_relaxed);

    if (hasRefusedMark && marks.push (refusedMark))
        hasRefusedMark = false;

    auto pushed = fifo.push (data, numChannels, numSamples);

    // Offline only: a block that could ever fit waits for the analysis thread, never indefinitely.
    if (! pushed && waitForRoom && numSamples <= fifo.getCapacity() / fifo.getNumChannels())
    {
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + maxOfflineWaitMs;

        while (! pushed && isThreadRunning() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        {
            wakeUp.signal();
            roomAvailable.wait (1.0);
            pushed = fifo.push (data, numChannels, numSamples);
        }
    }

    if (! pushed)
    {
        droppedBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const auto total = pushedFrames.fetch_add ((std::uint64_t) numSamples, std::memory_order_release) + (std::uint64_t) numSamples;

    // Woken once per pass due, and not in between; less often while nobody watches.
    const auto framesPerWake = readingsWatched.load (std::memory_order_relaxed) ? (std::uint64_t) maxFramesPerPass : unwatchedFramesPerWake;

    if (total - framesAtLastWake >= framesPerWake)
    {
        framesAtLastWake = total;
        wakeUp.signal();
    }
}

void RealTimeAnalyser::markProgramme (bool shouldMeasure, bool restart) noexcept
{
    const ProgrammeMark mark { pushedFrames.load (std::memory_order_relaxed), shouldMeasure, restart };

    // A mark the queue cannot take waits for the next block: marks come with transport changes, so a
    // full queue means the thread has stopped, and only the newest state matters then.
    if (! marks.push (mark))
    {
        refusedMark = { mark.frame, mark.measuring, mark.restart || (hasRefusedMark && refusedMark.restart) };
        hasRefusedMark = true;
    }

    wakeUp.signal();
}

void RealTimeAnalyser::restartProgramme() noexcept
{
    restartBoundary.store (pushedFrames.load (std::memory_order_acquire), std::memory_order_relaxed);
    restartRequests.fetch_add (1, std::memory_order_release);
    wakeUp.signal();
}

bool RealTimeAnalyser::waitUntilAnalysed (int timeoutMs)
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto flush = flushRequests.fetch_add (1, std::memory_order_acq_rel) + 1;

    while (consumedFrames.load (std::memory_order_acquire) < pushedFrames.load (std::memory_order_acquire)
           || restartRequestsHonoured.load (std::memory_order_acquire) != restartRequests.load (std::memory_order_acquire)
           || flushRequestsHonoured.load (std::memory_order_acquire) < flush)
    {
        if (! isThreadRunning() || juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            return false;

        wakeUp.signal();
        juce::Thread::sleep (1);
    }

    return true;
}

void RealTimeAnalyser::run()
{
    while (! threadShouldExit() && ! stopRequested.load (std::memory_order_acquire))
    {
        processAnalysis();

        // Asleep until a pass is due or someone asks. Only audio short of a pass, in real time, sets a
        // deadline: once no more has come for a whole wait, it is measured as it is.
        const auto pushed = pushedFrames.load (std::memory_order_acquire);
        const auto shortOfAPass = pushed > framesMeasuredOrFlushed && ! offline.load (std::memory_order_relaxed);

        if (! shortOfAPass)
        {
            wakeUp.wait();
        }
        else if (! wakeUp.wait (idleFlushMs) && pushedFrames.load (std::memory_order_acquire) == pushed)
        {
            processAnalysis();
            flushPass (true);
        }
    }
}

void RealTimeAnalyser::processAnalysis()
{
    for (;;)
    {
        const auto consumed = consumedFrames.load (std::memory_order_relaxed);

        // Only audio counted as pushed is taken: a mark queued before later audio is then always seen
        // before that audio is measured, never applied a pass late.
        const auto pushed = pushedFrames.load (std::memory_order_acquire);
        auto limit = juce::jmin ((std::uint64_t) maxFramesPerPass, pushed - consumed);

        // A restart asked for by another thread holds from its boundary on.
        const auto requests = restartRequests.load (std::memory_order_acquire);

        if (requests != restartRequestsHonoured.load (std::memory_order_relaxed))
        {
            const auto boundary = restartBoundary.load (std::memory_order_relaxed);

            if (boundary <= consumed)
            {
                applyMark ({ consumed, measuring, true });
                restartRequestsHonoured.store (requests, std::memory_order_release);
                continue;
            }

            limit = juce::jmin (limit, boundary - consumed);
        }

        if (! hasNextMark)
            hasNextMark = marks.pop (&nextMark, 1) == 1;

        if (hasNextMark)
        {
            if (nextMark.frame <= consumed)
            {
                applyMark (nextMark);
                hasNextMark = false;
                continue;
            }

            limit = juce::jmin (limit, nextMark.frame - consumed);
        }

        if (limit == 0)
            break;

        const auto framesRead = fifo.pull (workBuffer, (int) limit);
        roomAvailable.signal();

        if (framesRead <= 0)
            break;

        programmeMeter.push (workBuffer.getArrayOfReadPointers(), workBuffer.getNumChannels(), framesRead, latestBpm.load (std::memory_order_relaxed),
                             measuring, [this] (const ProgrammeMeter::Pass& pass) { keepPass (pass); });
        consumedFrames.store (consumed + (std::uint64_t) framesRead, std::memory_order_release);
        framesMeasuredOrFlushed = consumed + (std::uint64_t) framesRead - (std::uint64_t) programmeMeter.getFramesWaiting();
    }

    const auto flushes = flushRequests.load (std::memory_order_acquire);

    if (flushes != flushRequestsHonoured.load (std::memory_order_relaxed))
    {
        flushPass (false);
        flushRequestsHonoured.store (flushes, std::memory_order_release);
    }
}

void RealTimeAnalyser::applyMark (const ProgrammeMark& mark)
{
    if (mark.restart)
    {
        // The programme starts again once the audio before the mark has been analysed.
        programmeMeter.restartProgramme();
        historyRestartPending = true;
    }

    measuring = mark.measuring;
}

void RealTimeAnalyser::flushPass (bool endOfAudio)
{
    programmeMeter.flush (
        latestBpm.load (std::memory_order_relaxed), [this] (const ProgrammeMeter::Pass& pass) { keepPass (pass); }, endOfAudio);
    framesMeasuredOrFlushed = consumedFrames.load (std::memory_order_relaxed);

    // A flush takes every change held, a restart included.
    if (historyRestartPending)
    {
        history.clear();
        historyRestartPending = false;
    }

    publish();
}

void RealTimeAnalyser::keepPass (const ProgrammeMeter::Pass& pass)
{
    if (pass.startsProgramme)
    {
        history.clear();
        historyRestartPending = false;
    }

    if (pass.endsStep && pass.measuring)
    {
        const auto& r = pass.readouts;
        history.append ({ (float) ((double) pass.programmeFrames / sampleRate), r.momentaryLufs, r.shortTermLufs, r.integratedLufs, pass.stepTruePeakDb });
    }

    publish();
}

void RealTimeAnalyser::publish() noexcept
{
    published.publish ({ programmeMeter.getReadouts(), programmeMeter.getPassCount() });
}

} // namespace ostrel
