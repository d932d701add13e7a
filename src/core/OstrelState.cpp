#include "core/OstrelState.h"

namespace ostrel
{

SnapshotRing::SnapshotRing (int capacity)
{
    const auto size = juce::nextPowerOfTwo (juce::jmax (1, capacity));
    jassert (juce::isPowerOfTwo (size)); // src/core/OstrelState
    mask = size - 1;
    jassert (mask <= 2147483646); // src/core/OstrelState
    slots = std::vector<AtomicPayload<UiSnapshot>> ((size_t) size);
}

void SnapshotRing::push (const UiSnapshot& snapshot) noexcept
{
    const auto w = writeIndex.load (std::memory_order_relaxed);

    // Pairs with the consumer's acquire fence: a reader that sees any word of this write
    // also sees writeIndex == w and knows the slot it copied may be torn.
    std::atomic_thread_fence (std::memory_order_release);
    slots[(size_t) (w & (std::uint64_t) mask)].store (snapshot);
    writeIndex.store (w + 1, std::memory_order_release);
}

bool SnapshotRing::pop (UiSnapshot& dest) noexcept
{
    const auto capacity = (std::uint64_t) mask + 1;
    auto r = readIndex.load (std::memory_order_relaxed);

    for (;;)
    {
        const auto w = writeIndex.load (std::memory_order_acquire);

        if (r == w)
            return false;

        // While push number w is being written it occupies slot w & mask, so the oldest slot
        // that is whole is w - capacity + 1.
        if (w - r >= capacity)
            r = w - capacity + 1;

        const auto copy = slots[(size_t) (r & (std::uint64_t) mask)].load();
        std::atomic_thread_fence (std::memory_order_acquire);

        // Push number r + capacity rewrites the slot just copied; once writeIndex has reached it the
        // copy may be torn, so skip forward and try again.
        if (writeIndex.load (std::memory_order_relaxed) - r >= capacity)
            continue;

        dest = copy;
        readIndex.store (r + 1, std::memory_order_release);
        return true;
    }
}

//==============================================================================
void StereoTapBuffer::pushFromAudioThread (const float* left, const float* right, int numSamples, int stride) noexcept
{
    if (left == nullptr || right == nullptr || numSamples < 1 || stride < 1)
        return;

    auto i = writeIndex.load (std::memory_order_relaxed);

    for (int index = 0; index < numSamples; index += stride)
    {
        const Sample pair { left[index], right[index] };
        std::uint64_t word = 0;
        std::memcpy (&word, &pair, sizeof (word));
        samples[(size_t) i].store (word, std::memory_order_relaxed);
        i = (i + 1) & (capacity - 1);
    }

    writeIndex.store (i, std::memory_order_release);
}

int StereoTapBuffer::copyLatestForUI (Sample* dest, int maxCount) const noexcept
{
    if (dest == nullptr || maxCount <= 0)
        return 0;

    const auto n = juce::jmin (maxCount, capacity);
    const auto w = writeIndex.load (std::memory_order_acquire);

    for (int i = 0; i < n; ++i)
    {
        auto slot = w - 1 - i;

        if (slot < 0)
            slot += capacity;

        const auto word = samples[(size_t) slot].load (std::memory_order_relaxed);
        std::memcpy (static_cast<void*> (&dest[n - 1 - i]), &word, sizeof (word));
    }

    return n;
}

} // namespace ostrel
