#include <gtest/gtest.h>

#include "report/LoudnessReport.h"

#include <cmath>
#include <limits>

using ostrel::LoudnessReport;
namespace readings = ostrel::readings;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

// The picture prints each figure as the readings table does everywhere else, with the reading's unit.
TEST (LoudnessReport, FormatsFiguresAsTheirReadingsDoWithTheirUnit)
{
    struct Case
    {
        const ostrel::Reading& reading;
        double value;
        const char* expected;
    };

    const Case cases[] = {
        { readings::integrated, -14.2, "-14.2 LUFS" },
        { readings::integrated, -23.0, "-23.0 LUFS" },
        { readings::loudnessRange, 7.94, "7.9 LU" },
        { readings::loudnessRange, 0.0, "0.0 LU" },
        { readings::maxTruePeak, -1.0, "-1.0 dBTP" },
        { readings::maxTruePeak, -0.04, "0.0 dBTP" }, // never "-0.0"
        { readings::plr, 12.04, "12.0 dB" },
        { readings::integrated, notANumber, "--" },
        { readings::loudnessRange, notANumber, "--" },
        { readings::maxTruePeak, infinity, "--" },
        // Silence: the meters' floors, and anything below them.
        { readings::maxShortTerm, -120.0, "-inf LUFS" },
        { readings::maxMomentary, -120.7, "-inf LUFS" },
        { readings::maxMomentary, -119.9, "-119.9 LUFS" },
        { readings::maxTruePeak, -100.0, "-inf dBTP" },
        { readings::maxTruePeak, -99.9, "-99.9 dBTP" },
        { readings::integrated, -infinity, "-inf LUFS" },
        // A difference in LU has no silence.
        { readings::loudnessRange, -120.0, "-120.0 LU" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (LoudnessReport::formatFigure (c.reading, c.value), c.expected) << c.reading.key << " " << c.value;
        EXPECT_TRUE (LoudnessReport::formatFigure (c.reading, c.value).startsWith (c.reading.format (c.value))) << c.reading.key;
    }
}

// The figures come from a meter's readouts as the readings show them: "not measured yet" is no reading.
TEST (LoudnessReport, TakesItsSummaryFromTheProgrammesReadouts)
{
    ostrel::MeterReadouts programme;
    programme.integratedLufs = -14.26f;
    programme.loudnessRange = 6.5f;
    programme.loudnessRangeLowLufs = -18.0f;
    programme.loudnessRangeHighLufs = -11.5f;
    programme.maxMomentaryLufs = -9.0f;
    programme.maxShortTermLufs = -11.0f;
    programme.maxTruePeakDb = -0.7f;

    LoudnessReport report;
    report.setSummary (programme);
    EXPECT_EQ (report.integratedLufs, (double) -14.26f);
    EXPECT_EQ (report.loudnessRange, 6.5);
    EXPECT_EQ (report.loudnessRangeLowLufs, -18.0);
    EXPECT_EQ (report.loudnessRangeHighLufs, -11.5);
    EXPECT_EQ (report.maxMomentaryLufs, -9.0);
    EXPECT_EQ (report.maxShortTermLufs, -11.0);
    EXPECT_EQ (report.maxTruePeakDb, (double) -0.7f);
    EXPECT_EQ (report.plr, readings::plr.of (programme));

    programme.integratedLufs = programme.loudnessRange = programme.maxTruePeakDb = ostrel::noReadingDb;
    report.setSummary (programme);
    EXPECT_TRUE (std::isnan (report.integratedLufs));
    EXPECT_TRUE (std::isnan (report.loudnessRange));
    EXPECT_TRUE (std::isnan (report.maxTruePeakDb));
    EXPECT_TRUE (std::isnan (report.plr));
    EXPECT_EQ (report.maxMomentaryLufs, -9.0);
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
