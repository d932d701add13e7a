#include <gtest/gtest.h>

#include "report/LoudnessReport.h"

#include <limits>

using ostrel::LoudnessReport;
using Unit = LoudnessReport::Unit;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (LoudnessReport, FormatsFiguresWithOneDecimalAndTheirUnit)
{
    struct Case
    {
        float value;
        Unit unit;
        const char* expected;
    };

    const Case cases[] = {
        { -14.2f, Unit::lufs, "-14.2 LUFS" },
        { -14.25f, Unit::lufs, "-14.3 LUFS" }, // halves round away from zero
        { -23.0f, Unit::lufs, "-23.0 LUFS" },
        { 7.94f, Unit::lu, "7.9 LU" },
        { 0.0f, Unit::lu, "0.0 LU" },
        { -1.0f, Unit::dbtp, "-1.0 dBTP" },
        { 0.3f, Unit::dbtp, "0.3 dBTP" },
        { -0.04f, Unit::dbtp, "0.0 dBTP" }, // never "-0.0"
        { notANumber, Unit::lufs, "--" },
        { notANumber, Unit::lu, "--" },
        { notANumber, Unit::dbtp, "--" },
        // Silence: the meters' floors, and anything below them.
        { -120.0f, Unit::lufs, "-inf LUFS" },
        { -120.7f, Unit::lufs, "-inf LUFS" },
        { -119.9f, Unit::lufs, "-119.9 LUFS" },
        { -100.0f, Unit::dbtp, "-inf dBTP" },
        { -99.9f, Unit::dbtp, "-99.9 dBTP" },
        { -infinity, Unit::lufs, "-inf LUFS" },
        { -infinity, Unit::dbtp, "-inf dBTP" },
        { infinity, Unit::dbtp, "+inf dBTP" },
        // A difference in LU has no silence.
        { -120.0f, Unit::lu, "-120.0 LU" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessReport::formatFigure (c.value, c.unit), c.expected) << c.value;
}

TEST (LoudnessReport, FormatsTimesAsMinutesOrHours)
{
    struct Case
    {
        double seconds;
        bool withHours;
        const char* expected;
    };

    const Case cases[] = {
        { 0.0, false, "00:00" },
        { 59.4, false, "00:59" },
        { 59.6, false, "01:00" },
        { 185.0, false, "03:05" },
        { 4500.0, false, "75:00" },
        { 0.0, true, "0:00:00" },
        { 185.0, true, "0:03:05" },
        { 3600.0, true, "1:00:00" },
        { 36000.0, true, "10:00:00" },
        { 45296.0, true, "12:34:56" },
        { -5.0, false, "00:00" },
        { std::numeric_limits<double>::quiet_NaN(), true, "0:00:00" },
        { std::numeric_limits<double>::infinity(), false, "00:00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoudnessReport::formatTime (c.seconds, c.withHours), c.expected) << c.seconds;
}

TEST (LoudnessReport, ItsTimelineIsTheDurationOrTheLastStep)
{
    LoudnessReport report;
    EXPECT_EQ (report.timelineSeconds(), 0.0);

    report.durationSeconds = 180.0;
    EXPECT_EQ (report.timelineSeconds(), 180.0);

    report.series.push_back ({ 179.9 });
    EXPECT_EQ (report.timelineSeconds(), 180.0);

    // A series that runs past the stated duration (a file whose header understated it) is all shown.
    report.series.push_back ({ 181.0 });
    EXPECT_EQ (report.timelineSeconds(), 181.0);

    report.durationSeconds = std::numeric_limits<double>::quiet_NaN();
    report.series.back().timeSeconds = std::numeric_limits<double>::infinity();
    EXPECT_EQ (report.timelineSeconds(), 0.0);
}
