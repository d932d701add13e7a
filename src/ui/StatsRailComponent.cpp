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
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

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

StatsRailComponent::StatsRailComponent()
    : cards (readings::railCards().size())
{
}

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

juce::Colour StatsRailComponent::tintedRowColour (const StatRow& row)
{
    const auto base = juce::Colour (palette::card);

    // Written as "greater than" so that NaN, which compares false, is never tinted.
    if (row.reading->kind == ReadingKind::truePeak && row.value > overThresholdDb)
        return base.overlaidWith (juce::Colour (palette::overTint));

    if (row.reading->kind == ReadingKind::loudness && row.value > loudThresholdLufs)
        return base.overlaidWith (juce::Colour (palette::hotLoudnessTint));

    return base;
}

std::vector<StatsRailComponent::StatRow> StatsRailComponent::buildRows() const
{
    std::vector<StatRow> rows;
    rows.reserve (cards.size());

    // Nothing measured yet: NaN, which shows as "--" and is never tinted.
    for (const auto* reading : readings::railCards())
        rows.push_back ({ reading, hasReadings ? reading->shown (readouts) : noValue });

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

juce::String StatsRailComponent::labelToShow (const Reading& reading, float width) const
{
    if (*reading.shortLabel == 0 || getLabelFont().getStringWidthFloat (reading.label) <= width)
        return reading.label;

    return reading.shortLabel;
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

        const auto accent = juce::Colour (row.reading->colour);
        g.setColour (accent.withAlpha (0.85f));
        g.fillRoundedRectangle (layout.strip, s (accentStripCorner));

        g.setColour (juce::Colour (palette::cardLabelText));
        g.setFont (labelFont);
        g.drawText (layout.labelText, layout.label, juce::Justification::centredLeft, false);

        g.setColour (accent.brighter (0.15f));
        g.setFont (valueFont);
        g.drawText (row.text(), layout.value, juce::Justification::centredRight, false);
    }
}

void StatsRailComponent::resized()
{
    const auto s = UiScale::of (*this);
    auto content = getLocalBounds().toFloat().reduced (s (railPadding));
    const auto rowHeight = content.getHeight() / (float) cards.size();
    const auto& cardReadings = readings::railCards();

    for (size_t i = 0; i < cards.size(); ++i)
    {
        auto& layout = cards[i];
        layout.card = content.removeFromTop (rowHeight).reduced (0.0f, s (cardGap));

        auto rest = layout.card;
        layout.strip = rest.removeFromLeft (s (accentStripWidth));

        auto text = rest.reduced (s (textInsetX), s (textInsetY));
        layout.value = text.removeFromRight ((float) juce::roundToInt (text.getWidth() * valueShare));
        layout.label = text;
        layout.labelText = labelToShow (*cardReadings[i], layout.label.getWidth());
    }

    repaint();
}

} // namespace ostrel
