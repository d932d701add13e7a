#include <gtest/gtest.h>

#include "state/TempoTimeline.h"

using ostrel::TempoTimeline;

namespace
{
std::vector<double> positions (const TempoTimeline& timeline)
{
    std::vector<double> result;

    for (const auto& event : timeline.getEvents())
        result.push_back (event.ppqPosition);

    return result;
}
} // namespace

TEST (TempoTimeline, RecordsChangesOfTempoAndMetreButNotForwardMovement)
{
    TempoTimeline timeline;
    timeline.noteSnapshot (0.0, 0.0, 120.0, 4, 4);

    for (int beat = 1; beat < 50; ++beat)
        timeline.noteSnapshot (beat, beat * 0.5, 120.0, 4, 4);

    timeline.noteSnapshot (50.0, 25.0, 120.0009, 4, 4); // within the tolerance
    EXPECT_EQ (timeline.getEvents().size(), 1u);

    timeline.noteSnapshot (51.0, 25.5, 128.0, 4, 4);
    timeline.noteSnapshot (52.0, 26.0, 128.0, 3, 4);
    timeline.noteSnapshot (53.0, 26.5, 128.0, 3, 8);
    EXPECT_EQ (positions (timeline), (std::vector<double> { 0.0, 51.0, 52.0, 53.0 }));

    const auto last = timeline.getEvents().back();
    EXPECT_EQ (last.bpm, 128.0);
    EXPECT_EQ (last.timeSigNumerator, 3);
    EXPECT_EQ (last.timeSigDenominator, 8);
    EXPECT_EQ (last.timeSeconds, 26.5);
}

TEST (TempoTimeline, AJumpBackIsComparedWithTheFurthestEvent)
{
    TempoTimeline timeline;
    timeline.noteSnapshot (10.0, 5.0, 120.0, 4, 4);

    timeline.noteSnapshot (9.6, 4.8, 120.0, 4, 4); // back by 0.4: nothing
    EXPECT_EQ (timeline.getEvents().size(), 1u);

    timeline.noteSnapshot (9.4, 4.7, 120.0, 4, 4); // back by 0.6: sorted in before
    EXPECT_EQ (positions (timeline), (std::vector<double> { 9.4, 10.0 }));

    // Playing on from there stays more than half a beat below 10, so each snapshot adds another.
    timeline.noteSnapshot (9.41, 4.705, 120.0, 4, 4);
    timeline.noteSnapshot (9.42, 4.71, 120.0, 4, 4);
    EXPECT_EQ (timeline.getEvents().size(), 4u);
    EXPECT_EQ (timeline.getEvents().back().ppqPosition, 10.0);
}

TEST (TempoTimeline, KeepsTheNewest1024ByPositionDroppingTheLowest)
{
    TempoTimeline timeline;

    for (int i = 0; i < 1024; ++i)
        timeline.noteSnapshot (1000.0 + i, 0.0, 100.0 + (i % 2), 4, 4); // alternating tempo: each is due

    ASSERT_EQ (timeline.getEvents().size(), TempoTimeline::maxEvents);
    EXPECT_EQ (timeline.getEvents().front().ppqPosition, 1000.0);

    // A further event above the rest pushes out the lowest.
    timeline.noteSnapshot (5000.0, 0.0, 90.0, 4, 4);
    ASSERT_EQ (timeline.getEvents().size(), TempoTimeline::maxEvents);
    EXPECT_EQ (timeline.getEvents().front().ppqPosition, 1001.0);
    EXPECT_EQ (timeline.getEvents().back().ppqPosition, 5000.0);

    // One below every other is itself the lowest, and so is dropped at once.
    timeline.noteSnapshot (1.0, 0.0, 90.0, 4, 4);
    ASSERT_EQ (timeline.getEvents().size(), TempoTimeline::maxEvents);
    EXPECT_EQ (timeline.getEvents().front().ppqPosition, 1001.0);
}
