#include "ui/StatsRailComponent.h"

#include "ui/Palette.h"

#include <cmath>

namespace ostrel
{

namespace
{
constexpr int numRows = 7;
constexpr float loudThresholdLufs = -9.0f;
constexpr float overThresholdDb = 0.0f;

constexpr float railCorner = 6.0f;
constexpr float railPadding = 10.0f;
constexpr float cardGap = 4.0f;
constexpr float cardCorner = 4.2f;
constexpr float accentStripWidth = 4.0f;
constexpr float valueShare = 0.45f;
} // namespace

void StatsRailComponent::setStats (const MeterReadouts& newReadouts)
{
    readouts = newReadouts;
    repaint();
}

float StatsRailComponent::crestFactor() const noexcept
{
    return crestFactorDb (readouts);
}

juce::String StatsRailComponent::formatValue (const juce::String& label, float value)
{
    // The framework would spell these "nan" or "inf"; a meter shows that it has no reading.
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
    std::vector<StatRow> rows;
    rows.reserve (numRows);
    rows.push_back ({ "LUFS I", readouts.integratedLufs, juce::Colour (palette::loudness) });
    rows.push_back ({ "True Peak", readouts.truePeakDb, juce::Colour (palette::truePeak) });
    rows.push_back ({ "LUFS M", readouts.momentaryLufs, juce::Colour (palette::loudness) });
    rows.push_back ({ "LUFS S", readouts.shortTermLufs, juce::Colour (palette::loudness) });
    rows.push_back ({ "Dynamic Range", readouts.dynamicRangeDb, juce::Colour (palette::dynamicRange) });
    rows.push_back ({ "Crest Factor", crestFactor(), juce::Colour (palette::crest) });
    rows.push_back ({ "Correlation", readouts.correlation, juce::Colour (palette::correlation) });
    return rows;
}

void StatsRailComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (palette::readingsPanel));
    g.fillRoundedRectangle (bounds, railCorner);
    g.setColour (juce::Colour (palette::panelEdge));
    g.drawRoundedRectangle (bounds.reduced (0.5f), railCorner, 1.0f);

    auto content = bounds.reduced (railPadding);
    const auto rowHeight = content.getHeight() / (float) numRows;

    const juce::Font labelFont (13.0f, juce::Font::plain);
    const juce::Font valueFont (15.0f, juce::Font::bold);

    for (const auto& row : buildRows())
    {
        auto card = content.removeFromTop (rowHeight).reduced (0.0f, cardGap);

        g.setColour (tintedRowColour (row));
        g.fillRoundedRectangle (card, cardCorner);
        g.setColour (juce::Colour (palette::cardEdge));
        g.drawRoundedRectangle (card, cardCorner, 1.0f);

        g.setColour (row.accent.withAlpha (0.85f));
        g.fillRoundedRectangle (card.removeFromLeft (accentStripWidth), 2.0f);

        auto textArea = card.reduced (8.0f, 2.0f);
        const auto valueArea = textArea.removeFromRight ((float) juce::roundToInt (textArea.getWidth() * valueShare));

        g.setColour (juce::Colour (palette::cardLabelText));
        g.setFont (labelFont);
        g.drawText (row.label, textArea, juce::Justification::centredLeft, false);

        g.setColour (row.accent.brighter (0.15f));
        g.setFont (valueFont);
        g.drawText (formatValue (row.label, row.value), valueArea, juce::Justification::centredRight, false);
    }
}

void StatsRailComponent::resized()
{
    repaint();
}

} // namespace ostrel
