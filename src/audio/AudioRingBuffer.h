#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel::audio
{

/**
    The most recent stretch of input as a mono signal (up to ten minutes), for readers that want the
    newest samples at any time. One writer pushes blocks and never blocks: when the ring is full the
    oldest samples make room. Readers copy without consuming. Writer and readers share only the two
    64-bit sample counters, which count from the last reset and are never wrapped; only slot
    positions are masked.
*/
class AudioRingBuffer
{
public:
    /** Any thread; holds nothing until initialise. */
    AudioRingBuffer() = default;

    /** Sizes the ring to the next power of two of the request (0 counts as 1), zeroed, and resets it.
        Allocates. Only while neither the writer nor a reader uses the ring. */
    void initialise (size_t requestedCapacity);

    /** Any thread. 1 for 0, else the smallest power of two not below n. */
    static size_t nextPowerOfTwo (size_t n) noexcept;

    /** Writer thread, or while no reader copies when clearData is true. Forgets every sample;
        without clearData the slots keep their old contents but no reader sees them again. */
    void reset (bool clearData) noexcept;

    /** Writer thread only (the audio thread). Stores the mean of the channels per sample, 0 for a
        non-finite mean. A null channel pointer or a non-positive count leaves the ring untouched. */
    void push (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Any reader thread, does not consume. Replaces dest with the newest min(held, maxSamples)
        samples, oldest first; samples the writer overwrote or reset during the copy are left out, so
        what is returned is always whole. Allocates in dest only. */
    void readMostRecent (std::vector<float>& dest, size_t maxSamples) const;

    /** The single consuming reader: copies out and consumes the oldest samples, returning how many.
        Only while the writer is quiet, since push also moves the read counter when it overwrites. */
    size_t pop (float* dest, size_t maxSamples) noexcept;

    /** Any thread. Samples held (or not yet consumed), at most the capacity. */
    std::uint64_t getAvailable() const noexcept;

    /** Any thread. Samples written since the last reset. */
    std::uint64_t getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_acquire); }

    /** Any thread once initialised. */
    std::uint64_t getCapacity() const noexcept { return capacity; }

    /** Any thread: the rate of the stored signal, as set by the owner. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    void setSampleRate (double newSampleRate) noexcept { sampleRate.store (newSampleRate, std::memory_order_relaxed); }

private:
    // Slots are relaxed atomics so a reader racing the writer reads whole, defined values; the
    // counters then tell it which of them are still the samples it meant to read.
    std::uint64_t capacity = 0;
    std::uint64_t mask = 0;
    struct AlignedDelete
    {
        void operator() (std::atomic<float>* slots) const noexcept;
    };

    std::unique_ptr<std::atomic<float>[], AlignedDelete> data;
    std::atomic<std::uint64_t> writeIndex { 0 };
    std::atomic<std::uint64_t> readIndex { 0 };
    std::atomic<std::uint64_t> resets { 0 };
    std::atomic<double> sampleRate { 48000.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRingBuffer)
};

} // namespace ostrel::audio
