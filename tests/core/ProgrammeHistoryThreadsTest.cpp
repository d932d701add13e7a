// The programme's history against a reader on another thread: whole rows of one programme, never two.

#include <gtest/gtest.h>

#include "core/ProgrammeHistory.h"

#include <atomic>
#include <thread>

using ostrel::ProgrammeHistory;

namespace
{
// A row that says which programme and which step it belongs to.
ProgrammeHistory::Row rowFor (int programme, std::int64_t index)
{
    const auto p = (float) programme;
    return { (float) index, p, p, p, p };
}
} // namespace

TEST (ProgrammeHistory, KeepsRowsAcrossChunksAndStartsAgainWithTheChunksItHas)
{
    ProgrammeHistory history;
    EXPECT_EQ (history.size(), 0);
    EXPECT_EQ (history.getBytesHeld(), 0u);

    const auto rows = 2 * ProgrammeHistory::rowsPerChunk + 5;
    for (int i = 0; i < rows; ++i)
        history.append (rowFor (1, i));

    ASSERT_EQ (history.size(), rows);
    const auto chunkBytes = history.getBytesHeld() / 3;
    EXPECT_LE (chunkBytes, 20u * (size_t) ProgrammeHistory::rowsPerChunk); // about 20 bytes a row

    // Any range, clamped to the rows kept.
    std::int64_t seen = 0, next = ProgrammeHistory::rowsPerChunk - 2;
    EXPECT_TRUE (history.read (history.getGeneration(), next, rows + 100, [&] (const ProgrammeHistory::Row& row) {
        EXPECT_EQ (row.timeSeconds, (float) next++);
        EXPECT_EQ (row.momentaryLufs, 1.0f);
        ++seen;
    }));
    EXPECT_EQ (seen, rows - (ProgrammeHistory::rowsPerChunk - 2));

    const auto before = history.getGeneration();
    history.clear();
    EXPECT_EQ (history.size(), 0);
    EXPECT_NE (history.getGeneration(), before);
    EXPECT_FALSE (history.read (before, 0, 10, [] (const ProgrammeHistory::Row&) {}));

    history.append (rowFor (2, 0));
    EXPECT_EQ (history.size(), 1);
    EXPECT_EQ (history.getBytesHeld(), 3 * chunkBytes);
}

// A writer that keeps appending and starting again against a reader: whenever read() says the rows are
// good, they all belong to the generation asked for and sit at their own index.
TEST (ProgrammeHistory, AReaderNeverTakesRowsOfTwoProgrammes)
{
    ProgrammeHistory history;
    std::atomic<bool> done { false };
    std::atomic<int> programmeOfGeneration[64] {};
    int mixed = 0;
    std::atomic<int> goodReads { 0 };
    programmeOfGeneration[0] = 1;

    std::thread reader ([&] {
        while (! done.load())
        {
            const auto generation = history.getGeneration();
            const auto expected = (float) programmeOfGeneration[generation % 64].load();
            std::int64_t index = 0;
            int wrong = 0;

            if (history.read (generation, 0, history.size(), [&] (const ProgrammeHistory::Row& row) {
                    wrong += (row.timeSeconds != (float) index++ || row.momentaryLufs != expected || row.truePeakDb != expected) ? 1 : 0;
                }))
            {
                mixed += wrong;
                ++goodReads;
            }
        }
    });

    // On a busy machine the reader may start late: the writer goes on until it has read a few times.
    for (int programme = 1; programme < 60 || (goodReads.load() < 20 && programme < 1000000); ++programme)
    {
        for (int i = 0; i < 3000; ++i)
            history.append (rowFor (programme, i));

        programmeOfGeneration[(history.getGeneration() + 1) % 64] = programme + 1;
        history.clear();
    }

    done = true;
    reader.join();
    EXPECT_GT (goodReads.load(), 0);
    EXPECT_EQ (mixed, 0);
}
