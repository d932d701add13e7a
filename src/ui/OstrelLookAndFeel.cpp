#include "ui/OstrelLookAndFeel.h"

#include "ui/Palette.h"

namespace ostrel
{

namespace
{
constexpr float hoverBrightening = 0.1f;
constexpr float pressBrightening = 0.2f;
constexpr float rimAlpha = 0.18f;

// Combo box lengths at the default window size.
constexpr float comboFontHeight = 12.0f;
constexpr float comboArrowZone = 30.0f; ///< kept clear of text at the right
constexpr float comboArrowWidth = 20.0f;
constexpr float comboArrowInset = 3.0f;
constexpr float comboArrowRise = 2.5f;
constexpr float comboArrowStroke = 2.0f;
constexpr float comboCorner = 3.0f;
constexpr float comboTextInset = 5.0f;
constexpr float comboArrowAlpha = 0.9f;
constexpr float comboDisabledArrowAlpha = 0.2f;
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

juce::Font OstrelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return scale.font (comboFontHeight);
}

void OstrelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto inset = juce::roundToInt (scale (comboTextInset));
    label.setBorderSize ({ 1, inset, 1, inset });
    label.setBounds (1, 1, box.getWidth() - juce::roundToInt (scale (comboArrowZone)), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void OstrelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    const auto corner = scale (comboCorner);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.0f);

    const auto arrow = juce::Rectangle<float> ((float) width - scale (comboArrowZone), 0.0f, scale (comboArrowWidth), (float) height)
                           .reduced (scale (comboArrowInset), 0.0f);
    juce::Path path;
    path.startNewSubPath (arrow.getX(), arrow.getCentreY() - scale (comboArrowRise));
    path.lineTo (arrow.getCentreX(), arrow.getCentreY() + scale (comboArrowRise));
    path.lineTo (arrow.getRight(), arrow.getCentreY() - scale (comboArrowRise));

    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? comboArrowAlpha : comboDisabledArrowAlpha));
    g.strokePath (path, juce::PathStrokeType (scale (comboArrowStroke)));
}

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
