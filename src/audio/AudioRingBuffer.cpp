#include "audio/AudioRingBuffer.h"

#include <algorithm>
#include <cmath>
#include <new>

#if JUCE_LINUX
#include <sys/mman.h>
#endif

namespace ostrel::audio
{

static_assert (std::atomic<float>::is_always_lock_free && sizeof (std::atomic<float>) == sizeof (float),
               "the ring's slots must cost what plain floats cost");

namespace
{
// The ring is tens of megabytes, cleared when it is made. Aligned to the 2 MiB pages that Linux can back
// it with when asked, so clearing it takes a few dozen page faults instead of tens of thousands.
constexpr std::align_val_t slotAlignment { (size_t) 2 << 20 };
} // namespace

void AudioRingBuffer::AlignedDelete::operator() (std::atomic<float>* slots) const noexcept
{
    ::operator delete[] (static_cast<void*> (slots), slotAlignment);
}

void AudioRingBuffer::initialise (size_t requestedCapacity)
{
    capacity = nextPowerOfTwo (std::max<size_t> (1, requestedCapacity));
    mask = capacity - 1;
    data.reset();

    const auto bytes = (size_t) capacity * sizeof (std::atomic<float>);
    auto* memory = ::operator new[] (bytes, slotAlignment);

#if JUCE_LINUX
    madvise (memory, bytes, MADV_HUGEPAGE); // advice only: without it the ring works all the same
#endif

    data.reset (static_cast<std::atomic<float>*> (memory));
    std::uninitialized_default_construct_n (data.get(), (size_t) capacity);
    reset (true);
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
    resets.fetch_add (1, std::memory_order_relaxed);
    readIndex.store (0, std::memory_order_release);
    writeIndex.store (0, std::memory_order_release);

    if (clearData)
        for (std::uint64_t i = 0; i < capacity; ++i)
            data[(size_t) i].store (0.0f, std::memory_order_relaxed);
}

void AudioRingBuffer::push (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (capacity == 0 || channels == nullptr || numChannels < 1 || numSamples < 1)
        return;

    for (int c = 0; c < numChannels; ++c)
        if (channels[c] == nullptr)
            return;

    const auto w = writeIndex.load (std::memory_order_relaxed);
    const auto r = readIndex.load (std::memory_order_acquire);
    const auto freeSlots = capacity + r - w;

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
        data[(size_t) ((w + (std::uint64_t) i) & mask)].store (std::isfinite (mono) ? mono : 0.0f, std::memory_order_relaxed);
    }

    writeIndex.store (w + (std::uint64_t) numSamples, std::memory_order_release);
}

void AudioRingBuffer::readMostRecent (std::vector<float>& dest, size_t maxSamples) const
{
    dest.clear();

    if (maxSamples == 0 || capacity == 0)
        return;

    const auto resetsBefore = resets.load (std::memory_order_acquire);
    const auto w = writeIndex.load (std::memory_order_acquire);
    const auto r = readIndex.load (std::memory_order_acquire);

    // Between the two loads the writer may overwrite past w or reset both counters, so the pair can be
    // out of order or further apart than the ring holds: never read more than one ring's worth.
    if (w <= r)
        return;

    const auto n = std::min ({ w - r, capacity, (std::uint64_t) maxSamples });
    dest.reserve ((size_t) n);

    for (std::uint64_t i = 0; i < n; ++i)
        dest.push_back (data[(size_t) ((w - n + i) & mask)].load (std::memory_order_relaxed));

    std::atomic_thread_fence (std::memory_order_acquire);

    // A reset during the copy leaves nothing of what was meant; an overwrite leaves the newer part.
    if (resets.load (std::memory_order_relaxed) != resetsBefore)
    {
        dest.clear();
        return;
    }

    const auto oldestIntact = readIndex.load (std::memory_order_relaxed);
    const auto first = w - n;

    if (oldestIntact > first)
        dest.erase (dest.begin(), dest.begin() + (std::ptrdiff_t) std::min (oldestIntact - first, n));
}

size_t AudioRingBuffer::pop (float* dest, size_t maxSamples) noexcept
{
    if (dest == nullptr || maxSamples == 0)
        return 0;

    const auto w = writeIndex.load (std::memory_order_acquire);
    const auto r = readIndex.load (std::memory_order_relaxed);
    const auto n = (size_t) std::min (w - r, (std::uint64_t) maxSamples);

    for (size_t i = 0; i < n; ++i)
        dest[i] = data[(size_t) ((r + i) & mask)].load (std::memory_order_relaxed);

    readIndex.store (r + n, std::memory_order_release);
    return n;
}

std::uint64_t AudioRingBuffer::getAvailable() const noexcept
{
    const auto w = writeIndex.load (std::memory_order_acquire);
    const auto r = readIndex.load (std::memory_order_acquire);

    // The counters are loaded one after the other, so a concurrent push or reset can put them out of order.
    return w > r ? std::min (w - r, capacity) : 0;
}

} // namespace ostrel::audio
