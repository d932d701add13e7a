#include "ui/OstrelLookAndFeel.h"

#include "ui/Palette.h"

namespace ostrel
{

namespace
{
constexpr float hoverBrightening = 0.1f;
constexpr float pressBrightening = 0.2f;
constexpr float rimAlpha = 0.18f;

// The framework's own figures for text and toggle buttons, at the default size.
constexpr float textButtonFontHeight = 16.0f;
constexpr float textButtonFontShare = 0.6f;
constexpr float toggleFontHeight = 15.0f;
constexpr float toggleFontShare = 0.75f;
constexpr float tickBoxShare = 1.1f;
constexpr float tickBoxX = 4.0f;
constexpr float toggleTextGap = 10.0f;
constexpr float toggleTextRightInset = 2.0f;
constexpr float tickBoxCorner = 4.0f;
constexpr float tickInsetX = 4.0f;
constexpr float tickInsetY = 5.0f;
constexpr float tickShapeHeight = 0.75f;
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

juce::Font OstrelLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();
    return font.withHeight (UiScale::of (label).fontHeight (font.getHeight()));
}

juce::BorderSize<int> OstrelLookAndFeel::getLabelBorderSize (juce::Label& label)
{
    const auto s = UiScale::of (label);
    const auto border = label.getBorderSize();
    const auto scaled = [&s] (int length) { return juce::roundToInt (s ((float) length)); };
    return { scaled (border.getTop()), scaled (border.getLeft()), scaled (border.getBottom()), scaled (border.getRight()) };
}

juce::Font OstrelLookAndFeel::scaledTextButtonFont (const juce::TextButton& button, int buttonHeight)
{
    return { juce::jmin (UiScale::of (button).fontHeight (textButtonFontHeight), (float) buttonHeight * textButtonFontShare) };
}

juce::Font OstrelLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return scaledTextButtonFont (button, buttonHeight);
}

void OstrelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                          bool shouldDrawButtonAsDown)
{
    const auto s = UiScale::of (button);
    const auto fontSize = juce::jmin (s.fontHeight (toggleFontHeight), (float) button.getHeight() * toggleFontShare);
    const auto tickWidth = fontSize * tickBoxShare;

    drawTickBox (g, button, s (tickBoxX), ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    const auto textArea = button.getLocalBounds()
                              .withTrimmedLeft (juce::roundToInt (tickWidth + s (toggleTextGap)))
                              .withTrimmedRight (juce::roundToInt (s (toggleTextRightInset)));
    g.drawFittedText (button.getButtonText(), textArea, juce::Justification::centredLeft, 10);
}

void OstrelLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                     bool ticked, bool, bool, bool)
{
    const auto s = UiScale::of (component);
    const juce::Rectangle<float> tickBounds (x, y, w, h);

    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle (tickBounds, s (tickBoxCorner), s (1.0f));

    if (ticked)
    {
        g.setColour (component.findColour (juce::ToggleButton::tickColourId));
        const auto tick = getTickShape (tickShapeHeight);
        g.fillPath (tick, tick.getTransformToScaleToFit (tickBounds.reduced (s (tickInsetX), s (tickInsetY)), false));
    }
}

void OstrelLookAndFeel::PillButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                     const juce::Colour& backgroundColour,
                                                                     bool shouldDrawButtonAsHighlighted,
                                                                     bool shouldDrawButtonAsDown)
{
    const auto s = UiScale::of (button);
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
    g.drawRoundedRectangle (bounds.reduced (s (0.5f)), radius, s (1.0f));
}

juce::Font OstrelLookAndFeel::PillButtonLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return scaledTextButtonFont (button, buttonHeight);
}

} // namespace ostrel
