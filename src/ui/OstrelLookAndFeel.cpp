#include "ui/OstrelLookAndFeel.h"

#include "ui/Palette.h"

namespace ostrel
{

namespace
{
constexpr float hoverBrightening = 0.1f;
constexpr float pressBrightening = 0.2f;
constexpr float rimAlpha = 0.18f;
} // namespace

OstrelLookAndFeel::OstrelLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (palette::windowBackground));
    setColour (juce::Slider::thumbColourId, juce::Colour (palette::sliderThumb));
    setColour (juce::Slider::trackColourId, juce::Colour (palette::sliderTrack));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (palette::control));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (palette::white));
    setColour (juce::TextButton::buttonColourId, juce::Colour (palette::control));
    setColour (juce::TextButton::textColourOnId, juce::Colour (palette::white));
    setColour (juce::TextButton::textColourOffId, juce::Colour (palette::white));
    setColour (juce::Label::textColourId, juce::Colour (palette::labelText));

    // Where the face is missing the system's fallback sans-serif is used.
    setDefaultSansSerifTypefaceName ("Futura");
}

OstrelLookAndFeel::~OstrelLookAndFeel() = default;

void OstrelLookAndFeel::PillButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                     const juce::Colour& backgroundColour,
                                                                     bool shouldDrawButtonAsHighlighted,
                                                                     bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const auto radius = bounds.getHeight() * 0.5f;

    // Pressed wins over hovered.
    auto fill = backgroundColour;

    if (shouldDrawButtonAsDown)
        fill = backgroundColour.brighter (pressBrightening);
    else if (shouldDrawButtonAsHighlighted)
        fill = backgroundColour.brighter (hoverBrightening);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, radius);

    g.setColour (juce::Colour (palette::white).withAlpha (rimAlpha));
    g.drawRoundedRectangle (bounds.reduced (0.5f), radius, 1.0f);
}

} // namespace ostrel
