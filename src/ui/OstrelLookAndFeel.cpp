#include "ui/OstrelLookAndFeel.h"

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
    const auto panel = juce::Colour (0xff1a212b);

    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (windowBackgroundArgb));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xff64ffda));
    setColour (juce::Slider::trackColourId, juce::Colour (0xff1f2a35));
    setColour (juce::ComboBox::backgroundColourId, panel);
    setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonColourId, panel);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::Label::textColourId, juce::Colour (labelTextArgb));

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

    g.setColour (juce::Colours::white.withAlpha (rimAlpha));
    g.drawRoundedRectangle (bounds.reduced (0.5f), radius, 1.0f);
}

} // namespace ostrel
