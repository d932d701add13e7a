#include <gtest/gtest.h>

#include "report/LoudnessReportLayout.h"

#include <cmath>
#include <limits>

using ostrel::LoudnessReport;
using ostrel::LoudnessReportLayout;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

LoudnessReport figures (float lraLow, float lraHigh, float integrated, float maxMomentary, float maxShortTerm)
{
    LoudnessReport r;
    r.durationSeconds = 180.0;
    r.loudnessRangeLowLufs = lraLow;
    r.loudnessRangeHighLufs = lraHigh;
    r.loudnessRange = lraHigh - lraLow;
    r.integratedLufs = integrated;
    r.maxMomentaryLufs = maxMomentary;
    r.maxShortTermLufs = maxShortTerm;
    return r;
}

LoudnessReport withTarget (LoudnessReport r, float lufs, float tolerance, float ceiling)
{
    r.target = ostrel::DeliveryTarget { "target", lufs, tolerance, ceiling };
    return r;
}
} // namespace

TEST (LoudnessReportLayout, FitsTheLevelAxisToTheProgrammeInWholeGridSteps)
{
    struct Case
    {
        const char* name;
        LoudnessReport report;
        float low, high, step;
    };

    const auto song = figures (-22.0f, -12.0f, -14.5f, -8.3f, -10.1f);
    const auto speech = figures (-30.0f, -20.0f, -23.2f, -15.0f, -18.0f);

    const Case cases[] = {
        // 10 LU below the range's low end (-32), 3 LU above the loudest momentary reading (-5.3).
        { "a song", song, -35.0f, -5.0f, 5.0f },
        // The ceiling (-1 dBTP) with 1 dB to spare lifts the top to 0.
        { "a song against a streaming target", withTarget (song, -14.0f, 1.0f, -1.0f), -35.0f, 0.0f, 5.0f },
        { "speech against a broadcast target", withTarget (speech, -23.0f, 0.5f, -1.0f), -40.0f, 0.0f, 5.0f },
        // A target band below the programme pulls the bottom down to keep it in view.
        { "a dense song", figures (-18.0f, -12.0f, -14.5f, -8.3f, -10.1f), -30.0f, -5.0f, 5.0f },
        { "a dense song against a broadcast target", withTarget (figures (-18.0f, -12.0f, -14.5f, -8.3f, -10.1f), -23.0f, 0.5f, -1.0f), -35.0f, 0.0f, 5.0f },
        { "a quiet programme against a loud target", withTarget (figures (-50.0f, -40.0f, -44.0f, -36.0f, -38.0f), -14.0f, 1.0f, -1.0f), -60.0f, 0.0f, 10.0f },
        // Only an integrated loudness: at least 20 LU tall, on a finer grid.
        { "a steady tone", figures (notANumber, notANumber, -14.0f, notANumber, notANumber), -32.0f, -10.0f, 2.0f },
        { "nothing measured", figures (notANumber, notANumber, notANumber, notANumber, notANumber), -60.0f, 0.0f, 10.0f },
        { "silence", figures (-infinity, -infinity, -120.7f, -120.7f, -120.7f), -60.0f, 0.0f, 10.0f },
        // Figures beyond reason are held to the axis's limits (-90 … +12) before it is rounded out.
        { "a broken meter", figures (-95.0f, 50.0f, -85.0f, 90.0f, 80.0f), -100.0f, 20.0f, 20.0f },
    };

    for (const auto& c : cases)
    {
        const LoudnessReportLayout layout (c.report, 1600, 900);
        EXPECT_EQ (layout.getLevelRange().getStart(), c.low) << c.name;
        EXPECT_EQ (layout.getLevelRange().getEnd(), c.high) << c.name;
        EXPECT_EQ (layout.getLevelStep(), c.step) << c.name;
    }
}

TEST (LoudnessReportLayout, MapsTimeAndLevelOntoThePlotAndPinsWhatLiesBeyond)
{
    const LoudnessReportLayout layout (figures (-22.0f, -12.0f, -14.5f, -8.3f, -10.1f), 1600, 900);
    const auto plot = layout.getPlot();
    ASSERT_EQ (layout.getLevelRange(), juce::Range<float> (-35.0f, -5.0f));

    EXPECT_FLOAT_EQ (layout.xForTime (0.0), plot.getX());
    EXPECT_FLOAT_EQ (layout.xForTime (90.0), plot.getCentreX());
    EXPECT_FLOAT_EQ (layout.xForTime (180.0), plot.getRight());
    EXPECT_FLOAT_EQ (layout.xForTime (-3.0), plot.getX());
    EXPECT_FLOAT_EQ (layout.xForTime (200.0), plot.getRight());

    EXPECT_FLOAT_EQ (layout.yForLevel (-35.0f), plot.getBottom());
    EXPECT_FLOAT_EQ (layout.yForLevel (-20.0f), plot.getCentreY());
    EXPECT_FLOAT_EQ (layout.yForLevel (-5.0f), plot.getY());
    EXPECT_FLOAT_EQ (layout.yForLevel (-120.7f), plot.getBottom());
    EXPECT_FLOAT_EQ (layout.yForLevel (-infinity), plot.getBottom());
    EXPECT_FLOAT_EQ (layout.yForLevel (infinity), plot.getY());
    EXPECT_TRUE (std::isnan (layout.yForLevel (notANumber)));
}

TEST (LoudnessReportLayout, ScalesEveryAreaWithTheSize)
{
    const auto report = figures (-22.0f, -12.0f, -14.5f, -8.3f, -10.1f);
    const LoudnessReportLayout normal (report, 1600, 900);
    const LoudnessReportLayout sharp (report, 3200, 1800);

    EXPECT_EQ (normal.getScale(), 1.0f);
    EXPECT_EQ (sharp.getScale(), 2.0f);
    EXPECT_EQ (sharp.getPlot(), normal.getPlot() * 2.0f);
    EXPECT_EQ (sharp.getPlotPanel(), normal.getPlotPanel() * 2.0f);
    EXPECT_EQ (sharp.getSummaryBox(), normal.getSummaryBox() * 2.0f);
    EXPECT_EQ (sharp.getLegendArea(), normal.getLegendArea() * 2.0f);
    EXPECT_EQ (sharp.getTimeStep(), normal.getTimeStep());
    EXPECT_EQ (sharp.getLevelRange(), normal.getLevelRange());

    // Beside each other and inside the picture at any shape and size; sides beyond reason are clamped.
    const std::pair<int, int> sizes[] = { { 1600, 900 }, { 900, 900 }, { 2400, 900 }, { 1, 1 }, { -5, 100000 } };

    for (const auto& [width, height] : sizes)
    {
        const LoudnessReportLayout layout (report, width, height);
        const auto picture = juce::Rectangle<int> (layout.getWidth(), layout.getHeight()).toFloat();
        EXPECT_TRUE (juce::isPositiveAndNotGreaterThan (layout.getWidth(), LoudnessReportLayout::maxSize));
        EXPECT_GE (layout.getWidth(), LoudnessReportLayout::minSize);
        EXPECT_TRUE (picture.contains (layout.getPlotPanel())) << width << "x" << height;
        EXPECT_TRUE (picture.contains (layout.getSummaryBox())) << width << "x" << height;
        EXPECT_TRUE (layout.getPlotPanel().contains (layout.getPlot())) << width << "x" << height;
        EXPECT_FALSE (layout.getPlotPanel().intersects (layout.getSummaryBox())) << width << "x" << height;
        EXPECT_GT (layout.getPlot().getWidth(), 0.0f) << width << "x" << height;
    }
}

TEST (LoudnessReportLayout, TicksTimeInStepsAPersonCountsIn)
{
    struct Case
    {
        double seconds;
        double step;
        const char* lastLabel;
    };

    const Case cases[] = {
        { 5.0, 1.0, "00:05" },
        { 180.0, 30.0, "03:00" },
        { 1800.0, 300.0, "30:00" },
        { 3600.0, 600.0, "1:00:00" },
        { 36000.0, 3600.0, "10:00:00" },
        { 0.0, 1.0, "00:01" }, // nothing known: one second, so that nothing divides by zero
    };

    for (const auto& c : cases)
    {
        LoudnessReport report;
        report.durationSeconds = c.seconds;
        const LoudnessReportLayout layout (report, 1600, 900);
        EXPECT_EQ (layout.getTimeStep(), c.step) << c.seconds;
        EXPECT_EQ (layout.timeLabel (layout.getTimelineSeconds()), c.lastLabel) << c.seconds;
    }
}
