#include "ui/AboutOverlay.h"

#include "ui/BrowserLauncher.h"
#include "ui/Palette.h"
#include "ui/UiScale.h"

namespace ostrel
{

namespace
{
// Card limits at the default window size; they scale with the window.
constexpr float minCardWidth = 240.0f;
constexpr float maxCardWidth = 360.0f;
constexpr float minCardHeight = 220.0f;
constexpr float maxCardHeight = 400.0f;

constexpr float cornerRadius = 8.0f;
constexpr float textInset = 18.0f;
constexpr float rowHeight = 40.0f;
constexpr float buttonWidth = 64.0f;
constexpr float buttonHeight = 28.0f;
constexpr float buttonStep = 72.0f; ///< a button and the 8 gap before the next
constexpr float switchInset = 12.0f;
constexpr float switchHeight = 28.0f;

struct TextLine
{
    float height, fontHeight;
    juce::uint32 colour;
    int maxLines;
};

// The lines of textLines(), in order.
constexpr TextLine lineStyles[] = {
    { 26.0f, 14.0f, palette::white, 1 },
    { 22.0f, 13.0f, palette::white, 1 },
    { 20.0f, 12.0f, palette::aboutNote, 1 },
    { 36.0f, 11.0f, palette::aboutNote, 3 },
};
} // namespace

AboutOverlay::AboutOverlay()
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    for (auto* button : { &websiteButton, &supportButton, &closeButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (palette::aboutButton));
        addAndMakeVisible (button);
    }

    for (auto* toggle : { &autoSendSwitch, &analyticsSwitch })
    {
        toggle->setColour (juce::ToggleButton::textColourId, juce::Colour (palette::white));
        addAndMakeVisible (toggle);
    }

    websiteButton.onClick = [] { BrowserLauncher::open (BrowserLauncher::Page::website); };
    supportButton.onClick = [] { BrowserLauncher::open (BrowserLauncher::Page::support); };
    closeButton.onClick = [this] { dismiss(); };

    autoSendSwitch.onClick = [this] {
        if (! updatingToggles && onAutoSendChanged != nullptr)
            onAutoSendChanged (autoSendSwitch.getToggleState());
    };
    analyticsSwitch.onClick = [this] {
        if (! updatingToggles && onAnalyticsChanged != nullptr)
            onAnalyticsChanged (analyticsSwitch.getToggleState());
    };

    setVisible (false);
}

AboutOverlay::~AboutOverlay() = default;

juce::String AboutOverlay::versionLine()
{
    return juce::String::fromUTF8 ("Korvane \xe2\x80\x94 v") + KORVANE_VERSION;
}

juce::StringArray AboutOverlay::textLines()
{
    return { versionLine(),
             "Developed by Halvorn Labs",
             juce::String::fromUTF8 ("\xc2\xa9 Halvorn Labs \xc2\xb7 Licensed under the GPL-3.0"),
             "Basic preferences are shown here. Use the host to change advanced settings." };
}

void AboutOverlay::showOverlay (bool show)
{
    if (show)
    {
        setVisible (true);
        toFront (true);
        grabKeyboardFocus();
        return;
    }

    setVisible (false);

    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();
}

void AboutOverlay::setAutoSendEnabled (bool enabled)
{
    const juce::ScopedValueSetter<bool> updating (updatingToggles, true);
    autoSendSwitch.setToggleState (enabled, juce::dontSendNotification);
}

void AboutOverlay::setAnalyticsEnabled (bool enabled)
{
    const juce::ScopedValueSetter<bool> updating (updatingToggles, true);
    analyticsSwitch.setToggleState (enabled, juce::dontSendNotification);
}

juce::Rectangle<int> AboutOverlay::cardBounds() const
{
    const auto s = UiScale::of (*this);
    const auto width = juce::jlimit (juce::roundToInt (s (minCardWidth)), juce::roundToInt (s (maxCardWidth)), getWidth() / 3);
    const auto height = juce::jlimit (juce::roundToInt (s (minCardHeight)), juce::roundToInt (s (maxCardHeight)), getHeight() / 3);
    return { (getWidth() - width) / 2, (getHeight() - height) / 2, width, height };
}

void AboutOverlay::dismiss()
{
    showOverlay (false);

    if (onClose != nullptr)
        onClose();
}

void AboutOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! cardBounds().contains (event.getPosition()))
        dismiss();
}

bool AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    dismiss();
    return true;
}

void AboutOverlay::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto card = cardBounds().toFloat();

    g.fillAll (juce::Colour (palette::aboutScrim));
    g.setColour (juce::Colour (palette::aboutCard));
    g.fillRoundedRectangle (card, s (cornerRadius));
    g.setColour (juce::Colour (palette::aboutCardEdge));
    g.drawRoundedRectangle (card.reduced (s (1.0f)), s (cornerRadius), s (1.0f));

    auto text = card.reduced (s (textInset));
    const auto lines = textLines();

    for (int i = 0; i < lines.size(); ++i)
    {
        // Each line follows its font, which stops shrinking in a small window, so the text still fits.
        const auto& style = lineStyles[i];
        const auto height = style.height * s.textBoxFactor (style.fontHeight);

        g.setColour (juce::Colour (style.colour));
        g.setFont (s.font (style.fontHeight));
        g.drawFittedText (lines[i], text.removeFromTop (height).toNearestInt(), juce::Justification::centredLeft, style.maxLines);
    }
}

void AboutOverlay::resized()
{
    const auto s = UiScale::of (*this);
    const auto px = [&s] (float length) { return juce::roundToInt (s (length)); };

    auto card = cardBounds();
    const auto buttons = card.removeFromBottom (px (rowHeight));
    auto x = buttons.getRight();

    for (auto* button : { &closeButton, &supportButton, &websiteButton })
    {
        button->setBounds (x - px (buttonWidth), buttons.getY(), px (buttonWidth), px (buttonHeight));
        x -= px (buttonStep);
    }

    for (auto* toggle : { &autoSendSwitch, &analyticsSwitch })
        toggle->setBounds (card.removeFromBottom (px (rowHeight)).reduced (px (switchInset), 0).withHeight (px (switchHeight)));
}

} // namespace ostrel
