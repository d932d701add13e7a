#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ostrel
{

/**
    The programme's loudness since it last started, one row per 100 ms step: what the overview's whole
    view draws and what a report is made of. One thread appends (the analysis thread), any thread reads.

    Rows live in chunks of rowsPerChunk that are allocated as the programme grows and kept when it
    starts again, so the memory is about 20 bytes a row, 720 KB an hour, and never shrinks below the
    longest programme measured; maxRows (over 460 hours) is the most it keeps.

    Readers take rows with read(), which tells them when the programme started again while they read,
    so they never mix rows of two programmes.
*/
class ProgrammeHistory
{
public:
    struct Row
    {
        float timeSeconds = 0.0f; ///< the end of the step, in measured time since the programme started
        float momentaryLufs = 0.0f;
        float shortTermLufs = 0.0f;
        float integratedLufs = 0.0f;
        float truePeakDb = 0.0f; ///< the largest true peak within the step
    };

    static constexpr int rowsPerChunk = 4096;
    static constexpr int maxChunks = 4096;
    static constexpr std::int64_t maxRows = (std::int64_t) rowsPerChunk * maxChunks;

    ProgrammeHistory() = default;
    ~ProgrammeHistory();

    /** The appending thread. Keeps a row after the last; allocates a chunk every rowsPerChunk rows.
        Past maxRows the row is not kept. */
    void append (const Row& row);

    /** The appending thread: the programme starts again with no rows. Keeps the chunks. */
    void clear() noexcept;

    /** Any thread: rows kept so far. */
    std::int64_t size() const noexcept { return count.load (std::memory_order_acquire); }

    /** Any thread: changes whenever the programme starts again. */
    std::uint64_t getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }

    /** Any thread: calls visit (const Row&) for rows [from, to) of the generation given, clamped to the
        rows kept. Returns false, and the rows visited must be thrown away, when the programme started
        again before or while they were read. */
    template <typename Visit>
    bool read (std::uint64_t expectedGeneration, std::int64_t from, std::int64_t to, Visit&& visit) const
    {
        if (getGeneration() != expectedGeneration)
            return false;

        to = juce::jmin (to, size());

        for (auto i = juce::jmax<std::int64_t> (0, from); i < to; ++i)
            visit (load (i));

        // Pairs with the fence in clear(): a row rewritten after a restart implies a generation seen to change.
        std::atomic_thread_fence (std::memory_order_acquire);
        return generation.load (std::memory_order_relaxed) == expectedGeneration;
    }

    /** Any thread: bytes held by the chunks. */
    std::size_t getBytesHeld() const noexcept { return (std::size_t) chunksHeld.load (std::memory_order_relaxed) * sizeof (Chunk); }

private:
    struct StoredRow
    {
        std::atomic<float> timeSeconds, momentaryLufs, shortTermLufs, integratedLufs, truePeakDb;
    };

    using Chunk = std::array<StoredRow, rowsPerChunk>;

    Row load (std::int64_t index) const noexcept;

    std::array<std::atomic<Chunk*>, maxChunks> chunks {};
    std::atomic<int> chunksHeld { 0 };
    std::atomic<std::int64_t> count { 0 };
    std::atomic<std::uint64_t> generation { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgrammeHistory)
};

} // namespace ostrel
