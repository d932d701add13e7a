#include <gtest/gtest.h>

#include "report/ColumnReducer.h"

#include <cmath>
#include <limits>
#include <map>
#include <random>

using ostrel::ColumnReducer;
using Point = juce::Point<float>;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

struct Extent
{
    float top = std::numeric_limits<float>::max();
    float bottom = std::numeric_limits<float>::lowest();
    int count = 0;
};

std::map<long, Extent> extentsByColumn (const std::vector<Point>& points)
{
    std::map<long, Extent> extents;

    for (const auto& p : points)
    {
        if (! std::isfinite (p.y))
            continue;

        auto& e = extents[(long) std::floor (p.x)];
        e.top = juce::jmin (e.top, p.y);
        e.bottom = juce::jmax (e.bottom, p.y);
        ++e.count;
    }

    return extents;
}
} // namespace

TEST (ColumnReducer, KeepsEveryColumnsExtremesAndItsEnds)
{
    // 100 points per pixel column over 50 columns, in a noisy wave.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-20.0f, 20.0f);
    std::vector<Point> points;

    for (int i = 0; i < 5000; ++i)
        points.push_back ({ 10.0f + (float) i * 0.01f, 300.0f + 100.0f * std::sin ((float) i * 0.003f) + noise (random) });

    const auto runs = ColumnReducer::reduce (points);
    ASSERT_EQ (runs.size(), 1u);
    const auto& run = runs.front();

    EXPECT_LE (run.size(), 4u * 50u);
    EXPECT_EQ (run.front(), points.front());
    EXPECT_EQ (run.back(), points.back());

    const auto before = extentsByColumn (points);
    const auto after = extentsByColumn (run);
    ASSERT_EQ (before.size(), after.size());

    for (const auto& [column, extent] : before)
    {
        EXPECT_EQ (after.at (column).top, extent.top) << column;
        EXPECT_EQ (after.at (column).bottom, extent.bottom) << column;
        EXPECT_LE (after.at (column).count, 4) << column;
    }

    // The kept points come in the order they were given.
    for (size_t i = 1; i < run.size(); ++i)
        EXPECT_LE (run[i - 1].x, run[i].x);
}

TEST (ColumnReducer, PassesASparseLineThroughUnchanged)
{
    const std::vector<Point> points { { 0.5f, 10.0f }, { 3.0f, 20.0f }, { 7.2f, 5.0f }, { 9.9f, 12.0f } };
    const auto runs = ColumnReducer::reduce (points);
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_EQ (runs.front(), points);
}

TEST (ColumnReducer, BreaksTheLineWhereAPointIsMissingEvenWithinAColumn)
{
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        std::vector<std::vector<Point>> expected;
    };

    const Case cases[] = {
        { "a gap across columns",
          { { 0, 1 }, { 1, 2 }, { 2, notANumber }, { 3, notANumber }, { 4, 3 }, { 5, 4 } },
          { { { 0, 1 }, { 1, 2 } }, { { 4, 3 }, { 5, 4 } } } },
        { "a gap within one column",
          { { 0.1f, 1 }, { 0.2f, 2 }, { 0.3f, notANumber }, { 0.4f, 5 }, { 0.5f, 3 } },
          { { { 0.1f, 1 }, { 0.2f, 2 } }, { { 0.4f, 5 }, { 0.5f, 3 } } } },
        { "a missing x",
          { { 0, 1 }, { 1, 2 }, { notANumber, 3 }, { 3, 4 }, { 4, 5 } },
          { { { 0, 1 }, { 1, 2 } }, { { 3, 4 }, { 4, 5 } } } },
        { "lone points between gaps draw nothing",
          { { 0, 1 }, { 1, notANumber }, { 2, 3 }, { 3, std::numeric_limits<float>::infinity() }, { 4, 5 } },
          {} },
        { "nothing", {}, {} },
        { "nothing but gaps", { { 0, notANumber }, { 1, notANumber } }, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ColumnReducer::reduce (c.points), c.expected) << c.name;
}
