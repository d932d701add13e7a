// The report as it goes on paper: the light theme's contrast, traces that stay under the maxima the
// summary prints, and the batch sheet's pages.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "report/BatchSheet.h"
#include "report/LoudnessReportPainter.h"
#include "report/SyntheticProgramme.h"

#include <cmath>
#include <set>

namespace
{
using ostrel::LoudnessReport;
using ostrel::LoudnessReportPainter;
using ostrel::ReportDrawing;
using Roles = LoudnessReportPainter::Roles;

/** WCAG's relative luminance of an opaque colour. */
double luminance (juce::Colour c)
{
    const auto channel = [] (float v) { return v <= 0.03928f ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel (c.getFloatRed()) + 0.7152 * channel (c.getFloatGreen()) + 0.0722 * channel (c.getFloatBlue());
}

/** WCAG's contrast ratio of a colour (its alpha laid over the ground) against the ground. */
double contrast (juce::Colour colour, juce::Colour ground)
{
    const auto a = luminance (ground.overlaidWith (colour)), b = luminance (ground);
    return (juce::jmax (a, b) + 0.05) / (juce::jmin (a, b) + 0.05);
}

LoudnessReport songWithEverything()
{
    auto report = ostrel::test::SyntheticProgramme::make (200.0, [] (double t) { return (float) (-16.0 + 5.0 * std::sin (t / 9.0)); });
    report.loudnessRange = 8.0;
    report.loudnessRangeLowLufs = -21.0;
    report.loudnessRangeHighLufs = -13.0;
    report.samplePeakDb = -0.4;
    report.clippingSeconds = 0.0;
    report.target = ostrel::DeliveryTarget::named ("streaming");
    report.verdict = report.target->judge ({});
    report.programmeTitle = "Night Drive";
    report.client = "Client Co";
    report.engineer = "A. Engineer";
    report.note = "Master 3 for approval";
    report.measuredAt = juce::Time (2026, 4, 4, 13, 7);
    return report;
}

TEST (ReportForPrint, LightThemeTextAndLinesStandOutFromThePaper)
{
    const auto& theme = ostrel::ReportTheme::light();
    const LoudnessReportPainter painter (songWithEverything(), 1600, 900, theme);
    const auto& drawing = painter.getDrawing();
    EXPECT_EQ (drawing.background, juce::Colours::white);

    // Text at least 4.5:1 on its panel (the verdict's on its tinted badge), as for small print.
    for (const auto* text : drawing.all<ReportDrawing::Text>())
    {
        auto ground = theme.panel;

        if (text->role == Roles::verdict)
            ground = theme.panel.overlaidWith (text->colour.withAlpha (0.18f));

        EXPECT_GE (contrast (text->colour, ground), 4.5) << text->text;
    }

    // The readings' lines and the ceiling at least 3:1, as for graphics.
    for (const auto* role : { Roles::momentary, Roles::shortTerm, Roles::integrated, Roles::ceiling, Roles::loudnessRange, Roles::targetBand })
    {
        const auto lines = drawing.withRole<ReportDrawing::Polyline> (role);
        ASSERT_FALSE (lines.empty()) << role;

        for (const auto* line : lines)
            EXPECT_GE (contrast (line->stroke.colour, theme.panel), 3.0) << role;
    }

    // The dark theme is the window's, unchanged.
    EXPECT_EQ (LoudnessReportPainter (songWithEverything()).getDrawing().background, ostrel::ReportTheme::dark().background);
}

TEST (ReportForPrint, NoTracePointLiesAboveTheMaximumTheSummaryPrints)
{
    // A meter's first readings cover less than their window: here they read louder than any full one.
    auto report = songWithEverything();
    for (auto& step : report.series)
    {
        if (step.timeSeconds < 0.4)
            step.momentaryLufs = (float) report.maxMomentaryLufs + 6.0f;

        if (step.timeSeconds < 3.0)
            step.shortTermLufs = (float) report.maxShortTermLufs + 6.0f;
    }

    const LoudnessReportPainter painter (report);
    const auto& layout = painter.getLayout();

    for (const auto& [role, maximum, window] : { std::tuple (Roles::momentary, report.maxMomentaryLufs, 0.4), std::tuple (Roles::shortTerm, report.maxShortTermLufs, 3.0) })
    {
        const auto lines = painter.getDrawing().withRole<ReportDrawing::Polyline> (role);
        ASSERT_FALSE (lines.empty());
        auto first = std::numeric_limits<float>::max();

        for (const auto* line : lines)
            for (const auto& point : line->points)
            {
                EXPECT_GE (point.y, layout.yForLevel ((float) maximum) - 0.01f) << role;
                first = juce::jmin (first, point.x);
            }

        // It begins where its window is full, not later.
        EXPECT_NEAR (first, layout.xForTime (window), 1.0f) << role;
    }
}

TEST (ReportForPrint, TheSummaryCarriesTheFiguresAndWhatThePersonAdded)
{
    const auto report = songWithEverything();
    const LoudnessReportPainter painter (report);
    const auto& drawing = painter.getDrawing();
    const auto textOf = [&drawing] (const char* role) {
        const auto found = drawing.withRole<ReportDrawing::Text> (role);
        return found.empty() ? juce::String() : found.front()->text;
    };

    EXPECT_EQ (textOf (Roles::programmeTitle), "Night Drive");
    EXPECT_EQ (textOf (Roles::title), "programme.wav");
    EXPECT_EQ (textOf (Roles::client), "Client Co");
    EXPECT_EQ (textOf (Roles::engineer), "A. Engineer");
    EXPECT_EQ (textOf (Roles::note), "Master 3 for approval");
    EXPECT_EQ (textOf (Roles::maxSamplePeakFigure), "-0.4 dBFS");
    EXPECT_EQ (textOf (Roles::clippingFigure), "none");
    EXPECT_TRUE (textOf (Roles::made).contains ("measured " + juce::Time (2026, 4, 4, 13, 7).toISO8601 (true).substring (0, 10))) << textOf (Roles::made);
    EXPECT_TRUE (textOf (Roles::standard).contains ("-70 LUFS and -10 LU"));

    // Without them nothing stands empty.
    auto bare = report;
    bare.programmeTitle = bare.client = bare.engineer = bare.note = {};
    bare.samplePeakDb = LoudnessReport::noReading;
    for (const auto* role : { Roles::programmeTitle, Roles::client, Roles::engineer, Roles::note, Roles::maxSamplePeakFigure })
        EXPECT_TRUE (LoudnessReportPainter (bare).getDrawing().withRole<ReportDrawing::Text> (role).empty()) << role;
}

TEST (ReportForPrint, TheBatchSheetListsEveryFileOnceOverAsManyPagesAsItNeeds)
{
    const auto target = ostrel::DeliveryTarget::named ("ebu-r128");
    std::vector<ostrel::BatchSheet::Row> rows;

    for (int i = 0; i < 100; ++i)
    {
        ostrel::MeterReadouts programme;
        programme.integratedLufs = -23.0f + (float) (i % 3);
        programme.maxTruePeakDb = -3.0f;
        programme.maxMomentaryLufs = programme.maxShortTermLufs = -18.0f;
        programme.loudnessRange = 5.0f;

        if (i == 42)
            rows.push_back ({ "file-42.wav", std::nullopt, std::nullopt, "file not found" });
        else
            rows.push_back ({ "file-" + juce::String (i) + ".wav", programme, target->judge (programme), {} });
    }

    const ostrel::BatchSheet sheet (rows, target, juce::Time (2026, 4, 4, 13, 7), ostrel::ReportTheme::light());
    EXPECT_EQ (sheet.describeCounts(), "100 files: 33 pass, 66 fail, 1 not measured");

    const auto pages = sheet.pages();
    EXPECT_GE (pages.size(), 3u);
    std::multiset<juce::String> named;

    for (const auto& page : pages)
    {
        EXPECT_EQ (page.width, ostrel::BatchSheet::pageWidth);
        EXPECT_EQ (page.height, ostrel::BatchSheet::pageHeight);
        EXPECT_EQ (page.withRole<ReportDrawing::Text> ("sheet-counts").size(), 1u);

        for (const auto* text : page.withRole<ReportDrawing::Text> ("sheet-file"))
        {
            named.insert (text->text);
            EXPECT_LE (text->anchorPoint.y, (float) page.height - 100.0f) << "above the footer";
        }
    }

    for (const auto& row : rows)
        EXPECT_EQ (named.count (row.name), 1u) << row.name;

    // As one picture, one page as long as the rows need.
    const auto whole = sheet.wholeSheet();
    EXPECT_EQ (whole.withRole<ReportDrawing::Text> ("sheet-file").size(), rows.size());
    EXPECT_GT (whole.height, ostrel::BatchSheet::pageHeight * 2);
    EXPECT_EQ (whole.withRole<ReportDrawing::Text> ("sheet-error").size(), 1u);
}
} // namespace
