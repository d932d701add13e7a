#include "report/LoudnessReportPainter.h"

#include "report/ColumnReducer.h"
#include "report/ReportImageRenderer.h"
#include "report/ReportSvgWriter.h"

#include <cmath>
#include <ctime>
#include <tuple>

namespace ostrel
{

namespace
{
using Roles = LoudnessReportPainter::Roles;
using Anchor = ReportDrawing::Anchor;
using Stroke = ReportDrawing::Stroke;

juce::String plusMinus()
{
    return juce::CharPointer_UTF8 ("\xc2\xb1");
}

juce::String middleDot()
{
    return juce::CharPointer_UTF8 (" \xc2\xb7 ");
}

juce::String ellipsis()
{
    return juce::CharPointer_UTF8 ("\xe2\x80\xa6");
}

// Lengths and font sizes at 1600 x 900.
constexpr float panelCorner = 8.0f;
constexpr float panelPadding = 20.0f;
constexpr float titleSize = 17.0f;
constexpr float titleBaseline = 20.0f;
constexpr float axisTextSize = 12.0f;
constexpr float axisTextRise = 4.0f;   ///< centres a figure's digits on its grid line
constexpr float halfCapHeight = 0.36f; ///< of the em: DejaVu Sans' capitals stand 0.73 em tall
constexpr float levelLabelGap = 10.0f;
constexpr float timeLabelBaseline = 22.0f;
constexpr float endLabelGap = 10.0f;
constexpr float endLabelSpacing = 16.0f;
constexpr float legendTextSize = 12.0f;
constexpr float legendSampleWidth = 28.0f;
constexpr float legendSampleGap = 7.0f;
constexpr float legendItemGap = 22.0f;
constexpr float legendBandHeight = 10.0f;
constexpr float placeholderSize = 15.0f;

// The readings' lines: they differ by width and dash, not only by colour, to read in grey.
constexpr float momentaryWidth = 1.0f;
constexpr float momentaryAlpha = 0.55f;
constexpr float shortTermWidth = 2.4f;
constexpr float integratedWidth = 2.0f;
constexpr float integratedDash = 10.0f;
constexpr float integratedDashGap = 6.0f;
constexpr float integratedHaloWidth = 5.0f; ///< a dark edge that keeps the line legible over busy readings
constexpr float integratedHaloAlpha = 0.85f;
constexpr float ceilingWidth = 1.6f;
constexpr float ceilingDash = 12.0f;
constexpr float ceilingDot = 2.0f;
constexpr float ceilingDashGap = 4.0f;
constexpr float bandEdgeWidth = 1.0f;
constexpr float targetEdgeDash = 6.0f;
constexpr float targetEdgeGap = 4.0f;
constexpr float rangeEdgeDot = 2.0f;
constexpr float rangeEdgeGap = 3.0f;
constexpr float targetFillAlpha = 0.13f;
constexpr float rangeFillAlpha = 0.10f;
constexpr float gridWidth = 1.0f;

// True peak over the ceiling: a triangle at the first moment of each over, pointing at the
// ceiling, and a bar along the ceiling for as long as it lasts. Overs closer than a triangle's
// width share one.
constexpr float overMarkerWidth = 11.0f;
constexpr float overMarkerHeight = 10.0f;
constexpr float overBarWidth = 3.0f;

// The summary box.
constexpr float summaryPadding = 24.0f;
constexpr float headingSize = 12.0f;
constexpr float fileNameSize = 21.0f;
constexpr float fileNameLineHeight = 27.0f;
constexpr int fileNameMaxLines = 2;
constexpr float bodySize = 14.5f;
constexpr float rowHeight = 29.0f;
constexpr float sectionGap = 16.0f;
constexpr float integratedLabelSize = 14.0f;
constexpr float integratedValueSize = 40.0f;
constexpr float integratedValueHeight = 50.0f;
constexpr float targetTextSize = 13.5f;
constexpr float targetLineHeight = 22.0f;
constexpr float badgeHeight = 30.0f;
constexpr float badgeWidth = 80.0f;
constexpr float badgeCorner = 5.0f;
constexpr float badgeTextSize = 15.0f;
constexpr float badgeFillAlpha = 0.18f;
constexpr float verdictTextSize = 14.5f;
constexpr float verdictLineHeight = 23.0f;
constexpr int verdictMaxLines = 3; ///< for each reason
constexpr float footerSize = 11.0f;
constexpr float footerBaseline = 18.0f;
constexpr float footerLineHeight = 15.0f;
constexpr float noteSize = 12.5f;
constexpr float noteLineHeight = 18.0f;
constexpr int noteMaxLines = 3;

// A loudness window's first readings cover less audio than the window (silence before the file's
// start): they are not part of the programme's maxima, so the traces begin where the windows are full.
constexpr double momentaryWindowSeconds = 0.4;
constexpr double shortTermWindowSeconds = 3.0;

/** A figure of the summary box, in the order the box lists them. */
struct SummaryFigure
{
    const char* label;
    double LoudnessReport::*value;
    const Reading& reading;
    const char* role;
};

const SummaryFigure summaryFigures[] = {
    { "Loudness range", &LoudnessReport::loudnessRange, readings::loudnessRange, Roles::loudnessRangeFigure },
    { "Max momentary", &LoudnessReport::maxMomentaryLufs, readings::maxMomentary, Roles::maxMomentaryFigure },
    { "Max short-term", &LoudnessReport::maxShortTermLufs, readings::maxShortTerm, Roles::maxShortTermFigure },
    { "Max true peak", &LoudnessReport::maxTruePeakDb, readings::maxTruePeak, Roles::maxTruePeakFigure },
    { "PLR", &LoudnessReport::plr, readings::plr, Roles::plrFigure },
};

/** The sample peak as the summary prints it, beside the true peak's form ("-0.3 dBFS", "-inf dBFS"). */
juce::String formatSamplePeak (double db)
{
    return (db > readings::maxTruePeak.silenceFloor ? juce::String (db, 1) : juce::String ("-inf")) + " dBFS";
}

/** A moment as "2026-05-04 13:07 UTC": one clock for every reader of the paper. */
juce::String formatUtc (juce::Time time)
{
    const auto seconds = (std::time_t) (time.toMilliseconds() / 1000);
    std::tm utc {};
    char text[32] {};

    if (gmtime_r (&seconds, &utc) == nullptr || std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M UTC", &utc) == 0)
        return "--";

    return text;
}

/** How long the programme clipped ("none", "0.4 s"); "--" when not measured. */
juce::String formatClipping (double seconds)
{
    if (std::isnan (seconds))
        return "--";

    return seconds > 0.0 ? juce::String (seconds, seconds < 10.0 ? 2 : 1) + " s" : juce::String ("none");
}

bool isDrawable (double value) noexcept
{
    return std::isfinite (value);
}

/** Adds shapes to a drawing at the layout's scale. */
class Canvas
{
public:
    Canvas (const LoudnessReportLayout& l, const ReportTheme& theme, ReportDrawing& d)
        : s (l)
        , t (theme)
        , drawing (d)
    {
    }

    void line (std::vector<juce::Point<float>> points, Stroke stroke, const juce::String& role = {})
    {
        drawing.shapes.push_back (ReportDrawing::Polyline { std::move (points), std::move (stroke), role });
    }

    void horizontal (float y, juce::Range<float> xs, Stroke stroke, const juce::String& role = {})
    {
        line ({ { xs.getStart(), y }, { xs.getEnd(), y } }, std::move (stroke), role);
    }

    void rect (juce::Rectangle<float> area, juce::Colour fill, float corner = 0.0f, std::optional<Stroke> outline = {}, const juce::String& role = {})
    {
        drawing.shapes.push_back (ReportDrawing::Rect { area, fill, corner, std::move (outline), role });
    }

    void polygon (std::vector<juce::Point<float>> points, juce::Colour fill, const juce::String& role = {})
    {
        drawing.shapes.push_back (ReportDrawing::Polygon { std::move (points), fill, role });
    }

    /** A line of text; size is at 1600 x 900. */
    void text (const juce::String& text, juce::Point<float> anchorPoint, float size, juce::Colour colour, Anchor anchor = Anchor::start,
               bool bold = false, const juce::String& role = {})
    {
        drawing.shapes.push_back (ReportDrawing::Text { text, anchorPoint, s (size), bold, anchor, colour, role });
    }

    float width (const juce::String& text, float size, bool bold = false) const { return ReportDrawing::textWidth (text, s (size), bold); }

    /** Breaks text into lines that fit a width, at spaces where it can and within a word longer than
        a line (a file name without spaces); the last line allowed ends in an ellipsis when the text
        runs on. */
    juce::StringArray wrap (const juce::String& text, float size, bool bold, float maxWidth, int maxLines) const
    {
        const auto fits = [&] (const juce::String& line) { return width (line, size, bold) <= maxWidth; };
        juce::StringArray lines;
        juce::String current;

        for (auto word : juce::StringArray::fromTokens (text, " ", ""))
        {
            if (word.isEmpty() || lines.size() > maxLines)
                continue;

            const auto candidate = current.isEmpty() ? word : current + " " + word;

            if (fits (candidate))
            {
                current = candidate;
                continue;
            }

            if (current.isNotEmpty())
                lines.add (current);

            while (! fits (word) && lines.size() <= maxLines)
            {
                auto length = juce::jmax (1, word.length() - 1);

                while (length > 1 && ! fits (word.substring (0, length)))
                    --length;

                lines.add (word.substring (0, length));
                word = word.substring (length);
            }

            current = word;
        }

        if (current.isNotEmpty())
            lines.add (current);

        if (lines.size() > maxLines)
        {
            lines.removeRange (maxLines, lines.size());
            lines.set (maxLines - 1, elide (lines[maxLines - 1], size, bold, maxWidth));
        }

        return lines;
    }

    const LoudnessReportLayout& s;
    const ReportTheme& t;

private:
    /** The text, shortened where needed, and an ellipsis after it. */
    juce::String elide (juce::String text, float size, bool bold, float maxWidth) const
    {
        while (text.isNotEmpty() && width (text + ellipsis(), size, bold) > maxWidth)
            text = text.dropLastCharacters (1);

        return text.trimEnd() + ellipsis();
    }

    ReportDrawing& drawing;
};

Stroke momentaryStroke (const Canvas& c)
{
    return { c.t.loudness.withAlpha (momentaryAlpha), c.s (momentaryWidth), {} };
}

Stroke shortTermStroke (const Canvas& c)
{
    return { c.t.shortTermLoudness, c.s (shortTermWidth), {} };
}

Stroke integratedStroke (const Canvas& c)
{
    return { c.t.integratedLoudness, c.s (integratedWidth), { c.s (integratedDash), c.s (integratedDashGap) } };
}

Stroke ceilingStroke (const Canvas& c)
{
    return { c.t.truePeak, c.s (ceilingWidth), { c.s (ceilingDash), c.s (ceilingDashGap), c.s (ceilingDot), c.s (ceilingDashGap) } };
}

Stroke targetEdgeStroke (const Canvas& c)
{
    return { c.t.deliveryTarget, c.s (bandEdgeWidth), { c.s (targetEdgeDash), c.s (targetEdgeGap) } };
}

Stroke rangeEdgeStroke (const Canvas& c)
{
    return { c.t.loudnessRangeBand, c.s (bandEdgeWidth), { c.s (rangeEdgeDot), c.s (rangeEdgeGap) } };
}

void drawPanel (Canvas& c, juce::Rectangle<float> area)
{
    c.rect (area, c.t.panel, c.s (panelCorner), Stroke { c.t.hairline, c.s (1.0f), {} });
}

void drawGrid (Canvas& c)
{
    const auto& s = c.s;
    const auto plot = s.getPlot();
    const auto levels = s.getLevelRange();
    const auto grid = c.t.gridMark;
    const auto labelColour = c.t.dimText;

    for (auto level = levels.getStart(); level <= levels.getEnd() + 0.01f; level += s.getLevelStep())
    {
        const auto y = s.yForLevel (level);
        c.horizontal (y, { plot.getX(), plot.getRight() }, { grid, s (gridWidth), {} });
        c.text (juce::String (juce::roundToInt (level)), { plot.getX() - s (levelLabelGap), y + s (axisTextRise) }, axisTextSize, labelColour, Anchor::end, false,
                Roles::levelLabel);
    }

    c.text ("LUFS", { plot.getX() - s (levelLabelGap), plot.getY() - s (axisTextSize) }, axisTextSize, labelColour, Anchor::end, true);

    const auto timeline = s.getTimelineSeconds();
    const auto ticks = (int) std::floor (timeline / s.getTimeStep() + 1e-9);

    for (int i = 0; i <= ticks; ++i)
    {
        const auto seconds = i * s.getTimeStep();
        const auto x = s.xForTime (seconds);
        c.line ({ { x, plot.getY() }, { x, plot.getBottom() } }, { c.t.gridFaint, s (gridWidth), {} });
        c.text (s.timeLabel (seconds), { x, plot.getBottom() + s (timeLabelBaseline) }, axisTextSize, labelColour, Anchor::middle, false, Roles::timeLabel);
    }
}

/** A horizontal band between two levels, filled faintly, with its two edges stroked. */
void drawBand (Canvas& c, double low, double high, juce::Colour colour, float fillAlpha, const Stroke& edge, const char* role)
{
    if (! (isDrawable (low) && isDrawable (high)))
        return;

    const auto& s = c.s;
    const auto plot = s.getPlot();
    const auto top = s.yForLevel ((float) juce::jmax (low, high));
    const auto bottom = s.yForLevel ((float) juce::jmin (low, high));
    c.rect ({ plot.getX(), top, plot.getWidth(), bottom - top }, colour.withAlpha (fillAlpha), 0.0f, {}, role);
    c.horizontal (top, { plot.getX(), plot.getRight() }, edge, role);
    c.horizontal (bottom, { plot.getX(), plot.getRight() }, edge, role);
}

void drawSeries (Canvas& c, const LoudnessReport& report, float LoudnessReport::Step::*value, double windowSeconds, const Stroke& stroke, const char* role)
{
    std::vector<juce::Point<float>> points;
    points.reserve (report.series.size());

    for (const auto& step : report.series)
        if (step.timeSeconds >= windowSeconds - 1e-6)
            points.push_back ({ c.s.xForTime (step.timeSeconds), c.s.yForLevel (step.*value) });

    for (auto& run : ColumnReducer::reduce (points))
        c.line (std::move (run), stroke, role);
}

void drawOvers (Canvas& c, const LoudnessReport& report, float ceiling)
{
    const auto& s = c.s;
    const auto y = s.yForLevel (ceiling);
    const auto colour = c.t.truePeak;
    const auto halfWidth = s (overMarkerWidth) * 0.5f;
    std::optional<juce::Range<float>> over;

    const auto mark = [&] (juce::Range<float> xs) {
        if (xs.getLength() >= 1.0f)
            c.horizontal (y, xs, { colour, s (overBarWidth), {} }, Roles::over);

        const auto x = xs.getStart();
        c.polygon ({ { x - halfWidth, y - s (overMarkerHeight) }, { x + halfWidth, y - s (overMarkerHeight) }, { x, y } }, colour, Roles::over);
    };

    for (const auto& step : report.series)
    {
        const auto x = s.xForTime (step.timeSeconds);

        if (! (std::isfinite (step.truePeakDb) && step.truePeakDb > ceiling && std::isfinite (x)))
            continue;

        if (over.has_value() && x - over->getEnd() <= s (overMarkerWidth))
        {
            over->setEnd (x);
            continue;
        }

        if (over.has_value())
            mark (*over);

        over = juce::Range<float> (x, x);
    }

    if (over.has_value())
        mark (*over);
}

/** A value written beside the plot's right edge, level with its line. */
struct EndLabel
{
    float y;
    juce::String text;
    juce::Colour colour;
};

/** The end labels, moved apart where their lines lie too close for both to read. */
void drawEndLabels (Canvas& c, std::vector<EndLabel> labels)
{
    const auto& s = c.s;
    std::sort (labels.begin(), labels.end(), [] (const EndLabel& a, const EndLabel& b) { return a.y < b.y; });

    for (size_t i = 1; i < labels.size(); ++i)
        labels[i].y = juce::jmax (labels[i].y, labels[i - 1].y + s (endLabelSpacing));

    for (const auto& label : labels)
        c.text (label.text, { s.getPlot().getRight() + s (endLabelGap), label.y + s (axisTextRise) }, axisTextSize, label.colour, Anchor::start, true, Roles::endLabel);
}

void drawLegend (Canvas& c, const LoudnessReport& report)
{
    const auto& s = c.s;
    const auto area = s.getLegendArea().withLeft (s.getPlot().getX());
    const auto centreY = area.getCentreY();
    const auto textColour = c.t.labelText;
    auto x = area.getX();

    const auto item = [&] (const juce::String& name, auto&& drawSample) {
        drawSample (juce::Range<float> (x, x + s (legendSampleWidth)));
        x += s (legendSampleWidth + legendSampleGap);
        c.text (name, { x, centreY + s (axisTextRise) }, legendTextSize, textColour, Anchor::start, false, Roles::legend);
        x += c.width (name, legendTextSize) + s (legendItemGap);
    };

    const auto lineSample = [&] (const Stroke& stroke) {
        return [&c, stroke, centreY] (juce::Range<float> xs) { c.horizontal (centreY, xs, stroke, Roles::legend); };
    };

    const auto bandSample = [&] (juce::Colour colour, float alpha, const Stroke& edge) {
        return [&c, &s, colour, alpha, edge, centreY] (juce::Range<float> xs) {
            const auto half = s (legendBandHeight) * 0.5f;
            c.rect ({ xs.getStart(), centreY - half, xs.getLength(), half * 2.0f }, colour.withAlpha (alpha), 0.0f, {}, Roles::legend);
            c.horizontal (centreY - half, xs, edge, Roles::legend);
            c.horizontal (centreY + half, xs, edge, Roles::legend);
        };
    };

    item ("Momentary", lineSample (momentaryStroke (c)));
    item ("Short-term", lineSample (shortTermStroke (c)));
    item ("Integrated", lineSample (integratedStroke (c)));
    item ("Loudness range", bandSample (c.t.loudnessRangeBand, rangeFillAlpha, rangeEdgeStroke (c)));

    if (! report.target.has_value())
        return;

    item ("Target " + plusMinus() + juce::String (report.target->toleranceLu) + " LU",
          bandSample (c.t.deliveryTarget, targetFillAlpha, targetEdgeStroke (c)));
    item ("True-peak ceiling", lineSample (ceilingStroke (c)));
    item ("True peak over ceiling", [&] (juce::Range<float> xs) {
        const auto half = s (overMarkerWidth) * 0.5f;
        const auto mid = xs.getStart() + xs.getLength() * 0.5f;
        const auto top = centreY - s (overMarkerHeight) * 0.5f;
        c.polygon ({ { mid - half, top }, { mid + half, top }, { mid, top + s (overMarkerHeight) } }, c.t.truePeak, Roles::legend);
    });
}

bool hasReadings (const LoudnessReport& report)
{
    return std::any_of (report.series.begin(), report.series.end(), [] (const LoudnessReport::Step& step) { return std::isfinite (step.momentaryLufs) || std::isfinite (step.shortTermLufs); });
}

void drawPlotPanel (Canvas& c, const LoudnessReport& report)
{
    const auto& s = c.s;
    const auto panel = s.getPlotPanel();
    const auto plot = s.getPlot();
    const auto span = juce::Range<float> (plot.getX(), plot.getRight());

    drawPanel (c, panel);
    c.text ("Loudness over time", { panel.getX() + s (panelPadding), panel.getY() + s (panelPadding + titleBaseline) }, titleSize,
            c.t.strongText, Anchor::start, true);
    drawLegend (c, report);
    drawGrid (c);

    drawBand (c, report.loudnessRangeLowLufs, report.loudnessRangeHighLufs, c.t.loudnessRangeBand, rangeFillAlpha,
              rangeEdgeStroke (c), Roles::loudnessRange);

    if (report.target.has_value())
        drawBand (c, report.target->lufs - report.target->toleranceLu, report.target->lufs + report.target->toleranceLu,
                  c.t.deliveryTarget, targetFillAlpha, targetEdgeStroke (c), Roles::targetBand);

    drawSeries (c, report, &LoudnessReport::Step::momentaryLufs, momentaryWindowSeconds, momentaryStroke (c), Roles::momentary);
    drawSeries (c, report, &LoudnessReport::Step::shortTermLufs, shortTermWindowSeconds, shortTermStroke (c), Roles::shortTerm);

    std::vector<EndLabel> endLabels;

    // The loudness range's ends, named: a band alone does not say which figure it spans.
    if (isDrawable (report.loudnessRangeLowLufs) && isDrawable (report.loudnessRangeHighLufs))
        for (const auto& [name, level] : { std::pair ("low ", report.loudnessRangeLowLufs), std::pair ("high ", report.loudnessRangeHighLufs) })
            endLabels.push_back ({ s.yForLevel ((float) level), name + juce::String (level, 1), c.t.loudnessRangeBand });

    if (isDrawable (report.integratedLufs))
    {
        const auto y = s.yForLevel ((float) report.integratedLufs);
        c.horizontal (y, span, { c.t.panel.withAlpha (integratedHaloAlpha), s (integratedHaloWidth), {} });
        c.horizontal (y, span, integratedStroke (c), Roles::integrated);
        endLabels.push_back ({ y, LoudnessReport::formatFigure (readings::integrated, report.integratedLufs), c.t.integratedLoudness });
    }

    if (report.target.has_value() && isDrawable (report.target->maxTruePeakDb))
    {
        const auto ceiling = (float) report.target->maxTruePeakDb;
        const auto y = s.yForLevel (ceiling);
        c.horizontal (y, span, ceilingStroke (c), Roles::ceiling);
        drawOvers (c, report, ceiling);
        endLabels.push_back ({ y, LoudnessReport::formatFigure (readings::maxTruePeak, ceiling), c.t.truePeak });
    }

    drawEndLabels (c, std::move (endLabels));
    c.rect (plot, juce::Colours::transparentBlack, 0.0f, Stroke { c.t.hairline, s (1.0f), {} });

    if (! hasReadings (report))
        c.text ("No loudness readings", plot.getCentre(), placeholderSize, c.t.dimText, Anchor::middle);
}

/** The sample rate as the summary names it ("48 kHz", "44.1 kHz"). */
juce::String formatSampleRate (double sampleRate)
{
    if (! (std::isfinite (sampleRate) && sampleRate > 0.0))
        return "--";

    // Whole kilohertz read bare ("48 kHz"); the others keep what they need ("44.1 kHz", "22.05 kHz").
    auto kilohertz = juce::String (sampleRate / 1000.0, 3);
    kilohertz = kilohertz.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return kilohertz + " kHz";
}

/** The channels as the summary names them ("2 (stereo)", "6 (5.1)"). */
juce::String formatChannels (int channels, const juce::String& channelLayout)
{
    if (channels <= 0)
        return "--";

    auto name = channelLayout;

    if (name.isEmpty() && channels <= 2)
        name = channels == 1 ? "mono" : "stereo";

    return name.isEmpty() ? juce::String (channels) : juce::String (channels) + " (" + name + ")";
}

/** What the verdict says under its badge: its description without the "fail: " the badge says already,
    each reason on lines of its own ("too loud, gain -2.7 dB;" and "true peak 1.0 dB over"); nothing
    for a pass. */
juce::StringArray reasonsOf (const DeliveryTarget::Verdict& verdict)
{
    constexpr auto failed = "fail: ";
    constexpr auto separator = "; ";
    auto text = verdict.describe();

    if (verdict.passes())
        return {};

    if (! text.startsWith (failed))
        return { text };

    juce::StringArray reasons;

    for (text = text.fromFirstOccurrenceOf (failed, false, false); text.isNotEmpty();)
    {
        reasons.add (text.upToFirstOccurrenceOf (separator, true, false).trimEnd());
        text = text.fromFirstOccurrenceOf (separator, false, false);
    }

    return reasons;
}

/** Lays the summary box's lines out from the top, one after another. */
class SummaryColumn
{
public:
    SummaryColumn (Canvas& canvas, juce::Rectangle<float> box)
        : c (canvas)
        , area (box.reduced (canvas.s (summaryPadding)))
        , y (area.getY())
    {
    }

    /** A line of text whose baseline lies `height` below the previous line's. */
    void line (const juce::String& text, float size, float height, juce::Colour colour, bool bold = false, const juce::String& role = {})
    {
        y += c.s (height);
        c.text (text, { area.getX(), y }, size, colour, Anchor::start, bold, role);
    }

    /** A label at the left and its value at the right. */
    void row (const juce::String& label, const juce::String& value, const juce::String& role)
    {
        y += c.s (rowHeight);
        c.text (label, { area.getX(), y }, bodySize, c.t.dimText);
        c.text (value, { area.getRight(), y }, bodySize, c.t.strongText, Anchor::end, true, role);
    }

    void wrapped (const juce::String& text, float size, float lineHeight, juce::Colour colour, bool bold, int maxLines, const juce::String& role)
    {
        for (const auto& l : c.wrap (text, size, bold, area.getWidth(), maxLines))
            line (l, size, lineHeight, colour, bold, role);
    }

    void divider()
    {
        y += c.s (sectionGap);
        c.horizontal (y, { area.getX(), area.getRight() }, { c.t.hairline, c.s (1.0f), {} });
    }

    void badge (bool pass)
    {
        const auto colour = pass ? c.t.verdictPass : c.t.verdictFail;
        y += c.s (sectionGap);
        const juce::Rectangle<float> box { area.getX(), y, c.s (badgeWidth), c.s (badgeHeight) };
        c.rect (box, colour.withAlpha (badgeFillAlpha), c.s (badgeCorner), Stroke { colour, c.s (1.0f), {} });
        c.text (pass ? "PASS" : "FAIL", { box.getCentreX(), box.getCentreY() + c.s (badgeTextSize) * halfCapHeight }, badgeTextSize, colour, Anchor::middle, true,
                Roles::verdict);
        y = box.getBottom();
    }

    float getBottom() const noexcept { return area.getBottom(); }
    float getX() const noexcept { return area.getX(); }

private:
    Canvas& c;
    juce::Rectangle<float> area;
    float y;
};

void drawSummary (Canvas& c, const LoudnessReport& report)
{
    const auto box = c.s.getSummaryBox();
    const auto strong = c.t.strongText;
    const auto dim = c.t.dimText;
    drawPanel (c, box);

    SummaryColumn column (c, box);
    column.line ("LOUDNESS REPORT", headingSize, headingSize, dim, true);

    if (report.programmeTitle.isNotEmpty())
    {
        column.wrapped (report.programmeTitle, fileNameSize, fileNameLineHeight, strong, true, fileNameMaxLines, Roles::programmeTitle);
        column.wrapped (report.title, bodySize, rowHeight - 6.0f, c.t.labelText, false, 1, Roles::title);
    }
    else
    {
        column.wrapped (report.title.isNotEmpty() ? report.title : "Untitled", fileNameSize, fileNameLineHeight, strong, true, fileNameMaxLines, Roles::title);
    }

    if (report.format.isNotEmpty())
        column.line (report.format, bodySize, rowHeight - 4.0f, c.t.labelText, false, Roles::format);

    column.row ("Duration", LoudnessReport::formatTime (report.durationSeconds, report.durationSeconds >= 3600.0), Roles::duration);
    column.row ("Sample rate", formatSampleRate (report.sampleRate), Roles::sampleRate);
    column.row ("Channels", formatChannels (report.channels, report.channelLayout), Roles::channels);

    for (const auto& [label, value, role] : { std::tuple ("Client", report.client, Roles::client), std::tuple ("Engineer", report.engineer, Roles::engineer) })
        if (value.isNotEmpty())
            column.row (label, value, role);

    column.divider();

    column.line ("Integrated loudness", integratedLabelSize, sectionGap + integratedLabelSize + 6.0f, dim);
    column.line (LoudnessReport::formatFigure (readings::integrated, report.integratedLufs), integratedValueSize, integratedValueHeight,
                 c.t.loudness, true, Roles::integratedFigure);

    for (const auto& figure : summaryFigures)
        column.row (figure.label, LoudnessReport::formatFigure (figure.reading, report.*(figure.value)), figure.role);

    if (! std::isnan (report.samplePeakDb))
        column.row ("Max sample peak", formatSamplePeak (report.samplePeakDb), Roles::maxSamplePeakFigure);

    column.row ("Clipping", formatClipping (report.clippingSeconds), Roles::clippingFigure);

    if (report.target.has_value() || report.verdict.has_value())
        column.divider();

    if (report.target.has_value())
    {
        column.row ("Target", report.target->name.isNotEmpty() ? report.target->name : "custom", {});
        column.wrapped (report.target->describeValues(), targetTextSize, targetLineHeight, dim, false, 2, Roles::target);
    }

    if (report.verdict.has_value())
    {
        column.badge (report.verdict->passes());

        for (const auto& reason : reasonsOf (*report.verdict))
            column.wrapped (reason, verdictTextSize, verdictLineHeight, strong, false, verdictMaxLines, Roles::verdictText);
    }

    if (report.note.isNotEmpty())
    {
        column.divider();
        column.wrapped (report.note, noteSize, noteLineHeight, c.t.labelText, false, noteMaxLines, Roles::note);
    }

    // How it was measured and by what, at the foot of the box.
    auto made = juce::String ("Korvane ") + KORVANE_VERSION;

    if (report.measuredAt.toMilliseconds() != 0)
        made << middleDot() << "measured " << formatUtc (report.measuredAt);

    c.text ("ITU-R BS.1770-4 / EBU R 128" + middleDot() + "gated at -70 LUFS and -10 LU", { column.getX(), box.getBottom() - c.s (footerBaseline + footerLineHeight) },
            footerSize, dim, Anchor::start, false, Roles::standard);
    c.text (made, { column.getX(), box.getBottom() - c.s (footerBaseline) }, footerSize, dim, Anchor::start, false, Roles::made);
}
} // namespace

LoudnessReportPainter::LoudnessReportPainter (const LoudnessReport& report, int width, int height, const ReportTheme& theme)
    : layout (report, width, height)
{
    drawing.width = layout.getWidth();
    drawing.height = layout.getHeight();
    drawing.background = theme.background;

    Canvas canvas (layout, theme, drawing);
    drawPlotPanel (canvas, report);
    drawSummary (canvas, report);
}

juce::Image LoudnessReportPainter::renderImage() const
{
    return ReportImageRenderer::render (drawing);
}

juce::String LoudnessReportPainter::renderSvg() const
{
    return ReportSvgWriter::write (drawing);
}

juce::Result LoudnessReportPainter::writeTo (const juce::File& file) const
{
    return writeDrawing (drawing, file);
}

juce::Result LoudnessReportPainter::writeDrawing (const ReportDrawing& drawing, const juce::File& file)
{
    const auto failed = juce::Result::fail ("Could not write the report to " + file.getFullPathName());

    if (file.hasFileExtension ("svg"))
        return file.replaceWithText (ReportSvgWriter::write (drawing), false, false, "\n") ? juce::Result::ok() : failed;

    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (ReportImageRenderer::render (drawing), png))
        return failed;

    return file.replaceWithData (png.getData(), png.getDataSize()) ? juce::Result::ok() : failed;
}

} // namespace ostrel
