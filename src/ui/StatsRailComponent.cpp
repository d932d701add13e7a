#include "ui/StatsRailComponent.h"

#include "ui/Palette.h"
#include "ui/UiScale.h"

#include <cmath>
#include <limits>

namespace ostrel
{

namespace
{
constexpr float loudThresholdLufs = -9.0f;
constexpr float overThresholdDb = 0.0f;
constexpr float noValue = std::numeric_limits<float>::quiet_NaN();

// Lengths at the default size.
constexpr float railCorner = 6.0f;
constexpr float railPadding = 10.0f;
constexpr float cardGap = 4.0f;
constexpr float cardCorner = 4.2f;
constexpr float accentStripWidth = 4.0f;
constexpr float accentStripCorner = 2.0f;
constexpr float textInsetX = 8.0f;
constexpr float textInsetY = 2.0f;
constexpr float labelFontHeight = 13.0f;
constexpr float valueFontHeight = 15.0f;
constexpr float valueShare = 0.45f;
} // namespace

void StatsRailComponent::setStats (const MeterReadouts& newReadouts)
{
    readouts = newReadouts;
    hasReadings = true;
    repaint();
}

void StatsRailComponent::clearStats()
{
    hasReadings = false;
    repaint();
}

float StatsRailComponent::crestFactor() const noexcept
{
    return crestFactorDb (readouts);
}

juce::String StatsRailComponent::formatValue (const juce::String& label, float value)
{
    if (std::isnan (value))
        return "--";

    // Loudness and true peak at their meters' floors are silence.
    const auto isLoudness = label.startsWith ("LUFS");
    const auto isTruePeak = label == "True Peak";

    if ((isLoudness && value <= silenceLufs) || (isTruePeak && value <= levelFloorDb))
        return "-inf";

    // The framework would spell these "inf"; a meter shows that it has no reading.
    if (! std::isfinite (value))
        return "--";

    const auto text = juce::String (value, label == "Correlation" ? 2 : 1, false);

    // A value that rounds to zero reads 0.0, never -0.0.
    return text.startsWithChar ('-') && text.containsOnly ("-0.") ? text.substring (1) : text;
}

juce::Colour StatsRailComponent::tintedRowColour (const StatRow& row)
{
    const auto base = juce::Colour (palette::card);

    // Written as "greater than" so that NaN, which compares false, is never tinted.
    if (row.label == "True Peak" && row.value > overThresholdDb)
        return base.overlaidWith (juce::Colour (palette::overTint));

    if (row.label.startsWithIgnoreCase ("LUFS") && row.value > loudThresholdLufs)
        return base.overlaidWith (juce::Colour (palette::hotLoudnessTint));

    return base;
}

std::vector<StatsRailComponent::StatRow> StatsRailComponent::buildRows() const
{
    // Nothing measured yet: NaN, which shows as "--" and is never tinted.
    const auto measured = [this] (float value) { return hasReadings ? readingOrNaN (value) : noValue; };
    const auto ifMeasured = [this] (float value) { return hasReadings ? value : noValue; };
    const auto crest = hasReadings ? crestFactorOrNaN (readouts) : noValue;

    std::vector<StatRow> rows;
    rows.reserve (numRows);
    rows.push_back ({ "LUFS I", measured (readouts.integratedLufs), juce::Colour (palette::loudness), {} });
    rows.push_back ({ "True Peak", measured (readouts.truePeakDb), juce::Colour (palette::truePeak), "TP" });
    rows.push_back ({ "LUFS M", measured (readouts.momentaryLufs), juce::Colour (palette::loudness), {} });
    rows.push_back ({ "LUFS S", measured (readouts.shortTermLufs), juce::Colour (palette::loudness), {} });
    rows.push_back ({ "Dynamic Range", ifMeasured (readouts.dynamicRangeDb), juce::Colour (palette::dynamicRange), "DR" });
    rows.push_back ({ "Crest Factor", crest, juce::Colour (palette::crest), "Crest" });
    rows.push_back ({ "Correlation", ifMeasured (readouts.correlation), juce::Colour (palette::correlation), "Corr" });
    return rows;
}

juce::Font StatsRailComponent::getLabelFont() const
{
    return UiScale::of (*this).font (labelFontHeight);
}

juce::Font StatsRailComponent::getValueFont() const
{
    return UiScale::of (*this).font (valueFontHeight, juce::Font::bold);
}

juce::String StatsRailComponent::labelToShow (const StatRow& row, float width) const
{
    if (row.shortLabel.isEmpty() || getLabelFont().getStringWidthFloat (row.label) <= width)
        return row.label;

    return row.shortLabel;
}

void StatsRailComponent::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (palette::readingsPanel));
    g.fillRoundedRectangle (bounds, s (railCorner));
    g.setColour (juce::Colour (palette::panelEdge));
    g.drawRoundedRectangle (bounds.reduced (s (0.5f)), s (railCorner), s (1.0f));

    const auto labelFont = getLabelFont();
    const auto valueFont = getValueFont();
    const auto rows = buildRows();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const auto& layout = cards[i];

        g.setColour (tintedRowColour (row));
        g.fillRoundedRectangle (layout.card, s (cardCorner));
        g.setColour (juce::Colour (palette::cardEdge));
        g.drawRoundedRectangle (layout.card, s (cardCorner), s (1.0f));

        g.setColour (row.accent.withAlpha (0.85f));
        g.fillRoundedRectangle (layout.strip, s (accentStripCorner));

        g.setColour (juce::Colour (palette::cardLabelText));
        g.setFont (labelFont);
        g.drawText (layout.labelText, layout.label, juce::Justification::centredLeft, false);

        g.setColour (row.accent.brighter (0.15f));
        g.setFont (valueFont);
        g.drawText (formatValue (row.label, row.value), layout.value, juce::Justification::centredRight, false);
    }
}

void StatsRailComponent::resized()
{
    const auto s = UiScale::of (*this);
    auto content = getLocalBounds().toFloat().reduced (s (railPadding));
    const auto rowHeight = content.getHeight() / (float) numRows;
    const auto rows = buildRows();

    for (size_t i = 0; i < cards.size(); ++i)
    {
        auto& layout = cards[i];
        layout.card = content.removeFromTop (rowHeight).reduced (0.0f, s (cardGap));

        auto rest = layout.card;
        layout.strip = rest.removeFromLeft (s (accentStripWidth));

        auto text = rest.reduced (s (textInsetX), s (textInsetY));
        layout.value = text.removeFromRight ((float) juce::roundToInt (text.getWidth() * valueShare));
        layout.label = text;
        layout.labelText = labelToShow (rows[i], layout.label.getWidth());
    }

    repaint();
}

} // namespace ostrel
