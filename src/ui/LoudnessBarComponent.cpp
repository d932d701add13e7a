#include "ui/LoudnessBarComponent.h"

#include "ui/Palette.h"
#include "ui/UiScale.h"

#include <cmath>

namespace ostrel
{

namespace
{
// Lengths at the default size.
constexpr float panelCorner = 6.0f;
constexpr float padding = 6.0f;
constexpr float switchHeight = 20.0f;
constexpr float captionHeight = 16.0f;
constexpr float labelColumnWidth = 30.0f;
constexpr float barGap = 4.0f;
constexpr float markLength = 4.0f;
constexpr float integratedStroke = 2.0f;
constexpr float integratedOverhang = 4.0f;
constexpr float switchFontHeight = 12.0f;
constexpr float labelFontHeight = 11.0f;

// Marks at least two label heights apart, so their labels never touch.
constexpr float markSpacingInLabels = 2.0f;
} // namespace

LoudnessBarComponent::LoudnessBarComponent()
{
    setInterceptsMouseClicks (true, false);
}

void LoudnessBarComponent::setReadings (const std::optional<MeterReadouts>& newReadouts)
{
    readouts = newReadouts;
    repaint();
}

void LoudnessBarComponent::setScale (const LoudnessScale& newScale)
{
    scale = newScale;
    repaint();
}

void LoudnessBarComponent::setTarget (const std::optional<DeliveryTarget>& newTarget)
{
    target = newTarget;
    repaint();
}

std::vector<std::pair<double, float>> LoudnessBarComponent::getMarks() const
{
    const auto s = UiScale::of (*this);
    std::vector<std::pair<double, float>> result;

    for (const auto lufs : scale.marks (momentaryBar.getHeight(), markSpacingInLabels * s.fontHeight (labelFontHeight)))
        result.emplace_back (lufs, yOf (lufs));

    return result;
}

void LoudnessBarComponent::paintBar (juce::Graphics& g, juce::Rectangle<float> bar, float lufs, juce::Colour colour) const
{
    g.setColour (juce::Colour (palette::card));
    g.fillRect (bar);

    // Silence and a reading not measured yet draw no bar at all.
    if (! std::isfinite (readingOrNaN (lufs)) || lufs <= silenceLufs)
        return;

    const auto top = yOf (lufs);
    g.setColour (colour);
    g.fillRect (bar.withTop (top));
}

void LoudnessBarComponent::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (palette::readingsPanel));
    g.fillRoundedRectangle (bounds, s (panelCorner));

    // The switch: the scale's name, as a pill.
    g.setColour (juce::Colour (palette::control));
    g.fillRoundedRectangle (switchArea.toFloat(), s (panelCorner));
    g.setColour (juce::Colour (palette::strongText));
    g.setFont (s.font (switchFontHeight, juce::Font::bold));
    g.drawText (scale.name(), switchArea, juce::Justification::centred, false);

    paintBar (g, momentaryBar, readouts.has_value() ? readouts->momentaryLufs : noReadingDb, juce::Colour (palette::loudness));
    paintBar (g, shortTermBar, readouts.has_value() ? readouts->shortTermLufs : noReadingDb, juce::Colour (palette::shortTermLoudness));

    const auto bars = momentaryBar.getUnion (shortTermBar);

    if (target.has_value())
    {
        // The tolerance band over the bars, at least a line tall, then the target's own level.
        const auto top = yOf (target->lufs + target->toleranceLu);
        const auto bottom = juce::jmax (top + s (1.0f), yOf (target->lufs - target->toleranceLu));
        g.setColour (juce::Colour (palette::targetMetTint));
        g.fillRect (bars.withTop (top).withBottom (bottom));
        g.setColour (juce::Colour (palette::targetMet));
        g.fillRect (bars.withTop (yOf (target->lufs) - s (0.5f)).withHeight (s (1.0f)));
    }

    const auto labelFont = s.font (labelFontHeight);
    g.setFont (labelFont);

    for (const auto& [lufs, y] : getMarks())
    {
        g.setColour (juce::Colour (palette::gridMark));
        g.fillRect (juce::Rectangle<float> (labelColumn.getRight() - s (markLength), y - s (0.5f), s (markLength), s (1.0f)));
        g.fillRect (juce::Rectangle<float> (bars.getX(), y - s (0.5f), bars.getWidth(), s (1.0f)));
        g.setColour (juce::Colour (palette::dimText));
        g.drawText (scale.markLabel (lufs),
                    juce::Rectangle<float> (labelColumn.getX(), y - labelFont.getHeight() / 2.0f, labelColumn.getWidth() - s (markLength + 1.0f), labelFont.getHeight()),
                    juce::Justification::centredRight, false);
    }

    if (readouts.has_value() && std::isfinite (readingOrNaN (readouts->integratedLufs)) && readouts->integratedLufs > silenceLufs)
    {
        const auto y = yOf (readouts->integratedLufs);
        g.setColour (juce::Colour (palette::integratedLoudness));
        g.fillRect (bars.expanded (s (integratedOverhang), 0.0f).withTop (y - s (integratedStroke) / 2.0f).withHeight (s (integratedStroke)));
    }

    // Under the bars, which is which, and the unit their scale reads in where the marks' column holds it.
    g.setColour (juce::Colour (palette::dimText));

    if (labelFont.getStringWidthFloat (scale.unit()) <= labelColumn.getWidth())
        g.drawText (scale.unit(), captionRow.withX (labelColumn.getX()).withWidth (labelColumn.getWidth()), juce::Justification::centredRight, false);

    g.drawText ("M", captionRow.withX (momentaryBar.getX()).withWidth (momentaryBar.getWidth()), juce::Justification::centred, false);
    g.drawText ("S", captionRow.withX (shortTermBar.getX()).withWidth (shortTermBar.getWidth()), juce::Justification::centred, false);
}

void LoudnessBarComponent::resized()
{
    const auto s = UiScale::of (*this);
    auto area = getLocalBounds().toFloat().reduced (s (padding));
    switchArea = area.removeFromTop (s.fontHeight (switchFontHeight) + s (switchHeight - switchFontHeight)).toNearestInt();
    area.removeFromTop (s (padding));
    captionRow = area.removeFromBottom (juce::jmax (s (captionHeight), s.fontHeight (labelFontHeight) + s (2.0f)));

    // Half a label above the top mark and below the bottom one, so the end labels are not cut.
    const auto halfLabel = s.fontHeight (labelFontHeight) / 2.0f;
    area.removeFromTop (halfLabel);
    area.removeFromBottom (halfLabel);

    labelColumn = area.removeFromLeft (juce::jmax (s (labelColumnWidth), juce::Font (s.fontHeight (labelFontHeight)).getStringWidthFloat ("-60") + s (markLength + 3.0f)));
    const auto barWidth = (area.getWidth() - s (barGap)) / 2.0f;
    momentaryBar = area.removeFromLeft (barWidth);
    area.removeFromLeft (s (barGap));
    shortTermBar = area;
    repaint();
}

void LoudnessBarComponent::mouseUp (const juce::MouseEvent& event)
{
    if (switchArea.contains (event.getPosition()) && onScaleSwitchClicked != nullptr)
        onScaleSwitchClicked();
}

} // namespace ostrel
