#include "grid/Grid.h"

#include <gtest/gtest.h>

#include <limits>

namespace ostrel::grid
{
namespace
{
using Ranges = std::vector<Grid::BarRange>;

GridParams params (int64_t totalSamples, double barOffset = 0.0)
{
    GridParams p;
    p.totalSamples = totalSamples;
    p.barOffset = barOffset;
    return p;
}

TEST (GridTest, ConversionsAt120BpmFourFour48k)
{
    const Grid grid (params (200000));

    EXPECT_DOUBLE_EQ (grid.getSecondsPerBar(), 2.0);
    EXPECT_DOUBLE_EQ (grid.getSamplesPerBar(), 96000.0);
    EXPECT_EQ (grid.getSamplesPerBarRounded(), 96000);
    EXPECT_DOUBLE_EQ (grid.barsToSeconds (1.5), 3.0);
    EXPECT_EQ (grid.barsToSamples (1.5), 144000);
    EXPECT_DOUBLE_EQ (grid.samplesToBars (48000), 0.5);
    EXPECT_DOUBLE_EQ (grid.barAtSample (48000), 1.5);
}

TEST (GridTest, BarsToSamplesRoundsHalvesAwayFromZeroAndSaturates)
{
    GridParams p;
    p.sampleRate = 1.0; // two samples per bar
    const Grid grid (p);

    EXPECT_EQ (grid.barsToSamples (0.25), 1);
    EXPECT_EQ (grid.barsToSamples (-0.25), -1);
    EXPECT_EQ (grid.barsToSamples (0.2), 0);
    EXPECT_EQ (grid.barsToSamples (1.0e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ (grid.barsToSamples (-1.0e300), std::numeric_limits<int64_t>::lowest());
    EXPECT_EQ (grid.barsToSamples (std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST (GridTest, BarTableWorkedExamples)
{
    struct Case
    {
        int64_t totalSamples;
        double barOffset;
        Ranges expected;
    };

    const Case cases[] = {
        { 200000, 0.0, { { 0, 96000 }, { 96000, 192000 }, { 192000, 200000 } } },
        { 200000, 0.5, { { 0, 48000 }, { 48000, 144000 }, { 144000, 200000 } } },
        { 192000, 0.0, { { 0, 96000 }, { 96000, 192000 } } },
        { 1, 0.0, { { 0, 1 } } },
        { 200000, -1.0, { { 96000, 192000 }, { 192000, 200000 } } },
        { 200000, 2.5, { { 0, 48000 }, { 48000, 144000 }, { 144000, 200000 } } }, // bars wholly before 0 are skipped
        { 200000, -3.0, {} },                                                     // first bar begins after the end
        { 0, 0.0, {} },
        { -5, 0.0, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Grid (params (c.totalSamples, c.barOffset)).getBarLUT(), c.expected)
            << "total " << c.totalSamples << " offset " << c.barOffset;
}

TEST (GridTest, FractionalBarsOverlapByOneSampleAndCoverTheAudio)
{
    GridParams p;
    p.bpm = 133.0; // 86616.54... samples per bar
    p.totalSamples = 1000000;
    const Grid grid (p);
    const auto& lut = grid.getBarLUT();

    ASSERT_FALSE (lut.empty());
    EXPECT_EQ (lut.front().first, 0);
    EXPECT_EQ (lut.back().second, p.totalSamples);

    for (size_t i = 1; i < lut.size(); ++i)
        EXPECT_EQ (lut[i].first, lut[i - 1].second - 1) << "bar " << i;
}

TEST (GridTest, EmptyTableReadsBarOne)
{
    const Grid grid (params (0));
    EXPECT_TRUE (grid.getBarLUT().empty());
    EXPECT_EQ (grid.barAtSample (48000), 1.0);
    EXPECT_EQ (grid.barAtSample (-7), 1.0);
}

TEST (GridTest, UnusableParametersGiveNothingInsteadOfHanging)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double bpm;
        int beatsPerBar;
        double sampleRate;
        double barOffset;
    };

    const Case cases[] = {
        { 0.0, 4, 48000.0, 0.0 },
        { -120.0, 4, 48000.0, 0.0 },
        { nan, 4, 48000.0, 0.0 },
        { inf, 4, 48000.0, 0.0 },
        { 120.0, 0, 48000.0, 0.0 },
        { 120.0, -4, 48000.0, 0.0 },
        { -120.0, -4, 48000.0, 0.0 },
        { 120.0, 4, 0.0, 0.0 },
        { 120.0, 4, -48000.0, 0.0 },
        { 120.0, 4, nan, 0.0 },
        { 120.0, 4, inf, 0.0 },
        { 1.0e-320, 4, 48000.0, 0.0 },
        { 120.0, 4, 48000.0, nan },
        { 120.0, 4, 48000.0, inf },
    };

    for (const auto& c : cases)
    {
        GridParams p;
        p.bpm = c.bpm;
        p.beatsPerBar = c.beatsPerBar;
        p.sampleRate = c.sampleRate;
        p.barOffset = c.barOffset;
        p.totalSamples = 1000000;
        const Grid grid (p);

        EXPECT_TRUE (grid.getBarLUT().empty()) << c.bpm << " " << c.beatsPerBar << " " << c.sampleRate << " " << c.barOffset;
        EXPECT_TRUE (grid.scaleTemplateSections ({ { "Intro", 4 } }, p, {}).empty());
        EXPECT_EQ (grid.samplesToBars (48000), 0.0);
        EXPECT_EQ (grid.barsToSamples (2.0), 0);
    }
}

TEST (GridTest, FarOffsetsEndWithoutOverflow)
{
    EXPECT_TRUE (Grid (params (1000, 1.0e300)).getBarLUT().empty());
    EXPECT_TRUE (Grid (params (1000, -1.0e300)).getBarLUT().empty());
}

TEST (GridTest, SectionsLaidOutAndTruncated)
{
    const auto p = params (1000000);
    const auto sections = Grid (p).scaleTemplateSections ({ { "Intro", 4 }, { "Drop", 8 }, { "Outro", 4 } }, p,
                                                          { std::string ("#ff0000") });

    ASSERT_EQ (sections.size(), 2u); // the drop reaches the end, so the outro is not produced

    EXPECT_EQ (sections[0].label, "Intro");
    EXPECT_EQ (sections[0].startBar, 1);
    EXPECT_EQ (sections[0].endBar, 4);
    EXPECT_EQ (sections[0].bars, 4);
    EXPECT_EQ (sections[0].startSample, 0);
    EXPECT_EQ (sections[0].endSample, 384000);
    EXPECT_FALSE (sections[0].truncated);
    EXPECT_EQ (sections[0].colour, std::optional<std::string> ("#ff0000"));

    EXPECT_EQ (sections[1].label, "Drop");
    EXPECT_EQ (sections[1].startBar, 5);
    EXPECT_EQ (sections[1].endBar, 12);
    EXPECT_EQ (sections[1].startSample, 384000);
    EXPECT_EQ (sections[1].endSample, 1000000);
    EXPECT_TRUE (sections[1].truncated);
    EXPECT_FALSE (sections[1].colour.has_value());
}

TEST (GridTest, SectionOffsetShiftsLaterAndEmptyAudioKeepsOnlyTheFirst)
{
    const auto shifted = params (10000000, 0.5);
    const auto later = Grid (shifted).scaleTemplateSections ({ { "A", 2 }, { "B", 2 } }, shifted, {});
    ASSERT_EQ (later.size(), 2u);
    EXPECT_EQ (later[0].startSample, 48000);
    EXPECT_EQ (later[0].endSample, 240000);
    EXPECT_EQ (later[1].startSample, 240000);

    const auto empty = params (0);
    const auto first = Grid (empty).scaleTemplateSections ({ { "A", 2 }, { "B", 2 } }, empty, {});
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].endSample, 0);
    EXPECT_TRUE (first[0].truncated);
}

TEST (GridTest, HugeSectionLengthsDoNotOverflowBarNumbers)
{
    const auto p = params (std::numeric_limits<int64_t>::max());
    const auto sections = Grid (params (0)).scaleTemplateSections ({ { "A", std::numeric_limits<int>::max() }, { "B", std::numeric_limits<int>::max() } }, p, {});

    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[1].startBar, std::numeric_limits<int>::max());
    EXPECT_EQ (sections[1].endBar, std::numeric_limits<int>::max());
}

} // namespace
} // namespace ostrel::grid
