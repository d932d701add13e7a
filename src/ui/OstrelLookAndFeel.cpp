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

juce::Font OstrelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return { comboFontHeight };
}

void OstrelLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label's font and border are given at the default size: it scales them as every label does.
    const auto s = UiScale::of (box);
    const auto inset = juce::roundToInt (comboTextInset);
    label.setBorderSize ({ 1, inset, 1, inset });
    label.setBounds (1, 1, box.getWidth() - juce::roundToInt (s (comboArrowZone)), box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void OstrelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto s = UiScale::of (box);
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    const auto corner = s (comboCorner);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.0f);

    const auto arrow = juce::Rectangle<float> ((float) width - s (comboArrowZone), 0.0f, s (comboArrowWidth), (float) height)
                           .reduced (s (comboArrowInset), 0.0f);
    juce::Path path;
    path.startNewSubPath (arrow.getX(), arrow.getCentreY() - s (comboArrowRise));
    path.lineTo (arrow.getCentreX(), arrow.getCentreY() + s (comboArrowRise));
    path.lineTo (arrow.getRight(), arrow.getCentreY() - s (comboArrowRise));

    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? comboArrowAlpha : comboDisabledArrowAlpha));
    g.strokePath (path, juce::PathStrokeType (s (comboArrowStroke)));
}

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
