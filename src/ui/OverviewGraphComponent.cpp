#include "ui/OverviewGraphComponent.h"

#include "report/ColumnReducer.h"
#include "report/LoudnessReport.h"
#include "ui/Palette.h"
#include "ui/UiScale.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{

namespace
{
// Lengths at the default size.
constexpr float panelCorner = 8.0f;
constexpr float workingInsetX = 12.0f;
constexpr float workingInsetY = 16.0f;
constexpr float legendHeight = 24.0f;
constexpr float legendGap = 6.0f;
constexpr float axisLabelWidth = 34.0f;
constexpr float axisLabelGap = 4.0f;
constexpr float axisFontHeight = 10.0f;
constexpr float timeRowHeight = 14.0f;
constexpr float recentSeconds = (float) OverviewGraphComponent::maxHistory / (float) OverviewGraphComponent::samplesPerSecond;

// Level marks at least two label heights apart.
constexpr float markSpacingInLabels = 2.0f;
constexpr float decibelSteps[] = { 6.0f, 10.0f, 20.0f, 30.0f };
constexpr float fillAlpha = 0.15f;
constexpr float strokeAlpha = 0.85f;
constexpr float strokeThickness = 1.6f;
constexpr float hiddenLegendAlpha = 0.35f;
constexpr float swatchWidth = 16.0f;
constexpr float swatchDiameter = 10.0f;
constexpr float legendSlotInset = 2.0f;
constexpr float legendSlotCorner = 3.0f;
constexpr float legendTextInsetX = 2.0f;
constexpr float legendTextInsetY = 1.0f;
constexpr float legendFontHeight = 12.0f;
constexpr float captionFontHeight = 12.0f;
constexpr float placeholderFontHeight = 14.0f;
constexpr float targetStroke = 1.2f;
constexpr float targetDash = 6.0f;
constexpr float targetGap = 4.0f;
constexpr float targetLabelFontHeight = 11.0f;
constexpr float targetLabelInsetX = 6.0f;
constexpr float targetLabelRise = 2.0f;
constexpr float spanSwitchWidth = 130.0f;
constexpr float targetLabelPadding = 3.0f;
constexpr float targetLabelBacking = 0.85f;
constexpr float spanSwitchGap = 10.0f;
constexpr float integratedDash = 5.0f;
constexpr float integratedGap = 3.0f;
constexpr float integratedStroke = 2.0f;
constexpr int maxTimeLabels = 7;
constexpr float timeLabelWidth = 60.0f;
constexpr float timeLabelInset = 3.0f;

// Hours of history need not redraw at the snapshot rate: a pixel column there holds seconds.
constexpr juce::uint32 wholeRepaintIntervalMs = 500;
} // namespace

OverviewGraphComponent::OverviewGraphComponent()
    : legendHitAreas ((size_t) numSeries())
{
    for (const auto& series : readings::overviewSeries())
        seriesVisible.push_back (series.shownAtFirst);

    setInterceptsMouseClicks (true, false);
}

void OverviewGraphComponent::pushSnapshot (const UiSnapshot& snapshot)
{
    // Only audio moves the time axis: the editor's transport-only snapshots carry no block.
    if (snapshot.blockSize <= 0 || ! (snapshot.sampleRate > 0.0))
        return;

    const auto start = snapshot.blockStartSample;
    const auto end = start + (std::uint64_t) snapshot.blockSize;
    const auto samplesPerBoundary = snapshot.sampleRate / samplesPerSecond;

    // A new rate, or a count that went back because the processor was prepared again, restarts
    // the clock at this block; a count that jumped ahead (snapshots the ring dropped) is time that
    // passed.
    if (snapshot.sampleRate != clockRate || start < clockEnd)
    {
        clockRate = snapshot.sampleRate;
        nextBoundary = (std::int64_t) std::floor ((double) start / samplesPerBoundary) + 1;
    }

    clockEnd = end;
    const auto lastBoundary = (std::int64_t) std::floor ((double) end / samplesPerBoundary);
    const auto boundariesReached = lastBoundary - nextBoundary + 1;

    if (boundariesReached <= 0)
        return;

    nextBoundary = lastBoundary + 1;

    if (! snapshot.hasReadings)
        return;

    // These are the newest readings at every boundary the block reached.
    for (auto i = juce::jmin (boundariesReached, (std::int64_t) maxHistory); --i >= 0;)
        history.push_back ({ nextSequence++, snapshot.readouts });

    trimHistory();

    const auto now = juce::Time::getMillisecondCounter();

    if (! isWholeViewShown() || now - lastWholeRepaintMs >= wholeRepaintIntervalMs)
    {
        lastWholeRepaintMs = now;
        repaint();
    }
}

void OverviewGraphComponent::trimHistory()
{
    while ((int) history.size() > maxHistory)
        history.pop_front();
}

void OverviewGraphComponent::clearHistory()
{
    history.clear();
    nextSequence = 0;
    repaint();
}

void OverviewGraphComponent::setProgrammeHistory (const ProgrammeHistory* newHistory)
{
    programmeHistory = newHistory;
    resized();
}

void OverviewGraphComponent::setShowsWholeMeasurement (bool shouldShowWhole)
{
    showsWhole = shouldShowWhole;
    repaint();
}

float OverviewGraphComponent::timeToX (double seconds, double totalSeconds, juce::Rectangle<float> plot) noexcept
{
    return totalSeconds > 0.0 ? plot.getX() + (float) (seconds / totalSeconds) * plot.getWidth() : plot.getX();
}

double OverviewGraphComponent::timeLabelStep (double totalSeconds, int maxLabels) noexcept
{
    constexpr double steps[] = { 10.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0 };

    for (const auto step : steps)
        if (totalSeconds / step <= (double) maxLabels)
            return step;

    return 3600.0 * std::ceil (totalSeconds / 3600.0 / (double) maxLabels);
}

void OverviewGraphComponent::setTarget (const std::optional<DeliveryTarget>& newTarget)
{
    target = newTarget;
    repaint();
}

void OverviewGraphComponent::setLoudnessScale (const LoudnessScale& newScale)
{
    loudness = newScale;
    repaint();
}

float OverviewGraphComponent::seriesY (const readings::GraphSeries& series, float value, const LoudnessScale& scale, juce::Rectangle<float> plot) noexcept
{
    if (series.reading.kind == ReadingKind::loudness)
        return std::isnan (value) ? value : scale.toY ((double) value, plot.getY(), plot.getBottom());

    return mapValue (value, series.range, plot.getHeight(), plot.getBottom());
}

float OverviewGraphComponent::recentX (int age, juce::Rectangle<float> plot) noexcept
{
    return plot.getRight() - (float) age / (float) (maxHistory - 1) * plot.getWidth();
}

bool OverviewGraphComponent::isSeriesDrawn (int seriesIndex) const noexcept
{
    if (! isSeriesVisible (seriesIndex))
        return false;

    const auto& reading = readings::overviewSeries()[(size_t) seriesIndex].reading;
    return ! isWholeViewShown() || reading.kind == ReadingKind::loudness || reading.kind == ReadingKind::truePeak;
}

float OverviewGraphComponent::mapValue (float value, juce::Range<float> range, float height, float bottom) noexcept
{
    // std::clamp keeps NaN as NaN (a gap in the line) and pins infinities to an edge.
    const auto proportion = std::clamp ((value - range.getStart()) / range.getLength(), 0.0f, 1.0f);
    return bottom - proportion * height;
}

bool OverviewGraphComponent::isSeriesVisible (int seriesIndex) const noexcept
{
    return juce::isPositiveAndBelow (seriesIndex, numSeries()) && seriesVisible[(size_t) seriesIndex];
}

juce::Rectangle<int> OverviewGraphComponent::getLegendHitArea (int seriesIndex) const noexcept
{
    // Without data there is no legend to click.
    if (history.empty() || ! juce::isPositiveAndBelow (seriesIndex, numSeries()))
        return {};

    return legendHitAreas[(size_t) seriesIndex];
}

OverviewGraphComponent::SeriesPaths OverviewGraphComponent::buildSeriesPaths (const std::deque<Sample>& samples, int seriesIndex,
                                                                              juce::Rectangle<float> plot, const LoudnessScale& scale)
{
    SeriesPaths paths;

    if (! juce::isPositiveAndBelow (seriesIndex, numSeries()))
        return paths;

    const auto& series = readings::overviewSeries()[(size_t) seriesIndex];
    const auto numSamples = (int) samples.size();
    bool runOpen = false;
    float runFirstX = 0.0f;
    float lastX = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // At its own time before the newest: a short history fills only its part of the span.
        const auto x = recentX (numSamples - 1 - i, plot);
        // A reading not measured yet is NaN: a gap, not a line at the bottom.
        const auto y = seriesY (series, (float) series.reading.shown (samples[(size_t) i].readouts), scale, plot);

        if (! (std::isfinite (x) && std::isfinite (y)))
        {
            runOpen = false;
            continue;
        }

        if (runOpen)
        {
            paths.line.lineTo (x, y);
        }
        else
        {
            paths.line.startNewSubPath (x, y);
            runOpen = true;
            runFirstX = x;
        }

        lastX = x;
    }

    if (! paths.line.isEmpty())
    {
        paths.fill = paths.line;
        paths.fill.lineTo (lastX, plot.getBottom());
        paths.fill.lineTo (runFirstX, plot.getBottom());
        paths.fill.closeSubPath();
    }

    return paths;
}

void OverviewGraphComponent::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (palette::readingsPanel));
    g.fillRoundedRectangle (bounds, s (panelCorner));
    g.setColour (juce::Colour (palette::hairline));
    g.drawRoundedRectangle (bounds.reduced (s (0.5f)), s (panelCorner), s (1.0f));

    if (isWholeViewShown() ? programmeHistory->size() == 0 : history.empty())
    {
        g.setColour (juce::Colour (palette::placeholderText));
        g.setFont (s.font (placeholderFontHeight));
        g.drawText (isWholeViewShown() ? "Whole measurement: awaiting data" : "Overview: awaiting data", bounds, juce::Justification::centred, true);
        drawSpanSwitch (g);
        return;
    }

    drawLegend (g);
    const auto plot = plotArea();

    drawAxes (g, plot);
    drawTargetBand (g, plot);

    if (isWholeViewShown())
    {
        drawWholeMeasurement (g, plot);
    }
    else
    {
        drawRecentTimeAxis (g, plot);
        drawRecentSeries (g, plot);
    }

    drawTargetLine (g, plot);
    drawSpanSwitch (g);
}

void OverviewGraphComponent::drawRecentSeries (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto s = UiScale::of (*this);

    for (int series = 0; series < numSeries(); ++series)
    {
        if (! seriesVisible[(size_t) series])
            continue;

        const auto paths = buildSeriesPaths (history, series, plot, loudness);

        if (paths.line.isEmpty())
            continue;

        const auto colour = juce::Colour (readings::overviewSeries()[(size_t) series].reading.colour);
        g.setColour (colour.withAlpha (fillAlpha));
        g.fillPath (paths.fill);
        g.setColour (colour.withAlpha (strokeAlpha));
        g.strokePath (paths.line, juce::PathStrokeType (s (strokeThickness)));
    }
}

void OverviewGraphComponent::drawWholeMeasurement (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto s = UiScale::of (*this);
    std::vector<LoudnessReport::Step> steps;
    steps.reserve ((size_t) programmeHistory->size());

    const auto whole = programmeHistory->read (programmeHistory->getGeneration(), 0, programmeHistory->size(), [&steps] (const ProgrammeHistory::Row& row) {
        MeterReadouts readouts;
        readouts.momentaryLufs = row.momentaryLufs;
        readouts.shortTermLufs = row.shortTermLufs;
        readouts.integratedLufs = row.integratedLufs;
        steps.push_back (LoudnessReport::Step::of (row.timeSeconds, readouts, row.truePeakDb));
    });

    // Started again while being read: the next paint draws the new measurement.
    if (! whole || steps.empty())
        return;

    const auto total = juce::jmax (steps.back().timeSeconds, 0.1);
    const auto withHours = total >= 3600.0;
    const auto labelStep = timeLabelStep (total, maxTimeLabels);
    g.setFont (s.font (captionFontHeight));

    for (auto t = 0.0; t < total; t += labelStep)
    {
        const auto x = timeToX (t, total, plot);
        g.setColour (juce::Colour (palette::hairline));
        g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (x), plot.getY(), s (1.0f), plot.getHeight()));
        g.setColour (juce::Colour (palette::dimText));
        g.drawText (LoudnessReport::formatTime (t, withHours), juce::Rectangle<float> (x + s (timeLabelInset), plot.getBottom(), s (timeLabelWidth), s (timeRowHeight)),
                    juce::Justification::centredLeft, false);
    }

    const auto stroke = [&] (const readings::GraphSeries& series, float LoudnessReport::Step::*field, juce::Colour colour, float thickness, bool dashed) {
        std::vector<juce::Point<float>> points;
        points.reserve (steps.size());

        for (const auto& step : steps)
            points.push_back ({ timeToX (step.timeSeconds, total, plot), seriesY (series, readingOrNaN (step.*field), loudness, plot) });

        juce::Path path;
        for (const auto& run : ColumnReducer::reduce (points))
        {
            path.startNewSubPath (run.front());
            for (size_t i = 1; i < run.size(); ++i)
                path.lineTo (run[i]);
        }

        g.setColour (colour);

        if (! dashed)
        {
            g.strokePath (path, juce::PathStrokeType (thickness));
            return;
        }

        juce::Path dashes;
        const float pattern[] = { s (integratedDash), s (integratedGap) };
        juce::PathStrokeType (thickness).createDashedStroke (dashes, path, pattern, 2);
        g.fillPath (dashes);
    };

    for (int series = 0; series < numSeries(); ++series)
    {
        const auto& graphSeries = readings::overviewSeries()[(size_t) series];
        const auto& reading = graphSeries.reading;
        const auto colour = juce::Colour (reading.colour).withAlpha (strokeAlpha);

        if (! isSeriesDrawn (series))
            continue;

        if (&reading == &readings::momentary)
            stroke (graphSeries, &LoudnessReport::Step::momentaryLufs, colour, s (strokeThickness), false);
        else if (&reading == &readings::shortTerm)
            stroke (graphSeries, &LoudnessReport::Step::shortTermLufs, colour, s (strokeThickness), false);
        else if (&reading == &readings::truePeak)
            stroke (graphSeries, &LoudnessReport::Step::truePeakDb, colour, s (strokeThickness), false);
    }

    stroke (readings::overviewSeries().front(), &LoudnessReport::Step::integratedLufs, juce::Colour (readings::integrated.colour), s (integratedStroke), true);
}

void OverviewGraphComponent::drawSpanSwitch (juce::Graphics& g) const
{
    if (spanSwitchArea.isEmpty())
        return;

    // Two choices side by side, the one shown brighter.
    const auto s = UiScale::of (*this);
    const auto font = s.font (captionFontHeight);
    g.setFont (font);
    auto area = spanSwitchArea.toFloat();
    const auto wholeText = juce::String ("Whole"), recentText = juce::String ("Last 45 s");
    const auto wholeArea = area.removeFromRight (font.getStringWidthFloat (wholeText) + s (1.0f));
    area.removeFromRight (s (spanSwitchGap));
    const auto recentArea = area.removeFromRight (font.getStringWidthFloat (recentText) + s (1.0f));

    g.setColour (juce::Colour (showsWhole ? palette::strongText : palette::dimText));
    g.drawText (wholeText, wholeArea, juce::Justification::centredRight, false);
    g.setColour (juce::Colour (showsWhole ? palette::dimText : palette::strongText));
    g.drawText (recentText, recentArea, juce::Justification::centredRight, false);
}

void OverviewGraphComponent::drawTargetBand (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    if (! target.has_value())
        return;

    // Beneath the series: the loudness within the target's tolerance, thick enough to see at any size.
    const auto centre = loudness.toY (target->lufs, plot.getY(), plot.getBottom());
    const auto top = juce::jmin (loudness.toY (target->lufs + target->toleranceLu, plot.getY(), plot.getBottom()), centre - minTargetBand / 2.0f);
    const auto bottom = juce::jmax (loudness.toY (target->lufs - target->toleranceLu, plot.getY(), plot.getBottom()), centre + minTargetBand / 2.0f);
    g.setColour (juce::Colour (palette::targetBand));
    g.fillRect (plot.withTop (juce::jmax (top, plot.getY())).withBottom (juce::jmin (bottom, plot.getBottom())));
}

void OverviewGraphComponent::drawTargetLine (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    if (! target.has_value())
        return;

    // Over the series, so that it stays visible where a trace runs along it.
    const auto s = UiScale::of (*this);
    const auto y = loudness.toY (target->lufs, plot.getY(), plot.getBottom());
    const float dashes[] = { s (targetDash), s (targetGap) };
    g.setColour (juce::Colour (palette::targetLine));
    g.drawDashedLine ({ plot.getX(), y, plot.getRight(), y }, dashes, 2, s (targetStroke));

    // Its name on a backing of the panel, above the line (below it where the top is too near), so no
    // trace strikes through it.
    const auto font = s.font (targetLabelFontHeight);
    const auto label = target->title() + " " + target->describeLoudness();
    const auto width = font.getStringWidthFloat (label) + 2.0f * s (targetLabelPadding);
    const auto above = y - s (targetLabelRise) - font.getHeight() >= plot.getY();
    const juce::Rectangle<float> area (plot.getX() + s (targetLabelInsetX), above ? y - s (targetLabelRise) - font.getHeight() : y + s (targetLabelRise),
                                       juce::jmin (width, plot.getWidth() / 2.0f), font.getHeight());
    g.setColour (juce::Colour (palette::readingsPanel).withAlpha (targetLabelBacking));
    g.fillRoundedRectangle (area, s (legendSlotCorner));
    g.setColour (juce::Colour (palette::targetLine));
    g.setFont (font);
    g.drawText (label, area, juce::Justification::centred, false);
}

void OverviewGraphComponent::drawAxes (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto s = UiScale::of (*this);
    const auto font = s.font (axisFontHeight);
    const auto minSpacing = markSpacingInLabels * font.getHeight();
    g.setFont (font);

    // Left: the loudness scale, gridded across the plot.
    for (const auto lufs : loudness.marks (plot.getHeight(), minSpacing))
    {
        const auto y = loudness.toY (lufs, plot.getY(), plot.getBottom());
        g.setColour (juce::Colour (palette::gridFaint));
        g.fillRect (juce::Rectangle<float> (plot.getX(), y - s (0.5f), plot.getWidth(), s (1.0f)));

        // The bottom corner holds the unit.
        if (y > plot.getBottom() - font.getHeight() / 2.0f)
            continue;

        g.setColour (juce::Colour (palette::dimText));
        g.drawText (loudness.markLabel (lufs), juce::Rectangle<float> (0.0f, y - font.getHeight() / 2.0f, plot.getX() - s (axisLabelGap), font.getHeight()),
                    juce::Justification::centredRight, false);
    }

    // Right: the dB axis of true peak, dynamics and crest, marked without a grid of its own.
    const auto decibels = readings::overviewSeries().back().range;
    auto step = decibelSteps[std::size (decibelSteps) - 1];

    for (const auto candidate : decibelSteps)
    {
        if (plot.getHeight() * candidate / decibels.getLength() >= minSpacing)
        {
            step = candidate;
            break;
        }
    }

    for (auto db = std::ceil (decibels.getStart() / step) * step; db <= decibels.getEnd(); db += step)
    {
        const auto y = mapValue (db, decibels, plot.getHeight(), plot.getBottom());
        g.setColour (juce::Colour (palette::gridMark));
        g.fillRect (juce::Rectangle<float> (plot.getRight() - s (4.0f), y - s (0.5f), s (4.0f), s (1.0f)));

        if (y > plot.getBottom() - font.getHeight() / 2.0f)
            continue;

        g.setColour (juce::Colour (palette::dimText));
        g.drawText ((db > 0.0f ? "+" : "") + juce::String (juce::roundToInt (db)), juce::Rectangle<float> (plot.getRight() + s (axisLabelGap), y - font.getHeight() / 2.0f, s (axisLabelWidth), font.getHeight()),
                    juce::Justification::centredLeft, false);
    }

    // The units, in the corners above each axis's labels.
    const juce::Rectangle<float> unitRow (0.0f, plot.getBottom(), (float) getWidth(), s (timeRowHeight));
    g.setColour (juce::Colour (palette::dimText));
    g.drawText (loudness.unit(), unitRow.withWidth (plot.getX() - s (axisLabelGap)), juce::Justification::centredRight, false);
    g.drawText ("dB", unitRow.withX (plot.getRight() + s (axisLabelGap)).withWidth (s (axisLabelWidth)), juce::Justification::centredLeft, false);
}

void OverviewGraphComponent::drawRecentTimeAxis (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto s = UiScale::of (*this);
    const auto step = timeLabelStep (recentSeconds, maxTimeLabels);
    g.setFont (s.font (axisFontHeight));

    // Seconds before now, from the right edge.
    for (auto t = 0.0; t <= recentSeconds; t += step)
    {
        const auto x = plot.getRight() - (float) t / recentSeconds * plot.getWidth();
        g.setColour (juce::Colour (palette::hairline));
        g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (x), plot.getY(), s (1.0f), plot.getHeight()));
        g.setColour (juce::Colour (palette::dimText));
        const juce::Rectangle<float> label (x - s (timeLabelWidth) / 2.0f, plot.getBottom(), s (timeLabelWidth), s (timeRowHeight));
        g.drawText (t == 0.0 ? juce::String ("now") : "-" + juce::String ((int) t) + " s", t == 0.0 ? label.withRight (x) : label,
                    t == 0.0 ? juce::Justification::centredRight : juce::Justification::centred, false);
    }
}

juce::Rectangle<float> OverviewGraphComponent::workingArea() const
{
    const auto s = UiScale::of (*this);
    return getLocalBounds().toFloat().reduced (s (workingInsetX), s (workingInsetY));
}

juce::Rectangle<float> OverviewGraphComponent::plotArea() const
{
    const auto s = UiScale::of (*this);
    auto plot = workingArea();
    plot.removeFromTop (s (legendHeight + legendGap));
    plot.removeFromBottom (juce::jmax (s (timeRowHeight), s.fontHeight (axisFontHeight) + s (2.0f)));

    // Room for the widest mark labels ("-60", "+18") beside each axis.
    const auto labels = juce::jmax (s (axisLabelWidth), s.font (axisFontHeight).getStringWidthFloat ("LUFS") + s (axisLabelGap));
    plot.removeFromLeft (labels);
    plot.removeFromRight (labels);
    return plot;
}

void OverviewGraphComponent::drawLegend (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto& series = readings::overviewSeries();
    const auto diameter = s (swatchDiameter);
    g.setFont (s.font (legendFontHeight));

    for (size_t i = 0; i < series.size(); ++i)
    {
        auto slot = legendHitAreas[i].toFloat();
        const auto alpha = isSeriesDrawn ((int) i) ? 1.0f : hiddenLegendAlpha;

        g.setColour (juce::Colour (palette::readingsPanel).brighter (0.12f).withAlpha (0.7f));
        g.fillRoundedRectangle (slot.reduced (s (legendSlotInset)), s (legendSlotCorner));

        const auto swatch = slot.removeFromLeft (s (swatchWidth));
        g.setColour (juce::Colour (series[i].reading.colour).withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre ({ swatch.getX() + diameter * 0.5f, swatch.getCentreY() }));

        g.setColour (juce::Colour (palette::white).withAlpha (alpha * 0.85f));
        g.drawText (series[i].legendLabel, slot.reduced (s (legendTextInsetX), s (legendTextInsetY)), juce::Justification::centredLeft, false);
    }
}

int OverviewGraphComponent::legendItemAt (juce::Point<int> position) const noexcept
{
    for (int i = 0; i < numSeries(); ++i)
        if (getLegendHitArea (i).contains (position))
            return i;

    return -1;
}

void OverviewGraphComponent::updateCursor (juce::Point<int> position)
{
    const auto clickable = legendItemAt (position) >= 0 || spanSwitchArea.contains (position);
    setMouseCursor (clickable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void OverviewGraphComponent::resized()
{
    // The span switch ends the legend's row, clear of the window's resize corner below.
    const auto s = UiScale::of (*this);
    auto legendArea = workingArea().withHeight (s (legendHeight));
    const auto switchWidth = juce::jmax (s (spanSwitchWidth), s.font (captionFontHeight).getStringWidthFloat ("Last 45 s  Whole") + s (spanSwitchGap));
    spanSwitchArea = legendArea.removeFromRight (switchWidth).toNearestInt();
    legendArea.removeFromRight (s (spanSwitchGap));
    const auto itemWidth = juce::roundToInt (legendArea.getWidth() / (float) numSeries());
    auto slots = legendArea.toNearestInt();

    for (auto& area : legendHitAreas)
        area = slots.removeFromLeft (itemWidth);

    if (programmeHistory == nullptr)
        spanSwitchArea = {};

    repaint();
}

void OverviewGraphComponent::mouseMove (const juce::MouseEvent& event)
{
    updateCursor (event.getPosition());
}

void OverviewGraphComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();

    if (spanSwitchArea.contains (position))
    {
        setShowsWholeMeasurement (! showsWhole);
        return;
    }

    const auto item = legendItemAt (position);

    if (item < 0)
        return;

    seriesVisible[(size_t) item] = ! seriesVisible[(size_t) item];
    repaint();
    updateCursor (position);
}

} // namespace ostrel
