#include "ui/VisualizerEngine.h"

#include "utils/Diagnostics.h"

#include <atomic>
#include <cmath>

namespace ostrel
{

void VisualizerEngine::SampleRing::resize (size_t n)
{
    storage.assign (juce::jmax<size_t> (n, 1), 0.0f);
    writePosition = 0;
    count = 0;
}

void VisualizerEngine::SampleRing::push (const std::vector<float>& samples)
{
    const auto size = storage.size();

    if (size == 0 || samples.empty())
        return;

    // Only the newest `size` samples can survive; copy them in at most two runs.
    const auto skip = samples.size() > size ? samples.size() - size : 0;
    const auto n = samples.size() - skip;
    writePosition = (writePosition + skip) % size;

    const auto firstRun = juce::jmin (n, size - writePosition);
    std::copy_n (samples.begin() + (std::ptrdiff_t) skip, firstRun, storage.begin() + (std::ptrdiff_t) writePosition);
    std::copy_n (samples.begin() + (std::ptrdiff_t) (skip + firstRun), n - firstRun, storage.begin());

    writePosition = (writePosition + n) % size;
    count = juce::jmin (size, count + samples.size());
}

void VisualizerEngine::SampleRing::readLatest (std::vector<float>& out, size_t n) const
{
    out.clear();
    const auto size = storage.size();

    if (count == 0 || size == 0)
        return;

    const auto k = juce::jmin (n, count);
    const auto start = (writePosition + size - k) % size;
    const auto firstRun = juce::jmin (k, size - start);
    out.reserve (k);
    out.insert (out.end(), storage.begin() + (std::ptrdiff_t) start, storage.begin() + (std::ptrdiff_t) (start + firstRun));
    out.insert (out.end(), storage.begin(), storage.begin() + (std::ptrdiff_t) (k - firstRun));
}

//==============================================================================
VisualizerEngine::VisualizerEngine()
{
    const std::lock_guard<std::mutex> guard (lock);
    ensureHistoryCapacity (sampleRate);
}

size_t VisualizerEngine::historyCapacityFor (double rate) noexcept
{
    return (size_t) juce::jmax (1.0, std::round (historySeconds * rate));
}

void VisualizerEngine::setRingBuffer (audio::AudioRingBuffer* ringBuffer)
{
    const std::lock_guard<std::mutex> guard (lock);
    ring = ringBuffer;

    // The start of the ring's current run, so the first ingest takes what it already holds.
    lastPosition = { ring != nullptr ? ring->getResetCount() : 0, 0 };

    if (ring != nullptr)
        sampleRate = ring->getSampleRate();

    ensureHistoryCapacity (sampleRate);
}

void VisualizerEngine::ingestSnapshot (const UiSnapshot& snapshot)
{
    audio::AudioRingBuffer* source = nullptr;
    audio::AudioRingBuffer::Position last;
    size_t historyCapacity = 0;

    {
        const std::lock_guard<std::mutex> guard (lock);
        source = ring;
        last = lastPosition;
        historyCapacity = ring3.capacity();
    }

    if (source == nullptr)
        return;

    // A new reset count means the ring restarted its run: everything in it is new. Read exactly up
    // to the position read here, so samples written meanwhile are left for the next call.
    const auto now = source->getPosition();
    const auto from = now.resets == last.resets ? juce::jmin (last.writeIndex, now.writeIndex) : 0;
    const auto n = (size_t) juce::jmin (now.writeIndex - from, source->getCapacity(), (std::uint64_t) historyCapacity);

    if (n > 0)
        source->readEndingAt (scratch, now, n);
    else
        scratch.clear();

    const std::lock_guard<std::mutex> guard (lock);

    if (snapshot.sampleRate > 0.0)
        sampleRate = snapshot.sampleRate;

    ensureHistoryCapacity (sampleRate);
    appendSamplesUnlocked (scratch);
    lastPosition = now;
}

VisualizerEngine::TimeDomainBlock VisualizerEngine::getLatestTimeDomainBlock (size_t n) const
{
    const std::lock_guard<std::mutex> guard (lock);
    TimeDomainBlock block;
    block.sampleRate = sampleRate;
    block.sampleCounter = lastPosition.writeIndex;
    ring1.readLatest (block.ring1, n);
    ring2.readLatest (block.ring2, n);
    ring3.readLatest (block.ring3, n);
    return block;
}

void VisualizerEngine::ensureHistoryCapacity (double rate)
{
    const auto capacity = historyCapacityFor (rate);

    if (ring3.capacity() == capacity)
        return;

    ring1.resize (capacity);
    ring2.resize (capacity);
    ring3.resize (capacity);
}

void VisualizerEngine::appendSamplesUnlocked (const std::vector<float>& samples)
{
    if (samples.empty())
        return;

    // Shared by every engine in the process, like the debug output it throttles.
    static std::atomic<std::uint64_t> sampleLogCounter { 0 };

    if (++sampleLogCounter % 60 == 0)
        Diagnostics::write ("[Visualizer] enqueue samples=" + juce::String ((juce::int64) samples.size()));

    ring3.push (samples);
    ring1.push (samples);
    ring2.push (samples);
}

} // namespace ostrel
