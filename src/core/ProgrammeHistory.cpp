/*
 * Keeps an append-only history of loudness rows in fixed-size chunks, each allocated the first
 * time a row lands in it and freed only by the destructor. append fills a row's fields as relaxed
 * atomics, then publishes the new count with release, so a reader that acquires the count can load
 * every row below it. clear rewinds the count and bumps the generation but keeps the chunks, which
 * later appends reuse.
 */
#include "core/ProgrammeHistory.h"

namespace ostrel
{

ProgrammeHistory::~ProgrammeHistory()
{
    for (auto& chunk : chunks)
        delete chunk.load (std::memory_order_relaxed);
}

void ProgrammeHistory::append (const Row& row)
{
    const auto index = count.load (std::memory_order_relaxed);

    // Once maxRows rows are held, further rows are dropped without notice.
    if (index >= maxRows)
        return;

    // The index divided by rowsPerChunk picks the chunk; the remainder picks the row within it.
    auto& slot = chunks[(size_t) (index / rowsPerChunk)];
    auto* chunk = slot.load (std::memory_order_relaxed);

    if (chunk == nullptr)
    {
        chunk = new Chunk();
        // Released so that a reader that sees this pointer also sees a fully constructed chunk.
        slot.store (chunk, std::memory_order_release);
        chunksHeld.fetch_add (1, std::memory_order_relaxed);
    }

    auto& stored = (*chunk)[(size_t) (index % rowsPerChunk)];
    stored.timeSeconds.store (row.timeSeconds, std::memory_order_relaxed);
    stored.momentaryLufs.store (row.momentaryLufs, std::memory_order_relaxed);
    stored.shortTermLufs.store (row.shortTermLufs, std::memory_order_relaxed);
    stored.integratedLufs.store (row.integratedLufs, std::memory_order_relaxed);
    stored.truePeakDb.store (row.truePeakDb, std::memory_order_relaxed);
    // The count moves only after every field is stored.
    count.store (index + 1, std::memory_order_release);
}

void ProgrammeHistory::clear() noexcept
{
    count.store (0, std::memory_order_relaxed);
    generation.fetch_add (1, std::memory_order_relaxed);

    // Rows written from here on are seen only with the new generation (see read()).
    std::atomic_thread_fence (std::memory_order_release);
}

ProgrammeHistory::Row ProgrammeHistory::load (std::int64_t index) const noexcept
{
    // The index must lie below a count already read, because only the chunks up to that count have
    // been allocated.
    const auto& stored = (*chunks[(size_t) (index / rowsPerChunk)].load (std::memory_order_acquire))[(size_t) (index % rowsPerChunk)];
    return { stored.timeSeconds.load (std::memory_order_relaxed), stored.momentaryLufs.load (std::memory_order_relaxed),
             stored.shortTermLufs.load (std::memory_order_relaxed), stored.integratedLufs.load (std::memory_order_relaxed),
             stored.truePeakDb.load (std::memory_order_relaxed) };
}

} // namespace ostrel
