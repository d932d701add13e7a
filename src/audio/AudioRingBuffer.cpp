#include "audio/AudioRingBuffer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <thread>

#if JUCE_LINUX
#include <sys/mman.h>
#endif

namespace ostrel::audio
{

static_assert (std::atomic<float>::is_always_lock_free && sizeof (std::atomic<float>) == sizeof (float),
               "the ring's slots must cost what plain floats cost");

namespace
{
// The ring is megabytes, cleared when it is made. Aligned to the 2 MiB pages that Linux can back it
// with when asked, so clearing it takes a page fault or a few instead of hundreds.
constexpr std::align_val_t slotAlignment { (size_t) 2 << 20 };

std::atomic<float>* allocateSlots (std::uint64_t size)
{
    const auto bytes = (size_t) size * sizeof (std::atomic<float>);
    auto* memory = ::operator new[] (bytes, slotAlignment);

#if JUCE_LINUX
    madvise (memory, bytes, MADV_HUGEPAGE); // advice only: without it the ring works all the same
#endif

    auto* slots = static_cast<std::atomic<float>*> (memory);
    std::uninitialized_value_construct_n (slots, (size_t) size); // zeros
    return slots;
}
} // namespace

void AudioRingBuffer::AlignedDelete::operator() (std::atomic<float>* slots) const noexcept
{
    ::operator delete[] (static_cast<void*> (slots), slotAlignment);
}

AudioRingBuffer::Slots::Slots (std::uint64_t size)
    : capacity (size)
    , mask (size - 1)
    , data (allocateSlots (size))
{
}

AudioRingBuffer::ReaderScope::ReaderScope (const AudioRingBuffer& ringToRead) noexcept
    : ring (ringToRead)
{
    // Counted before the slots are looked up (both sequentially consistent, as is the swap and the
    // count initialise reads): either initialise sees this reader and waits, or this reader sees the
    // new slots.
    ring.readersCopying.fetch_add (1, std::memory_order_seq_cst);
    current = ring.readerSlots.load (std::memory_order_seq_cst);
}

AudioRingBuffer::ReaderScope::~ReaderScope()
{
    ring.readersCopying.fetch_sub (1, std::memory_order_release);
}

void AudioRingBuffer::initialise (size_t requestedCapacity)
{
    const auto size = (std::uint64_t) nextPowerOfTwo (std::max<size_t> (1, requestedCapacity));

    if (ownSlots != nullptr && ownSlots->capacity == size)
    {
        reset (true);
        return;
    }

    auto fresh = std::make_unique<Slots> (size);

    // Restarted before the swap: a reader that finds the new slots also finds the new reset count,
    // so it never reads a position of the old run from them.
    reset (false);
    readerSlots.store (fresh.get(), std::memory_order_seq_cst);
    publishedCapacity.store (size, std::memory_order_release);

    while (readersCopying.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();

    ownSlots = std::move (fresh);
}

size_t AudioRingBuffer::nextPowerOfTwo (size_t n) noexcept
{
    static_assert (sizeof (size_t) == 8, "the bit smearing below covers 64 bits");

    if (n == 0)
        return 1;

    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    n |= n >> 32;
    return n + 1;
}

void AudioRingBuffer::reset (bool clearData) noexcept
{
    readIndex.store (0, std::memory_order_release);
    writeIndex.store (0, std::memory_order_release);

    // Counted after the counters restart, so a reader that sees the new count sees them restarted.
    resets.fetch_add (1, std::memory_order_release);

    if (clearData && ownSlots != nullptr)
    {
        // A reader that copies a cleared slot also sees the reset counted and drops its copy.
        std::atomic_thread_fence (std::memory_order_release);

        for (std::uint64_t i = 0; i < ownSlots->capacity; ++i)
            ownSlots->data[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
}

void AudioRingBuffer::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (ownSlots == nullptr || channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    for (int c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return;

    const auto& slots = *ownSlots;
    const auto w = writeIndex.load (std::memory_order_relaxed);
    const auto r = readIndex.load (std::memory_order_acquire);
    const auto freeSlots = slots.capacity + r - w;

    if (freeSlots < (std::uint64_t) numSamples)
        readIndex.store (r + ((std::uint64_t) numSamples - freeSlots), std::memory_order_release);

    // Pairs with the reader's acquire fence: a reader that sees any sample written below also sees
    // the read counter moved past the samples it overwrites.
    std::atomic_thread_fence (std::memory_order_release);

    const auto gain = 1.0f / (float) numChannels;

    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;

        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][i];

        const auto mono = sum * gain;
        slots.data[(size_t) ((w + (std::uint64_t) i) & slots.mask)].store (std::isfinite (mono) ? mono : 0.0f, std::memory_order_relaxed);
    }

    writeIndex.store (w + (std::uint64_t) numSamples, std::memory_order_release);
}

AudioRingBuffer::Position AudioRingBuffer::getPosition() const noexcept
{
    // The count is bumped after a reset restarts the write index, and a push publishes its index
    // after the count it belongs to: an index read between two equal counts belongs to that count
    // (or is the 0 of a reset in progress, which carries no samples).
    for (;;)
    {
        const auto before = resets.load (std::memory_order_acquire);
        const auto w = writeIndex.load (std::memory_order_acquire);

        if (resets.load (std::memory_order_acquire) == before)
            return { before, w };
    }
}

void AudioRingBuffer::readMostRecent (std::vector<float>& dest, size_t maxSamples) const
{
    readEndingAt (dest, getPosition(), maxSamples);
}

void AudioRingBuffer::readEndingAt (std::vector<float>& dest, Position end, size_t maxSamples) const
{
    // The position was taken before the slots are looked up: slots swapped in since then come with
    // a new reset count, which the copy checks first.
    const ReaderScope scope (*this);
    dest.clear();

    if (scope.slots() != nullptr)
        copyEndingAt (dest, *scope.slots(), end, maxSamples);
}

void AudioRingBuffer::copyEndingAt (std::vector<float>& dest, const Slots& from, Position end, size_t maxSamples) const
{
    if (maxSamples == 0 || resets.load (std::memory_order_acquire) != end.resets)
        return;

    // The read counter may already have moved past `end` (or been reset): never read more than one
    // ring's worth, nor anything below what is still held.
    const auto r = readIndex.load (std::memory_order_acquire);

    if (end.writeIndex <= r)
        return;

    const auto n = std::min ({ end.writeIndex - r, from.capacity, (std::uint64_t) maxSamples });
    const auto first = end.writeIndex - n;
    dest.reserve ((size_t) n);

    for (std::uint64_t i = 0; i < n; ++i)
        dest.push_back (from.data[(size_t) ((first + i) & from.mask)].load (std::memory_order_relaxed));

    std::atomic_thread_fence (std::memory_order_acquire);

    // A reset during the copy leaves nothing of what was meant; an overwrite leaves the newer part.
    if (resets.load (std::memory_order_relaxed) != end.resets)
    {
        dest.clear();
        return;
    }

    const auto oldestIntact = readIndex.load (std::memory_order_relaxed);

    if (oldestIntact > first)
        dest.erase (dest.begin(), dest.begin() + (std::ptrdiff_t) std::min (oldestIntact - first, n));
}

size_t AudioRingBuffer::pop (float* dest, size_t maxSamples) noexcept
{
    const ReaderScope scope (*this);

    if (dest == nullptr || maxSamples == 0 || scope.slots() == nullptr)
        return 0;

    const auto& slots = *scope.slots();
    const auto w = writeIndex.load (std::memory_order_acquire);
    const auto r = readIndex.load (std::memory_order_relaxed);
    const auto n = (size_t) std::min (w - r, (std::uint64_t) maxSamples);

    for (size_t i = 0; i < n; ++i)
        dest[i] = slots.data[(size_t) ((r + i) & slots.mask)].load (std::memory_order_relaxed);

    readIndex.store (r + n, std::memory_order_release);
    return n;
}

std::uint64_t AudioRingBuffer::getAvailable() const noexcept
{
    const auto w = writeIndex.load (std::memory_order_acquire);
    const auto r = readIndex.load (std::memory_order_acquire);

    // The counters are loaded one after the other, so a concurrent push or reset can put them out of order.
    return w > r ? std::min (w - r, getCapacity()) : 0;
}

} // namespace ostrel::audio
