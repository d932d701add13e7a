#include "report/ColumnReducer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel
{

namespace
{
/** The points of one pixel column worth keeping, by their place in the line. */
class Column
{
public:
    bool isOpen() const noexcept { return open; }
    long index() const noexcept { return column; }

    void start (size_t i, juce::Point<float> p) noexcept
    {
        open = true;
        column = (long) std::floor (p.x);
        first = last = lowest = highest = { i, p };
    }

    void add (size_t i, juce::Point<float> p) noexcept
    {
        last = { i, p };

        if (p.y < highest.point.y)
            highest = { i, p };

        if (p.y > lowest.point.y)
            lowest = { i, p };
    }

    /** Appends the kept points in their order, each once, and closes the column. */
    void flushInto (ColumnReducer::Run& run) noexcept
    {
        if (! open)
            return;

        std::array<Kept, 4> kept { first, highest, lowest, last };
        std::sort (kept.begin(), kept.end(), [] (const Kept& a, const Kept& b) { return a.index < b.index; });

        for (size_t k = 0; k < kept.size(); ++k)
            if (k == 0 || kept[k].index != kept[k - 1].index)
                run.push_back (kept[k].point);

        open = false;
    }

private:
    struct Kept
    {
        size_t index = 0;
        juce::Point<float> point;
    };

    bool open = false;
    long column = 0;
    Kept first, last, lowest, highest;
};
} // namespace

std::vector<ColumnReducer::Run> ColumnReducer::reduce (const std::vector<juce::Point<float>>& points)
{
    std::vector<Run> runs;
    Run run;
    Column column;

    const auto endRun = [&] {
        column.flushInto (run);

        // A lone point is no line.
        if (run.size() >= 2)
            runs.push_back (std::move (run));

        run = {};
    };

    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto p = points[i];

        if (! (std::isfinite (p.x) && std::isfinite (p.y)))
        {
            endRun();
            continue;
        }

        if (column.isOpen() && (long) std::floor (p.x) != column.index())
            column.flushInto (run);

        if (column.isOpen())
            column.add (i, p);
        else
            column.start (i, p);
    }

    endRun();
    return runs;
}

} // namespace ostrel
