#include "ui/PillButton.h"

#include "ui/UiScale.h"

namespace ostrel
{

namespace
{
// At the default size; the light and the chevron follow the text's height.
constexpr float lightShare = 0.5f;
constexpr float chevronWidthShare = 0.55f;
constexpr float chevronHeightShare = 0.3f;
constexpr float chevronStroke = 1.6f;
constexpr float partGap = 7.0f;
constexpr float endPadding = 14.0f;
} // namespace

void PillButton::setLight (std::optional<juce::Colour> colour)
{
    if (light == colour)
        return;

    light = colour;
    repaint();
}

void PillButton::setShowsChevron (bool shouldShow)
{
    showsChevron = shouldShow;
    repaint();
}

juce::Font PillButton::textFont() const
{
    // The look and feel asks for a button it may change; reading its font changes nothing.
    return getLookAndFeel().getTextButtonFont (const_cast<PillButton&> (*this), getHeight());
}

float PillButton::lightDiameter() const
{
    return textFont().getHeight() * lightShare;
}

float PillButton::widthFor (const juce::String& content) const
{
    const auto s = UiScale::of (*this);
    const auto font = textFont();
    auto width = font.getStringWidthFloat (content) + 2.0f * s (endPadding);

    if (light.has_value())
        width += lightDiameter() + s (partGap);

    if (showsChevron)
        width += font.getHeight() * chevronWidthShare + s (partGap);

    return width;
}

void PillButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto s = UiScale::of (*this);
    getLookAndFeel().drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId), shouldDrawButtonAsHighlighted,
                                           shouldDrawButtonAsDown);

    const auto font = textFont();
    const auto shown = getButtonText();
    const auto textWidth = font.getStringWidthFloat (shown);
    const auto centreY = (float) getHeight() * 0.5f;

    // The parts are centred together: light, text, chevron.
    auto x = ((float) getWidth() - (widthFor (shown) - 2.0f * s (endPadding))) * 0.5f;

    if (light.has_value())
    {
        const auto diameter = lightDiameter();
        g.setColour (*light);
        g.fillEllipse (x, centreY - diameter * 0.5f, diameter, diameter);
        x += diameter + s (partGap);
    }

    g.setColour (findColour (textColourOffId));
    g.setFont (font);
    g.drawText (shown, juce::Rectangle<float> (x, 0.0f, std::ceil (textWidth), (float) getHeight()), juce::Justification::centredLeft, false);
    x += textWidth + s (partGap);

    if (showsChevron)
    {
        const auto width = font.getHeight() * chevronWidthShare;
        const auto height = font.getHeight() * chevronHeightShare;
        juce::Path chevron;
        chevron.startNewSubPath (x, centreY - height * 0.5f);
        chevron.lineTo (x + width * 0.5f, centreY + height * 0.5f);
        chevron.lineTo (x + width, centreY - height * 0.5f);
        g.strokePath (chevron, juce::PathStrokeType (s (chevronStroke), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

} // namespace ostrel
