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
    The most recent stretch of input as a mono signal (as long as its owner asks for), for readers
    that want the newest samples at any time. One writer pushes blocks and never blocks: when the
    ring is full the oldest samples make room. Readers copy without consuming. Writer and readers share only the
    64-bit sample counters, which count from the last reset and are never wrapped (only slot
    positions are masked), and the reset count, which tells a reader that the counting restarted.
*/
class AudioRingBuffer
{
public:
    /** Where the writer stood: the samples written since the last reset, and how many resets there
        had been. Two positions with the same reset count lie on one run of samples. */
    struct Position
    {
        std::uint64_t resets = 0;
        std::uint64_t writeIndex = 0;
    };

    /** Any thread; holds nothing until initialise. */
    AudioRingBuffer() = default;

    /** Writer thread (no push runs meanwhile). Sizes the ring to the next power of two of the request
        (0 counts as 1), zeroed, and resets it. A ring whose rounded size is unchanged keeps its slots;
        otherwise new slots are allocated and the old ones are freed once no reader copies from them
        (a copy takes well under a millisecond), so readers may go on reading throughout. */
    void initialise (size_t requestedCapacity);

    /** Any thread. 1 for 0, else the smallest power of two not below n. */
    static size_t nextPowerOfTwo (size_t n) noexcept;

    /** Writer thread. Forgets every sample and counts a reset; without clearData the slots keep
        their old contents but no reader sees them again. */
    void reset (bool clearData) noexcept;

    /** Writer thread only (the audio thread). Stores the mean of the channels per sample, 0 for a
        non-finite mean. A null channel pointer or a non-positive count leaves the ring untouched. */
    void push (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Any reader thread, does not consume. Replaces dest with the newest min(held, maxSamples)
        samples, oldest first; samples the writer overwrote or reset during the copy are left out, so
        what is returned is always whole. Allocates in dest only. */
    void readMostRecent (std::vector<float>& dest, size_t maxSamples) const;

    /** Any reader thread, does not consume. Replaces dest with up to maxSamples samples ending just
        before `end` (a position this ring reported), oldest first: exactly those, or the newer part
        of them when the writer has overwritten the rest, or none once the ring was reset after `end`.
        Allocates in dest only. */
    void readEndingAt (std::vector<float>& dest, Position end, size_t maxSamples) const;

    /** Any thread. The write index and the reset count it belongs to, read as one. */
    Position getPosition() const noexcept;

    /** The single consuming reader: copies out and consumes the oldest samples, returning how many.
        Only while the writer is quiet, since push also moves the read counter when it overwrites. */
    size_t pop (float* dest, size_t maxSamples) noexcept;

    /** Any thread. Samples held (or not yet consumed), at most the capacity. */
    std::uint64_t getAvailable() const noexcept;

    /** Any thread. Samples written since the last reset. */
    std::uint64_t getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_acquire); }

    /** Any thread. Resets since construction; initialise counts as one. */
    std::uint64_t getResetCount() const noexcept { return resets.load (std::memory_order_acquire); }

    /** Any thread. The number of slots (0 before initialise). */
    std::uint64_t getCapacity() const noexcept { return publishedCapacity.load (std::memory_order_acquire); }

    /** Any thread: the rate of the stored signal, as set by the owner. */
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    void setSampleRate (double newSampleRate) noexcept { sampleRate.store (newSampleRate, std::memory_order_relaxed); }

private:
    // Slots are relaxed atomics so a reader racing the writer reads whole, defined values; the
    // counters then tell it which of them are still the samples it meant to read.
    struct AlignedDelete
    {
        void operator() (std::atomic<float>* slots) const noexcept;
    };

    struct Slots
    {
        explicit Slots (std::uint64_t size);

        const std::uint64_t capacity;
        const std::uint64_t mask;
        const std::unique_ptr<std::atomic<float>[], AlignedDelete> data;
    };

    /** Marks a reader as copying, so that initialise does not free the slots under it. */
    class ReaderScope
    {
    public:
        explicit ReaderScope (const AudioRingBuffer& ringToRead) noexcept;
        ~ReaderScope();

        const Slots* slots() const noexcept { return current; }

    private:
        const AudioRingBuffer& ring;
        const Slots* current;
    };

    void copyEndingAt (std::vector<float>& dest, const Slots& from, Position end, size_t maxSamples) const;

    std::unique_ptr<Slots> ownSlots;                   // the writer's; replaced only by initialise
    std::atomic<const Slots*> readerSlots { nullptr }; // what readers copy from
    mutable std::atomic<int> readersCopying { 0 };
    std::atomic<std::uint64_t> publishedCapacity { 0 };
    std::atomic<std::uint64_t> writeIndex { 0 };
    std::atomic<std::uint64_t> readIndex { 0 };
    std::atomic<std::uint64_t> resets { 0 };
    std::atomic<double> sampleRate { 48000.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRingBuffer)
};

} // namespace ostrel::audio
