#include "dsp/RealTimeAnalyser.h"

namespace ostrel
{

namespace
{
constexpr int prepareStopTimeoutMs = 1000;
constexpr int destructorStopTimeoutMs = 2000;
} // namespace

RealTimeAnalyser::RealTimeAnalyser()
    : juce::Thread ("RealTimeAnalyser")
{
    const auto bins = (size_t) spectrumAnalyser.getFftSize() / 2;
    snapshot.spectrum[0].assign (bins, AnalysisSnapshot::emptySpectrumDb);
    snapshot.spectrum[1].assign (bins, AnalysisSnapshot::emptySpectrumDb);
}

RealTimeAnalyser::~RealTimeAnalyser()
{
    stopRequested.store (true, std::memory_order_release);
    stopThread (destructorStopTimeoutMs);
}

void RealTimeAnalyser::prepare (double newSampleRate, int blockSize, int numChannels)
{
    const auto rate = juce::jmax (1.0, newSampleRate);
    const auto block = juce::jmax (1, blockSize);
    const auto channels = juce::jmax (1, numChannels);
    sampleRate.store (rate, std::memory_order_relaxed);

    if (isThreadRunning())
    {
        stopRequested.store (true, std::memory_order_release);
        stopThread (prepareStopTimeoutMs);
    }

    fifo.prepare (rate, block, channels);
    levelAnalyser.prepare (rate, block, channels);
    spectrumAnalyser.setSampleRate (rate);

    // Sized for the largest pass, so the thread never allocates while it runs.
    workBuffer.setSize (fifo.getNumChannels(), juce::jmax (block, maxFramesPerPass), false, false, true);
    monoScratch.assign ((size_t) maxFramesPerPass, 0.0f);
    magnitudes.assign ((size_t) spectrumAnalyser.getFftSize() / 2, 0.0f);

    const auto bins = (size_t) spectrumAnalyser.getFftSize() / 2;
    snapshot.spectrum[0].assign (bins, AnalysisSnapshot::emptySpectrumDb);
    snapshot.spectrum[1].assign (bins, AnalysisSnapshot::emptySpectrumDb);
    snapshot.spectrumFrontIndex.store (0, std::memory_order_release);
    snapshot.reset();
    snapshot.spectrumSampleRate.store (rate, std::memory_order_relaxed);

    pushedFrames.store (0, std::memory_order_relaxed);
    consumedFrames.store (0, std::memory_order_relaxed);
    resetRequestsHonoured.store (resetRequests.load (std::memory_order_acquire), std::memory_order_release);
    droppedBlocks.store (0, std::memory_order_relaxed);

    lastPassMs = juce::Time::getMillisecondCounterHiRes();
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

    while (consumedFrames.load (std::memory_order_acquire) < pushedFrames.load (std::memory_order_acquire)
           || resetRequestsHonoured.load (std::memory_order_acquire) != resetRequests.load (std::memory_order_acquire))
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
        if (! processAnalysis())
            wait (pollIntervalMs);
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

    levelAnalyser.reset();
    snapshot.reset();
    roomAvailable.signal();
    resetRequestsHonoured.store (requests, std::memory_order_release);
}

bool RealTimeAnalyser::processAnalysis()
{
    honourResetRequest();

    // A full pass waiting means the thread is behind (high rates, offline renders, a late wake-up): it then
    // runs passes back to back, and the 16 ms spacing only paces a thread that has caught up.
    const auto catchingUp = fifo.getNumFramesReady() >= maxFramesPerPass;
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (! catchingUp && now - lastPassMs < minPassIntervalMs)
        return false;

    lastPassMs = now;
    const auto framesRead = fifo.pull (workBuffer, maxFramesPerPass);
    roomAvailable.signal();

    if (framesRead <= 0 || workBuffer.getNumChannels() < 1)
        return false;

    processSpectrumPath (workBuffer);
    snapshot.publish (levelAnalyser.analyse (workBuffer, latestBpm.load (std::memory_order_relaxed)));
    snapshot.version.store (snapshot.version.load (std::memory_order_relaxed) + 1, std::memory_order_release);
    consumedFrames.fetch_add ((std::uint64_t) framesRead, std::memory_order_release);

    return fifo.getNumFramesReady() >= maxFramesPerPass;
}

void RealTimeAnalyser::processSpectrumPath (const juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = juce::jmin (buffer.getNumSamples(), (int) monoScratch.size());

    if (numChannels <= 0 || numSamples <= 0)
        return;

    const auto gain = 1.0f / (float) numChannels;
    juce::FloatVectorOperations::copyWithMultiply (monoScratch.data(), buffer.getReadPointer (0), gain, numSamples);

    for (int c = 1; c < numChannels; ++c)
        juce::FloatVectorOperations::addWithMultiply (monoScratch.data(), buffer.getReadPointer (c), gain, numSamples);

    spectrumAnalyser.pushSamples (monoScratch.data(), numSamples);

    double rate = 0.0;

    if (! spectrumAnalyser.getMagnitudes (magnitudes, rate))
        return;

    const auto front = snapshot.spectrumFrontIndex.load (std::memory_order_acquire) == 1 ? 1 : 0;
    auto& back = snapshot.spectrum[(size_t) (1 - front)];

    if (back.size() != magnitudes.size())
        back.resize (magnitudes.size(), AnalysisSnapshot::emptySpectrumDb);

    std::copy (magnitudes.begin(), magnitudes.end(), back.begin());
    snapshot.spectrumSampleRate.store (rate, std::memory_order_relaxed);
    snapshot.spectrumFrontIndex.store (1 - front, std::memory_order_release);
}

} // namespace ostrel
