#include <gtest/gtest.h>

#include "TestSupport.h"
#include "report/LoudnessReportPainter.h"
#include "report/SyntheticProgramme.h"
#include "ui/Palette.h"
#include "ui/RenderProbe.h"

#include <algorithm>
#include <cmath>
#include <limits>

using ostrel::LoudnessReport;
using ostrel::LoudnessReportPainter;
using ostrel::ReportDrawing;
using ostrel::test::colourDistance;
using Roles = LoudnessReportPainter::Roles;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

const std::pair<int, int> sizes[] = { { 1600, 900 }, { 3200, 1800 } };

/** Four minutes: momentary at -40 LUFS throughout, short-term at -30 LUFS but for a peak that
    rises to -8 LUFS at 2:00 and falls back within ten seconds either side. */
LoudnessReport peakProgramme()
{
    LoudnessReport r;
    r.title = "peak.wav";
    r.durationSeconds = 240.0;

    for (int i = 1; i <= 2400; ++i)
    {
        const auto t = i * 0.1;
        const auto fromPeak = (float) std::abs (t - 120.0);
        LoudnessReport::Step step { t };
        step.momentaryLufs = t < 0.4 ? notANumber : -40.0f;
        step.shortTermLufs = t < 3.0 ? notANumber : fromPeak < 10.0f ? -8.0f - 2.2f * fromPeak
                                                                     : -30.0f;
        step.truePeakDb = -6.0f;
        r.series.push_back (step);
    }

    r.integratedLufs = -28.0f;
    r.loudnessRangeLowLufs = -31.0f;
    r.loudnessRangeHighLufs = -24.0f;
    r.loudnessRange = 7.0f;
    r.maxMomentaryLufs = -40.0f;
    r.maxShortTermLufs = -8.0f;
    r.maxTruePeakDb = -6.0f;
    r.plr = 22.0f;
    return r;
}

LoudnessReport withStreamingTarget (LoudnessReport r)
{
    r.target = ostrel::DeliveryTarget::named ("streaming");
    return r;
}

/** A programme too loud for its target, and over the ceiling besides: a verdict of two failures. */
ostrel::DeliveryTarget::Verdict tooLoud()
{
    using Failure = ostrel::DeliveryTarget::Verdict::Failure;
    return { "streaming", true, { Failure { &ostrel::readings::integrated, -12.3, -14.0, -1.7, 0.0 }, Failure { &ostrel::readings::maxTruePeak, 0.4, -1.0, -1.4, 0.0 } } };
}

LoudnessReport::Step& stepAt (LoudnessReport& r, double seconds)
{
    return r.series[(size_t) std::llround (seconds * 10.0) - 1];
}

bool isOf (juce::Colour pixel, juce::uint32 argb, int tolerance)
{
    return colourDistance (pixel, juce::Colour (argb)) <= tolerance;
}

/** A pixel of one of the loudness lines: blue well above red, and green above red too (the loudness
    range band's purple has green below red). */
bool isLoudnessLine (juce::Colour pixel)
{
    return (int) pixel.getBlue() > (int) pixel.getRed() + 50 && (int) pixel.getGreen() > (int) pixel.getRed() + 20;
}

/** A pixel tinted by the target band: green above red and blue. */
bool isTargetTint (juce::Colour pixel)
{
    return pixel.getGreen() > pixel.getRed() + 8 && pixel.getGreen() > pixel.getBlue() + 3;
}

std::vector<juce::String> textsWithRole (const ReportDrawing& drawing, const char* role)
{
    std::vector<juce::String> texts;

    for (const auto* t : drawing.withRole<ReportDrawing::Text> (role))
        texts.push_back (t->text);

    return texts;
}

juce::String textWithRole (const ReportDrawing& drawing, const char* role)
{
    const auto texts = textsWithRole (drawing, role);
    return texts.size() == 1 ? texts.front() : "(" + juce::String ((int) texts.size()) + " texts)";
}

/** The area a line of text covers along its baseline. */
juce::Range<float> textExtent (const ReportDrawing::Text& t)
{
    const auto width = ReportDrawing::textWidth (t.text, t.size, t.bold);
    const auto start = t.anchor == ReportDrawing::Anchor::start ? t.anchorPoint.x : t.anchor == ReportDrawing::Anchor::middle ? t.anchorPoint.x - width * 0.5f
                                                                                                                              : t.anchorPoint.x - width;
    return { start, start + width };
}

std::unique_ptr<juce::XmlElement> parseSvg (const juce::String& svg)
{
    juce::XmlDocument document (svg);
    auto root = document.getDocumentElement();
    EXPECT_TRUE (document.getLastParseError().isEmpty()) << document.getLastParseError();
    return root;
}

/** The report painted at one size, and its picture. */
struct Painted
{
    Painted (const LoudnessReport& report, int width, int height)
        : painter (report, width, height)
        , layout (painter.getLayout())
        , image (painter.renderImage())
        , plot (layout.getPlot().toNearestInt())
    {
    }

    const LoudnessReportPainter painter;
    const ostrel::LoudnessReportLayout& layout;
    const juce::Image image;
    const juce::Rectangle<int> plot;
};

/** Checks the report painted at each size: check (const Painted&). */
template <typename Check>
void atEachSize (const LoudnessReport& report, Check&& check)
{
    for (const auto& [width, height] : sizes)
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        check (Painted (report, width, height));
    }
}
} // namespace

TEST (LoudnessReportPainter, PutsTheShortTermPeakAtItsTimeAndLevel)
{
    atEachSize (peakProgramme(), [] (const Painted& p) {
        const auto lineWidth = p.painter.getDrawing().withRole<ReportDrawing::Polyline> (Roles::shortTerm).front()->stroke.width;
        const auto shortTermColour = juce::Colour (ostrel::palette::shortTermLoudness);

        // The topmost pixels of the short-term line anywhere in the plot.
        const auto top = ostrel::test::topOfColour (p.image, p.plot, shortTermColour, 24);
        ASSERT_TRUE (top.has_value());
        EXPECT_NEAR (top->x, p.layout.xForTime (120.0), 2.0f);
        EXPECT_NEAR (top->y, p.layout.yForLevel (-8.0f) - lineWidth * 0.5f, 2.0f);

        // Away from the peak the line lies at -30 LUFS.
        const auto x = juce::roundToInt (p.layout.xForTime (60.0)) + 3;
        const auto lineTop = ostrel::test::topOfColour (p.image, p.plot.withX (x).withWidth (1), shortTermColour, 24);
        ASSERT_TRUE (lineTop.has_value());
        EXPECT_NEAR (lineTop->y, p.layout.yForLevel (-30.0f) - lineWidth * 0.5f, 2.0f);
    });
}

TEST (LoudnessReportPainter, DrawsTheTargetBandAndTheIntegratedLineAtTheirValues)
{
    auto report = withStreamingTarget (peakProgramme());
    report.integratedLufs = -16.3f;

    atEachSize (report, [&] (const Painted& p) {
        // Down a column where no reading passes (50 s: short-term at -30, momentary at -40), the band's
        // tint runs from -13 to -15 LUFS.
        const auto x = juce::roundToInt (p.layout.xForTime (50.0));
        int firstTinted = -1, lastTinted = -1;

        for (int y = p.plot.getY(); y < p.plot.getBottom(); ++y)
        {
            if (isTargetTint (p.image.getPixelAt (x, y)))
            {
                if (firstTinted < 0)
                    firstTinted = y;

                lastTinted = y;
            }
        }

        EXPECT_NEAR ((float) firstTinted, p.layout.yForLevel (-13.0f), 1.5f);
        EXPECT_NEAR ((float) lastTinted, p.layout.yForLevel (-15.0f), 1.5f);

        // The integrated line is dashed: along 30 pixels of it some are drawn, all at -16.3 LUFS.
        const auto integrated = p.painter.getDrawing().withRole<ReportDrawing::Polyline> (Roles::integrated);
        ASSERT_FALSE (integrated.empty());
        const auto halfWidth = integrated.back()->stroke.width * 0.5f;
        int drawn = 0;

        for (int column = x; column < x + 30; ++column)
        {
            for (int y = p.plot.getY(); y < p.plot.getBottom(); ++y)
            {
                if (isOf (p.image.getPixelAt (column, y), ostrel::palette::integratedLoudness, 40))
                {
                    ++drawn;
                    EXPECT_NEAR ((float) y, p.layout.yForLevel (-16.3f), halfWidth + 0.5f) << column;
                }
            }
        }

        EXPECT_GT (drawn, 10);

        for (const auto* line : integrated)
        {
            EXPECT_FLOAT_EQ (line->points.front().y, p.layout.yForLevel (-16.3f));
            EXPECT_FLOAT_EQ (line->points.front().x, p.layout.getPlot().getX());
            EXPECT_FLOAT_EQ (line->points.back().x, p.layout.getPlot().getRight());
        }

        // The band's edges and the ceiling lie on their levels, and the values are written beside the plot,
        // the loudness range's ends among them.
        std::vector<float> edges;

        for (const auto* edge : p.painter.getDrawing().withRole<ReportDrawing::Polyline> (Roles::targetBand))
            edges.push_back (edge->points.front().y);

        EXPECT_EQ (edges, (std::vector<float> { p.layout.yForLevel (-13.0f), p.layout.yForLevel (-15.0f) }));
        EXPECT_FLOAT_EQ (p.painter.getDrawing().withRole<ReportDrawing::Polyline> (Roles::ceiling).front()->points.front().y, p.layout.yForLevel (-1.0f));
        EXPECT_EQ (textsWithRole (p.painter.getDrawing(), Roles::endLabel), (std::vector<juce::String> { "-1.0 dBTP", "-16.3 LUFS", "high -24.0", "low -31.0" }));
    });
}

TEST (LoudnessReportPainter, MarksTruePeakOverTheCeilingWhereItHappens)
{
    auto report = withStreamingTarget (peakProgramme());
    stepAt (report, 30.0).truePeakDb = 0.5f;

    for (int tenth = 900; tenth <= 950; ++tenth)
        stepAt (report, tenth / 10.0).truePeakDb = 0.2f;

    stepAt (report, 150.0).truePeakDb = -1.0f; // at the ceiling is not over it

    atEachSize (report, [&] (const Painted& p) {
        const auto& drawing = p.painter.getDrawing();
        const auto ceilingY = p.layout.yForLevel (-1.0f);

        // A triangle pointing at the ceiling where each over starts, a bar along it while it lasts.
        const auto triangles = drawing.withRole<ReportDrawing::Polygon> (Roles::over);
        ASSERT_EQ (triangles.size(), 2u);
        EXPECT_FLOAT_EQ (triangles[0]->points[2].x, p.layout.xForTime (30.0));
        EXPECT_FLOAT_EQ (triangles[1]->points[2].x, p.layout.xForTime (90.0));
        EXPECT_FLOAT_EQ (triangles[0]->points[2].y, ceilingY);

        const auto bars = drawing.withRole<ReportDrawing::Polyline> (Roles::over);
        ASSERT_EQ (bars.size(), 1u);
        EXPECT_NEAR (bars[0]->points.front().x, p.layout.xForTime (90.0), 0.01f);
        EXPECT_NEAR (bars[0]->points.back().x, p.layout.xForTime (95.0), 0.01f);

        // In the picture: red just above the ceiling at 0:30 and 1:30, none at 1:00 or 2:30.
        const auto above = juce::roundToInt (ceilingY - p.layout (4.0f));

        for (const auto t : { 30.0, 90.0 })
            EXPECT_TRUE (isOf (p.image.getPixelAt (juce::roundToInt (p.layout.xForTime (t)), above), ostrel::palette::truePeak, 40)) << t;

        for (const auto t : { 60.0, 150.0 })
            EXPECT_FALSE (isOf (p.image.getPixelAt (juce::roundToInt (p.layout.xForTime (t)), above), ostrel::palette::truePeak, 120)) << t;
    });

    // Without a target there is no ceiling to go over.
    auto untargeted = report;
    untargeted.target.reset();
    const LoudnessReportPainter painter (untargeted);
    EXPECT_TRUE (painter.getDrawing().withRole<ReportDrawing::Polygon> (Roles::over).empty());
    EXPECT_TRUE (painter.getDrawing().withRole<ReportDrawing::Polyline> (Roles::ceiling).empty());
}

TEST (LoudnessReportPainter, LeavesGapsWhereThereAreNoReadings)
{
    auto report = peakProgramme();

    for (int tenth = 600; tenth <= 800; ++tenth)
        stepAt (report, tenth / 10.0).momentaryLufs = stepAt (report, tenth / 10.0).shortTermLufs = notANumber;

    atEachSize (report, [&] (const Painted& p) {
        const auto gapStart = p.layout.xForTime (59.9), gapEnd = p.layout.xForTime (80.1);

        // No line has a point in the gap or a segment across it.
        for (const auto* role : { Roles::momentary, Roles::shortTerm })
        {
            for (const auto* line : p.painter.getDrawing().withRole<ReportDrawing::Polyline> (role))
            {
                for (size_t i = 0; i < line->points.size(); ++i)
                {
                    const auto x = line->points[i].x;
                    EXPECT_TRUE (x <= gapStart || x >= gapEnd) << role << " at " << x;

                    if (i > 0)
                    {
                        EXPECT_FALSE (line->points[i - 1].x <= gapStart && x >= gapEnd) << role;
                    }
                }
            }
        }

        // The short-term line starts once its first 3 s have filled.
        EXPECT_GE (p.painter.getDrawing().withRole<ReportDrawing::Polyline> (Roles::shortTerm).front()->points.front().x, p.layout.xForTime (3.0));

        // In the picture: no line in the gap's columns, lines either side of it.
        const auto lineColumns = [&] (double from, double to) {
            int count = 0;

            for (auto x = juce::roundToInt (p.layout.xForTime (from)); x < juce::roundToInt (p.layout.xForTime (to)); ++x)
                for (int y = p.plot.getY(); y < p.plot.getBottom(); ++y)
                    if (isLoudnessLine (p.image.getPixelAt (x, y)))
                    {
                        ++count;
                        break;
                    }

            return count;
        };

        EXPECT_EQ (lineColumns (61.0, 79.0), 0);
        EXPECT_GT (lineColumns (40.0, 58.0), 0);
        EXPECT_GT (lineColumns (82.0, 100.0), 0);
    });
}

TEST (LoudnessReportPainter, ListsTheFiguresAndTheVerdictInTheSummaryBox)
{
    auto report = withStreamingTarget (peakProgramme());
    report.title = "Mix 3 - final master.wav";
    report.format = "WAV 24-bit";
    report.durationSeconds = 185.0;
    report.sampleRate = 44100.0;
    report.channels = 6;
    report.channelLayout = "5.1";
    report.integratedLufs = -14.2f;
    report.loudnessRange = 7.94f;
    report.maxMomentaryLufs = -9.96f;
    report.maxShortTermLufs = -11.04f;
    report.maxTruePeakDb = -0.3f;
    report.plr = notANumber;
    report.verdict = tooLoud();
    const auto verdict = report.verdict->describe();

    const std::pair<const char*, juce::String> expected[] = {
        { Roles::title, "Mix 3 - final master.wav" },
        { Roles::format, "WAV 24-bit" },
        { Roles::duration, "03:05" },
        { Roles::sampleRate, "44.1 kHz" },
        { Roles::channels, "6 (5.1)" },
        { Roles::integratedFigure, "-14.2 LUFS" },
        { Roles::loudnessRangeFigure, "7.9 LU" },
        { Roles::maxMomentaryFigure, "-10.0 LUFS" },
        { Roles::maxShortTermFigure, "-11.0 LUFS" },
        { Roles::maxTruePeakFigure, "-0.3 dBTP" },
        { Roles::plrFigure, "--" },
        { Roles::target, report.target->describeValues() },
        { Roles::verdict, "FAIL" },
    };

    for (const auto& [width, height] : sizes)
    {
        SCOPED_TRACE (juce::String (width) + "x" + juce::String (height));
        const LoudnessReportPainter painter (report, width, height);
        const auto& drawing = painter.getDrawing();

        for (const auto& [role, text] : expected)
            EXPECT_EQ (textWithRole (drawing, role), text) << role;

        // The verdict's description, each reason on lines of its own, wrapped to the box; the badge says "fail".
        const auto verdictLines = textsWithRole (drawing, Roles::verdictText);
        ASSERT_EQ (verdictLines.size(), 2u);
        EXPECT_TRUE (verdictLines[0].endsWith (";"));
        EXPECT_EQ ("fail: " + juce::StringArray (verdictLines.data(), (int) verdictLines.size()).joinIntoString (" "), verdict);

        // Every text of the box lies inside it, in reading order from the top.
        const auto box = painter.getLayout().getSummaryBox();
        auto previousBaseline = box.getY();

        for (const auto* t : drawing.all<ReportDrawing::Text>())
        {
            if (! box.contains (t->anchorPoint))
                continue;

            const auto extent = textExtent (*t);
            EXPECT_GE (extent.getStart(), box.getX()) << t->text;
            EXPECT_LE (extent.getEnd(), box.getRight()) << t->text;
            EXPECT_GE (t->anchorPoint.y, previousBaseline) << t->text;
            previousBaseline = t->anchorPoint.y;
        }

        // Text grows with the picture.
        const auto sizeAtDefault = LoudnessReportPainter (report).getDrawing().withRole<ReportDrawing::Text> (Roles::integratedFigure).front()->size;
        EXPECT_FLOAT_EQ (drawing.withRole<ReportDrawing::Text> (Roles::integratedFigure).front()->size, sizeAtDefault * painter.getLayout().getScale());
    }

    // A passing verdict, silence and a file name too long for two lines.
    report.verdict = ostrel::DeliveryTarget::Verdict { "streaming", true, {} };
    report.maxTruePeakDb = -120.0f;
    const LoudnessReportPainter painter (report);
    const auto& drawing = painter.getDrawing();
    EXPECT_EQ (textWithRole (drawing, Roles::verdict), "PASS");
    EXPECT_TRUE (textsWithRole (drawing, Roles::verdictText).empty());
    EXPECT_EQ (textWithRole (drawing, Roles::maxTruePeakFigure), "-inf dBTP");

    // Long file names, with spaces or without, take two lines and end in an ellipsis.
    for (const auto& separator : { " ", "_" })
    {
        report.title = juce::String::repeatedString (juce::String ("a") + separator + "very" + separator + "long" + separator + "file" + separator + "name", 12) + ".wav";
        const LoudnessReportPainter named (report);
        const auto titleLines = named.getDrawing().withRole<ReportDrawing::Text> (Roles::title);
        const auto ellipsis = juce::String::charToString (0x2026);
        ASSERT_EQ (titleLines.size(), 2u) << separator;
        EXPECT_FALSE (titleLines.front()->text.endsWith (ellipsis)) << separator;
        EXPECT_TRUE (titleLines.back()->text.endsWith (ellipsis)) << separator;
        EXPECT_TRUE (report.title.startsWith (titleLines.front()->text)) << separator;

        for (const auto* line : titleLines)
            EXPECT_LE (textExtent (*line).getEnd(), named.getLayout().getSummaryBox().getRight()) << separator;
    }
}

TEST (LoudnessReportPainter, WritesAnSvgWithTheSameShapesAndFigures)
{
    auto report = withStreamingTarget (peakProgramme());
    report.title = "Tom & Jerry <live>.wav";
    report.verdict = tooLoud();
    const LoudnessReportPainter painter (report);
    const auto& drawing = painter.getDrawing();

    const auto root = parseSvg (painter.renderSvg());
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getIntAttribute ("width"), 1600);
    EXPECT_EQ (root->getIntAttribute ("height"), 900);

    // Every text, with its role, in the same order as drawn.
    std::vector<std::pair<juce::String, juce::String>> svgTexts, drawnTexts;

    for (const auto* element : root->getChildWithTagNameIterator ("text"))
        svgTexts.push_back ({ element->getStringAttribute ("class"), element->getAllSubText() });

    for (const auto* t : drawing.all<ReportDrawing::Text>())
        drawnTexts.push_back ({ t->role, t->text });

    EXPECT_EQ (svgTexts, drawnTexts);
    EXPECT_NE (std::find (svgTexts.begin(), svgTexts.end(), std::pair<juce::String, juce::String> { Roles::title, "Tom & Jerry <live>.wav" }), svgTexts.end());
    EXPECT_NE (std::find (svgTexts.begin(), svgTexts.end(), std::pair<juce::String, juce::String> { Roles::integratedFigure, "-28.0 LUFS" }), svgTexts.end());

    // The lines, with their dashes.
    const auto countWithClass = [&root] (const char* tag, const char* role) {
        int n = 0;

        for (const auto* element : root->getChildWithTagNameIterator (tag))
            n += element->getStringAttribute ("class") == role ? 1 : 0;

        return n;
    };

    EXPECT_EQ (countWithClass ("polyline", Roles::momentary), (int) drawing.withRole<ReportDrawing::Polyline> (Roles::momentary).size());
    EXPECT_EQ (countWithClass ("polyline", Roles::shortTerm), (int) drawing.withRole<ReportDrawing::Polyline> (Roles::shortTerm).size());
    EXPECT_EQ (countWithClass ("polyline", Roles::integrated), 1);
    EXPECT_EQ (countWithClass ("polyline", Roles::ceiling), 1);
    EXPECT_EQ (countWithClass ("rect", Roles::targetBand), 1);
    EXPECT_EQ (countWithClass ("rect", Roles::loudnessRange), 1);

    for (const auto* element : root->getChildWithTagNameIterator ("polyline"))
    {
        if (element->getStringAttribute ("class") == Roles::integrated || element->getStringAttribute ("class") == Roles::ceiling)
        {
            EXPECT_TRUE (element->hasAttribute ("stroke-dasharray"));
        }
    }
}

TEST (LoudnessReportPainter, LabelsTheTimeAxisInMinutesOrInHours)
{
    struct Case
    {
        double seconds;
        std::vector<juce::String> labels;
    };

    const Case cases[] = {
        { 180.0, { "00:00", "00:30", "01:00", "01:30", "02:00", "02:30", "03:00" } },
        { 7200.0, { "0:00:00", "0:15:00", "0:30:00", "0:45:00", "1:00:00", "1:15:00", "1:30:00", "1:45:00", "2:00:00" } },
    };

    for (const auto& c : cases)
    {
        const auto report = ostrel::test::SyntheticProgramme::make (c.seconds, [] (double t) { return -20.0f + 3.0f * (float) std::sin (t / 7.0); });
        const LoudnessReportPainter painter (report);
        const auto& layout = painter.getLayout();
        const auto labels = painter.getDrawing().withRole<ReportDrawing::Text> (Roles::timeLabel);

        EXPECT_EQ (textsWithRole (painter.getDrawing(), Roles::timeLabel), c.labels) << c.seconds;

        for (size_t i = 0; i < labels.size(); ++i)
        {
            EXPECT_EQ (labels[i]->anchor, ReportDrawing::Anchor::middle);
            EXPECT_FLOAT_EQ (labels[i]->anchorPoint.x, layout.xForTime ((double) i * layout.getTimeStep()));
            EXPECT_GT (labels[i]->anchorPoint.y, layout.getPlot().getBottom());
        }
    }
}

TEST (LoudnessReportPainter, DrawsTenHoursOfReadingsInAFewPointsPerColumn)
{
    const auto report = ostrel::test::SyntheticProgramme::tenHoursOfMovingLoudness();

    const LoudnessReportPainter painter (report);
    const auto plotWidth = painter.getLayout().getPlot().getWidth();

    for (const auto* role : { Roles::momentary, Roles::shortTerm })
    {
        size_t points = 0;

        for (const auto* line : painter.getDrawing().withRole<ReportDrawing::Polyline> (role))
            points += line->points.size();

        EXPECT_GT (points, (size_t) plotWidth) << role;
        EXPECT_LE (points, 4 * (size_t) (plotWidth + 2)) << role;
    }

    EXPECT_EQ (painter.getLayout().timeLabel (painter.getLayout().getTimelineSeconds()), "10:00:00");

    const auto image = painter.renderImage();
    EXPECT_EQ (image.getWidth(), 1600);
    const auto svg = painter.renderSvg();
    EXPECT_LT (svg.length(), 1'000'000);
    EXPECT_NE (parseSvg (svg), nullptr);
}

TEST (LoudnessReportPainter, TellsItsLinesApartByWidthOrDashNotOnlyByColour)
{
    const LoudnessReportPainter painter (withStreamingTarget (peakProgramme()));
    const auto& drawing = painter.getDrawing();
    std::vector<std::pair<const char*, ReportDrawing::Stroke>> lines;

    for (const auto* role : { Roles::momentary, Roles::shortTerm, Roles::integrated, Roles::ceiling })
    {
        const auto drawn = drawing.withRole<ReportDrawing::Polyline> (role);
        ASSERT_FALSE (drawn.empty()) << role;
        lines.push_back ({ role, drawn.front()->stroke });
    }

    for (size_t a = 0; a < lines.size(); ++a)
        for (size_t b = a + 1; b < lines.size(); ++b)
            EXPECT_TRUE (lines[a].second.width != lines[b].second.width || lines[a].second.dashes != lines[b].second.dashes)
                << lines[a].first << " and " << lines[b].first;

    // The legend shows each line as it is drawn.
    const auto legend = drawing.withRole<ReportDrawing::Polyline> (Roles::legend);

    for (const auto& [role, stroke] : lines)
        EXPECT_TRUE (std::any_of (legend.begin(), legend.end(), [&stroke] (const ReportDrawing::Polyline* sample) { return sample->stroke.width == stroke.width && sample->stroke.dashes == stroke.dashes && sample->stroke.colour == stroke.colour; }))
            << role;

    // Twice the size, twice the widths and dashes.
    const LoudnessReportPainter sharp (withStreamingTarget (peakProgramme()), 3200, 1800);
    const auto& sharpStroke = sharp.getDrawing().withRole<ReportDrawing::Polyline> (Roles::integrated).front()->stroke;
    EXPECT_EQ (sharpStroke.width, 2.0f * lines[2].second.width);
    EXPECT_EQ (sharpStroke.dashes, (std::vector<float> { 2.0f * lines[2].second.dashes[0], 2.0f * lines[2].second.dashes[1] }));
}

TEST (LoudnessReportPainter, DrawsWhateverItIsGiven)
{
    struct Case
    {
        const char* name;
        LoudnessReport report;
    };

    LoudnessReport broken = peakProgramme();
    broken.series[10].timeSeconds = std::numeric_limits<double>::quiet_NaN();
    broken.series[20].timeSeconds = -5.0;
    broken.series[30].timeSeconds = 1e12;
    broken.series[40].shortTermLufs = std::numeric_limits<float>::infinity();
    broken.series[50].momentaryLufs = -std::numeric_limits<float>::infinity();
    std::swap (broken.series[100], broken.series[2000]);
    broken.series[10].truePeakDb = 3.0f;
    broken.target = ostrel::DeliveryTarget { {}, notANumber, notANumber, -1.0 };
    broken.verdict = ostrel::DeliveryTarget::Verdict { {}, false, {} };
    broken.title = juce::String::charToString (0x01) + "\n";

    LoudnessReport silent = peakProgramme();

    for (auto& step : silent.series)
        step.momentaryLufs = step.shortTermLufs = -120.7f;

    silent.integratedLufs = silent.maxMomentaryLufs = silent.maxShortTermLufs = -120.7f;
    silent.loudnessRangeLowLufs = silent.loudnessRangeHighLufs = silent.loudnessRange = notANumber;

    const Case cases[] = {
        { "nothing", LoudnessReport() },
        { "broken readings", broken },
        { "silence", silent },
    };

    for (const auto& c : cases)
    {
        for (const auto& [width, height] : { std::pair { 1600, 900 }, std::pair { 0, 0 } })
        {
            const LoudnessReportPainter painter (c.report, width, height);
            const auto image = painter.renderImage();
            EXPECT_EQ (image.getWidth(), painter.getLayout().getWidth()) << c.name;
            EXPECT_NE (parseSvg (painter.renderSvg()), nullptr) << c.name;

            // Every shape lies where it can be drawn.
            const auto finite = [] (juce::Point<float> p) { return std::isfinite (p.x) && std::isfinite (p.y); };

            for (const auto* line : painter.getDrawing().all<ReportDrawing::Polyline>())
                EXPECT_TRUE (std::all_of (line->points.begin(), line->points.end(), finite)) << c.name << " " << line->role;

            for (const auto* shape : painter.getDrawing().all<ReportDrawing::Polygon>())
                EXPECT_TRUE (std::all_of (shape->points.begin(), shape->points.end(), finite)) << c.name << " " << shape->role;

            for (const auto* rect : painter.getDrawing().all<ReportDrawing::Rect>())
                EXPECT_TRUE (finite (rect->area.getTopLeft()) && finite (rect->area.getBottomRight())) << c.name << " " << rect->role;

            for (const auto* text : painter.getDrawing().all<ReportDrawing::Text>())
                EXPECT_TRUE (finite (text->anchorPoint)) << c.name << " " << text->text;

            // Readings beyond the axis, silence among them, are pinned to the plot's edges.
            const auto plot = painter.getLayout().getPlot().expanded (0.01f);

            for (const auto* role : { Roles::momentary, Roles::shortTerm })
                for (const auto* line : painter.getDrawing().withRole<ReportDrawing::Polyline> (role))
                    for (const auto& p : line->points)
                        EXPECT_TRUE (plot.contains (p)) << c.name << " " << role;
        }
    }

    const LoudnessReportPainter empty ((LoudnessReport()));
    const auto texts = empty.getDrawing().all<ReportDrawing::Text>();
    EXPECT_TRUE (std::any_of (texts.begin(), texts.end(), [] (const ReportDrawing::Text* t) { return t->text == "No loudness readings"; }));
    EXPECT_EQ (textWithRole (empty.getDrawing(), Roles::integratedFigure), "--");
    EXPECT_EQ (textWithRole (empty.getDrawing(), Roles::duration), "00:00");
    EXPECT_EQ (textWithRole (empty.getDrawing(), Roles::sampleRate), "--");
    EXPECT_EQ (textWithRole (empty.getDrawing(), Roles::channels), "--");
}

TEST (LoudnessReportPainter, WritesAPngOrAnSvgByTheFilesName)
{
    const ostrel::test::TempFolder folder;
    const LoudnessReportPainter painter (withStreamingTarget (peakProgramme()));

    const auto png = folder.file ("report.png");
    ASSERT_TRUE (painter.writeTo (png).wasOk());
    const auto loaded = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (loaded.isValid());
    EXPECT_EQ (loaded.getWidth(), 1600);
    EXPECT_EQ (loaded.getHeight(), 900);

    const auto rendered = painter.renderImage();
    const auto centre = painter.getLayout().getSummaryBox().getCentre().toInt();
    EXPECT_EQ (loaded.getPixelAt (centre.x, centre.y), rendered.getPixelAt (centre.x, centre.y));

    const auto svg = folder.file ("report.SVG");
    ASSERT_TRUE (painter.writeTo (svg).wasOk());
    EXPECT_EQ (svg.loadFileAsString(), painter.renderSvg());

    // Written again, the file is replaced rather than added to.
    ASSERT_TRUE (painter.writeTo (svg).wasOk());
    EXPECT_EQ (svg.loadFileAsString(), painter.renderSvg());

    const auto nowhere = folder.file ("missing").getChildFile ("folder").getChildFile ("report.png");
    const auto result = painter.writeTo (nowhere);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (nowhere.getFullPathName()));
}
