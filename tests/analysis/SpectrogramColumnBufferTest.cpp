#include <gtest/gtest.h>

#include "analysis/SpectrogramColumnBuffer.h"

#include <vector>

using ostrel::SpectrogramColumnBuffer;

namespace
{
std::vector<float> columnOf (float value, int rows = 4)
{
    return std::vector<float> ((size_t) rows, value);
}
} // namespace

TEST (SpectrogramColumnBuffer, HoldsExactlyItsCapacity)
{
    for (const auto capacity : { 1, 2, 512 })
    {
        SCOPED_TRACE (capacity);
        SpectrogramColumnBuffer buffer (capacity, 4);
        EXPECT_EQ (buffer.getCapacity(), capacity);

        for (int i = 0; i < capacity; ++i)
            ASSERT_TRUE (buffer.pushColumn (columnOf ((float) i).data(), 4)) << i;

        EXPECT_FALSE (buffer.pushColumn (columnOf (-1.0f).data(), 4)); // full: the new column is dropped
        EXPECT_EQ (buffer.getNumReady(), capacity);

        std::vector<float> out (4);
        for (int i = 0; i < capacity; ++i)
        {
            ASSERT_TRUE (buffer.popColumn (out.data(), 4));
            EXPECT_EQ (out, columnOf ((float) i)) << "oldest first";
        }

        EXPECT_FALSE (buffer.popColumn (out.data(), 4));
    }

    // Nothing below one slot of one row.
    SpectrogramColumnBuffer tiny (0, 0);
    EXPECT_EQ (tiny.getCapacity(), 1);
    EXPECT_EQ (tiny.getRowsPerColumn(), 1);
    const float one = 1.0f;
    EXPECT_TRUE (tiny.pushColumn (&one, 1));
}

TEST (SpectrogramColumnBuffer, RefusesColumnsOfAnotherSizeAndLeavesEverythingAsItWas)
{
    SpectrogramColumnBuffer buffer (8, 4);
    ASSERT_TRUE (buffer.pushColumn (columnOf (1.0f).data(), 4));

    const auto wrong = columnOf (2.0f, 5);
    EXPECT_FALSE (buffer.pushColumn (wrong.data(), 5));
    EXPECT_FALSE (buffer.pushColumn (wrong.data(), 3));
    EXPECT_FALSE (buffer.pushColumn (nullptr, 4));
    EXPECT_EQ (buffer.getNumReady(), 1);

    auto out = columnOf (9.0f, 5);
    EXPECT_FALSE (buffer.popColumn (out.data(), 5));
    EXPECT_FALSE (buffer.popLatest (out.data(), 3));
    EXPECT_FALSE (buffer.popColumn (nullptr, 4));
    EXPECT_FALSE (buffer.popLatest (nullptr, 4));
    EXPECT_EQ (out, columnOf (9.0f, 5));
    EXPECT_EQ (buffer.getNumReady(), 1);

    juce::Array<float> array;
    ASSERT_TRUE (buffer.popColumn (array));
    EXPECT_EQ (array, juce::Array<float> ({ 1.0f, 1.0f, 1.0f, 1.0f }));
    EXPECT_FALSE (buffer.popColumn (array));
    EXPECT_EQ (array.size(), 4); // untouched when empty
}

TEST (SpectrogramColumnBuffer, PopLatestTakesEveryWaitingColumnAndReturnsTheNewest)
{
    SpectrogramColumnBuffer buffer (4, 4);
    auto out = columnOf (-1.0f);
    EXPECT_FALSE (buffer.popLatest (out.data(), 4));
    EXPECT_EQ (out, columnOf (-1.0f));

    // Wrapped around the end of the slots, so the newest sits in the second region.
    for (int round = 0; round < 2; ++round)
    {
        for (const auto v : { 1.0f, 2.0f, 3.0f })
            ASSERT_TRUE (buffer.pushColumn (columnOf (v + (float) round * 10.0f).data(), 4));

        EXPECT_TRUE (buffer.popLatest (out.data(), 4));
        EXPECT_EQ (out, columnOf (3.0f + (float) round * 10.0f));
        EXPECT_EQ (buffer.getNumReady(), 0);
    }

    buffer.pushColumn (columnOf (5.0f).data(), 4);
    buffer.pushColumn (columnOf (6.0f).data(), 4);
    buffer.reset();
    EXPECT_EQ (buffer.getNumReady(), 0);
    EXPECT_FALSE (buffer.popColumn (out.data(), 4));
}
