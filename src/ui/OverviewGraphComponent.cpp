#include "ui/OverviewGraphComponent.h"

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
constexpr int numGridLines = 7;
constexpr float captionHeight = 18.0f;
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
    repaint();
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
                                                                              juce::Rectangle<float> plot)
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
        // However many samples there are, they are stretched over the full width.
        const auto x = numSamples <= 1 ? plot.getX()
                                       : juce::jmap ((float) i / (float) (numSamples - 1), plot.getX(), plot.getRight());
        // A reading not measured yet is NaN: a gap, not a line at the bottom.
        const auto y = mapValue ((float) series.reading.shown (samples[(size_t) i].readouts), series.range, plot.getHeight(), plot.getBottom());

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

    if (history.empty())
    {
        g.setColour (juce::Colour (palette::placeholderText));
        g.setFont (s.font (placeholderFontHeight));
        g.drawText ("Overview: awaiting data", bounds, juce::Justification::centred, true);
        return;
    }

    drawLegend (g);
    const auto plot = plotArea();

    g.setColour (juce::Colour (palette::hairline));
    if (plot.getHeight() > 0.0f)
        for (int i = 0; i < numGridLines; ++i)
            g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (juce::jmap ((float) i, 0.0f, (float) (numGridLines - 1), plot.getX(), plot.getRight())),
                                                plot.getY(), s (1.0f), plot.getHeight()));

    for (int series = 0; series < numSeries(); ++series)
    {
        if (! seriesVisible[(size_t) series])
            continue;

        const auto paths = buildSeriesPaths (history, series, plot);

        if (paths.line.isEmpty())
            continue;

        const auto colour = juce::Colour (readings::overviewSeries()[(size_t) series].reading.colour);
        g.setColour (colour.withAlpha (fillAlpha));
        g.fillPath (paths.fill);
        g.setColour (colour.withAlpha (strokeAlpha));
        g.strokePath (paths.line, juce::PathStrokeType (s (strokeThickness)));
    }

    g.setColour (juce::Colour (palette::hairline));
    g.setFont (s.font (captionFontHeight));
    g.drawText ("Last 45 seconds", plot.withTop (plot.getBottom() - s (captionHeight)), juce::Justification::centredRight, false);
}

juce::Rectangle<float> OverviewGraphComponent::workingArea() const
{
    const auto s = UiScale::of (*this);
    return getLocalBounds().toFloat().reduced (s (workingInsetX), s (workingInsetY));
}

juce::Rectangle<float> OverviewGraphComponent::plotArea() const
{
    auto plot = workingArea();
    plot.removeFromTop (UiScale::of (*this) (legendHeight + legendGap));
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
        const auto alpha = seriesVisible[i] ? 1.0f : hiddenLegendAlpha;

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
    setMouseCursor (legendItemAt (position) >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void OverviewGraphComponent::resized()
{
    const auto legendArea = workingArea().withHeight (UiScale::of (*this) (legendHeight));
    const auto itemWidth = juce::roundToInt (legendArea.getWidth() / (float) numSeries());
    auto slots = legendArea.toNearestInt();

    for (auto& area : legendHitAreas)
        area = slots.removeFromLeft (itemWidth);

    repaint();
}

void OverviewGraphComponent::mouseMove (const juce::MouseEvent& event)
{
    updateCursor (event.getPosition());
}

void OverviewGraphComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    const auto item = legendItemAt (position);

    if (item < 0)
        return;

    seriesVisible[(size_t) item] = ! seriesVisible[(size_t) item];
    repaint();
    updateCursor (position);
}

} // namespace ostrel
