#include "ui/OverviewGraphComponent.h"

#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{

namespace
{
/** How one series is plotted, in legend order. */
struct MetricConfig
{
    juce::String name;
    juce::String legendLabel;
    juce::Colour colour;
    juce::Range<float> range;
    float (*value) (const MeterReadouts&);
};

const std::array<MetricConfig, OverviewGraphComponent::numSeries>& metricConfigs()
{
    static const std::array<MetricConfig, OverviewGraphComponent::numSeries> configs { {
        { "LUFS M", "LUFS-M", juce::Colour (palette::loudness), { -60.0f, 0.0f }, [] (const MeterReadouts& r) { return r.momentaryLufs; } },
        { "LUFS S", "LUFS-S", juce::Colour (palette::shortTermLoudness), { -60.0f, 0.0f }, [] (const MeterReadouts& r) { return r.shortTermLufs; } },
        { "True Peak", "Peak", juce::Colour (palette::truePeak), { -12.0f, 3.0f }, [] (const MeterReadouts& r) { return r.truePeakDb; } },
        { "Dynamic Range", "Dynamic", juce::Colour (palette::dynamicRange), { 0.0f, 30.0f }, [] (const MeterReadouts& r) { return r.dynamicRangeDb; } },
        { "Crest", "Crest", juce::Colour (palette::crest), { 0.0f, 24.0f }, [] (const MeterReadouts& r) { return OverviewGraphComponent::crestFactor (r); } },
    } };
    return configs;
}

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
constexpr int swatchWidth = 16;
constexpr float swatchDiameter = 10.0f;
} // namespace

OverviewGraphComponent::OverviewGraphComponent()
{
    setInterceptsMouseClicks (true, false);
}

void OverviewGraphComponent::pushSnapshot (const UiSnapshot& snapshot)
{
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

float OverviewGraphComponent::crestFactor (const MeterReadouts& readouts) noexcept
{
    return crestFactorDb (readouts);
}

float OverviewGraphComponent::mapValue (float value, juce::Range<float> range, float height, float bottom) noexcept
{
    // std::clamp keeps NaN as NaN (a gap in the line) and pins infinities to an edge.
    const auto proportion = std::clamp ((value - range.getStart()) / range.getLength(), 0.0f, 1.0f);
    return bottom - proportion * height;
}

bool OverviewGraphComponent::isSeriesVisible (int seriesIndex) const noexcept
{
    return juce::isPositiveAndBelow (seriesIndex, numSeries) && seriesVisible[(size_t) seriesIndex];
}

juce::Rectangle<int> OverviewGraphComponent::getLegendHitArea (int seriesIndex) const noexcept
{
    // Without data there is no legend to click.
    if (history.empty() || ! juce::isPositiveAndBelow (seriesIndex, numSeries))
        return {};

    return legendHitAreas[(size_t) seriesIndex];
}

OverviewGraphComponent::SeriesPaths OverviewGraphComponent::buildSeriesPaths (const std::deque<Sample>& samples, int seriesIndex,
                                                                              juce::Rectangle<float> plot)
{
    SeriesPaths paths;

    if (! juce::isPositiveAndBelow (seriesIndex, numSeries))
        return paths;

    const auto& config = metricConfigs()[(size_t) seriesIndex];
    const auto numSamples = (int) samples.size();
    bool runOpen = false;
    float runFirstX = 0.0f;
    float lastX = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // However many samples there are, they are stretched over the full width.
        const auto x = numSamples <= 1 ? plot.getX()
                                       : juce::jmap ((float) i / (float) (numSamples - 1), plot.getX(), plot.getRight());
        const auto y = mapValue (config.value (samples[(size_t) i].readouts), config.range, plot.getHeight(), plot.getBottom());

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
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (palette::readingsPanel));
    g.fillRoundedRectangle (bounds, panelCorner);
    g.setColour (juce::Colour (palette::hairline));
    g.drawRoundedRectangle (bounds.reduced (0.5f), panelCorner, 1.0f);

    if (history.empty())
    {
        g.setColour (juce::Colour (palette::placeholderText));
        g.setFont (14.0f);
        g.drawText ("Overview: awaiting data", bounds, juce::Justification::centred, true);
        return;
    }

    drawLegend (g);
    const auto plot = plotArea();

    g.setColour (juce::Colour (palette::hairline));
    for (int i = 0; i < numGridLines; ++i)
        g.drawVerticalLine (juce::roundToInt (juce::jmap ((float) i, 0.0f, (float) (numGridLines - 1), plot.getX(), plot.getRight())),
                            plot.getY(), plot.getBottom());

    const auto& configs = metricConfigs();

    for (int series = 0; series < numSeries; ++series)
    {
        if (! seriesVisible[(size_t) series])
            continue;

        const auto paths = buildSeriesPaths (history, series, plot);

        if (paths.line.isEmpty())
            continue;

        const auto colour = configs[(size_t) series].colour;
        g.setColour (colour.withAlpha (fillAlpha));
        g.fillPath (paths.fill);
        g.setColour (colour.withAlpha (strokeAlpha));
        g.strokePath (paths.line, juce::PathStrokeType (strokeThickness));
    }

    g.setColour (juce::Colour (palette::hairline));
    g.setFont (12.0f);
    g.drawText ("Last 45 seconds", plot.withTop (plot.getBottom() - captionHeight), juce::Justification::centredRight, false);
}

juce::Rectangle<float> OverviewGraphComponent::plotArea() const
{
    auto plot = getLocalBounds().toFloat().reduced (workingInsetX, workingInsetY);
    plot.removeFromTop (legendHeight + legendGap);
    return plot;
}

void OverviewGraphComponent::drawLegend (juce::Graphics& g)
{
    const auto& configs = metricConfigs();
    g.setFont (12.0f);

    for (size_t i = 0; i < configs.size(); ++i)
    {
        auto slot = legendHitAreas[i];
        const auto alpha = seriesVisible[i] ? 1.0f : hiddenLegendAlpha;

        g.setColour (juce::Colour (palette::readingsPanel).brighter (0.12f).withAlpha (0.7f));
        g.fillRoundedRectangle (slot.toFloat().reduced (2.0f), 3.0f);

        const auto swatch = slot.removeFromLeft (swatchWidth).toFloat();
        g.setColour (configs[i].colour.withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (swatchDiameter, swatchDiameter).withCentre ({ swatch.getX() + swatchDiameter * 0.5f, swatch.getCentreY() }));

        g.setColour (juce::Colour (palette::white).withAlpha (alpha * 0.85f));
        g.drawText (configs[i].legendLabel, slot.reduced (2, 1), juce::Justification::centredLeft, false);
    }
}

int OverviewGraphComponent::legendItemAt (juce::Point<int> position) const noexcept
{
    for (int i = 0; i < numSeries; ++i)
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
    const auto legendArea = getLocalBounds().toFloat().reduced (workingInsetX, workingInsetY).withHeight (legendHeight);
    const auto itemWidth = juce::roundToInt (legendArea.getWidth() / (float) numSeries);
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
