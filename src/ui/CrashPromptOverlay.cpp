#include "ui/CrashPromptOverlay.h"

#include "ui/Palette.h"

namespace ostrel
{
namespace
{
// Lengths at the default window size; they scale with the window.
constexpr float minCardWidth = 340.0f;
constexpr float maxCardWidth = 520.0f;
constexpr float minCardHeight = 260.0f;
constexpr float maxCardHeight = 360.0f;
constexpr float cardInset = 18.0f;
constexpr float cardCorner = 10.0f;
constexpr float cardOutline = 1.0f;
constexpr float titleHeight = 30.0f;
constexpr float subtitleHeight = 22.0f;
constexpr float bodyHeight = 48.0f;
constexpr float summaryHeight = 36.0f;
constexpr float gap = 8.0f;
constexpr float folderRowHeight = 24.0f;
constexpr float folderMinWidth = 180.0f;
constexpr float actionRowHeight = 32.0f;
constexpr float alwaysWidth = 240.0f;
constexpr float buttonWidth = 96.0f;
constexpr float buttonHeight = 28.0f;
constexpr float buttonGap = 12.0f;
constexpr float bodyMinHorizontalScale = 0.9f;

const juce::String bodyText = "We saved a local crash report. Share an anonymous summary to help fix it?\n"
                              "No audio or personal data. We send a short error summary only.";

// For a card too narrow for the full explanation (the smallest windows); the subtitle already
// says what is not sent.
const juce::String shortBodyText = "We saved a local crash report.\nShare a short anonymous summary?";

int scaled (float length, UiScale s)
{
    return juce::roundToInt (s (length));
}

bool fitsOnLines (const juce::String& text, const juce::Font& font, int width)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (font.getStringWidthFloat (line) * bodyMinHorizontalScale > (float) width)
            return false;

    return true;
}
} // namespace

CrashPromptOverlay::CrashPromptOverlay()
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    for (auto* label : { &titleLabel, &subtitleLabel, &bodyLabel, &summaryLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setInterceptsMouseClicks (false, false); // a click on the card does nothing
        addAndMakeVisible (label);
    }

    titleLabel.setColour (juce::Label::textColourId, juce::Colour (palette::white));
    subtitleLabel.setColour (juce::Label::textColourId, juce::Colour (palette::crashBodyText));
    bodyLabel.setColour (juce::Label::textColourId, juce::Colour (palette::crashBodyText));
    bodyLabel.setMinimumHorizontalScale (bodyMinHorizontalScale);
    bodyLabel.setText (bodyText, juce::dontSendNotification);
    summaryLabel.setColour (juce::Label::textColourId, juce::Colour (palette::crashSummaryText));

    sendButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::crashAccent));
    skipButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::crashSkip));

    for (auto* button : { &sendButton, &skipButton })
    {
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (palette::white));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (palette::white));
    }

    const auto folderText = juce::Colour (palette::crashAccent).brighter (0.4f);

    for (auto [button, text] : { std::pair { &alwaysButton, juce::Colour (palette::crashAccent) }, std::pair { &folderButton, folderText } })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::textColourOffId, text);
        button->setColour (juce::TextButton::textColourOnId, text);
    }

    sendButton.onClick = [this] {
        if (onSend)
            onSend();
    };
    skipButton.onClick = [this] { skipUnlessBusy(); };
    alwaysButton.onClick = [this] {
        if (onAlwaysSend)
            onAlwaysSend();
    };
    folderButton.onClick = [this] {
        if (onOpenFolder)
            onOpenFolder();
    };

    for (auto* button : { &sendButton, &skipButton, &alwaysButton, &folderButton })
        addAndMakeVisible (button);

    setVisible (false);
}

CrashPromptOverlay::~CrashPromptOverlay() = default;

void CrashPromptOverlay::showPrompt (const CrashInfo& crashToShow)
{
    crash = crashToShow;
    refreshLabels();
    setVisible (true);
    toFront (false);
    setBusy (false);

    // Only a window on screen can take the focus.
    if (sendButton.isShowing())
        sendButton.grabKeyboardFocus();

    repaint();
}

void CrashPromptOverlay::hidePrompt()
{
    setVisible (false);
}

void CrashPromptOverlay::setBusy (bool shouldBeBusy)
{
    busy = shouldBeBusy;

    for (auto* button : { &sendButton, &skipButton, &alwaysButton, &folderButton })
        button->setEnabled (! busy);

    sendButton.setButtonText (busy ? juce::String::fromUTF8 ("Sending\xe2\x80\xa6") : juce::String ("Send"));
}

void CrashPromptOverlay::refreshLabels()
{
    const auto& line = crash.summary.isNotEmpty() ? crash.summary : crash.message;
    summaryLabel.setText (line.isNotEmpty() ? "Summary: " + line : juce::String ("Summary unavailable for this crash."), juce::dontSendNotification);
}

juce::Rectangle<int> CrashPromptOverlay::cardBoundsFor (juce::Rectangle<int> area, UiScale s)
{
    const auto width = juce::jlimit (scaled (minCardWidth, s), scaled (maxCardWidth, s), 2 * area.getWidth() / 5);
    const auto height = juce::jlimit (scaled (minCardHeight, s), scaled (maxCardHeight, s), area.getHeight() / 2);
    return { area.getX() + (area.getWidth() - width) / 2, area.getY() + (area.getHeight() - height) / 2, width, height };
}

juce::Rectangle<int> CrashPromptOverlay::cardBounds() const
{
    return cardBoundsFor (getLocalBounds(), UiScale::of (*this));
}

void CrashPromptOverlay::skipUnlessBusy()
{
    if (! busy && onSkip)
        onSkip();
}

void CrashPromptOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! cardBounds().contains (event.getPosition()))
        skipUnlessBusy();
}

bool CrashPromptOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    // Handled even while busy, so Escape never reaches the window behind.
    skipUnlessBusy();
    return true;
}

void CrashPromptOverlay::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto card = cardBounds().toFloat();

    g.fillAll (juce::Colour (palette::crashVeil));
    g.setColour (juce::Colour (palette::crashCard));
    g.fillRoundedRectangle (card, s (cardCorner));
    g.setColour (juce::Colour (palette::crashCardBorder));
    g.drawRoundedRectangle (card, s (cardCorner), s (cardOutline));
}

void CrashPromptOverlay::resized()
{
    const auto s = UiScale::of (*this);

    titleLabel.setFont (s.font (18.0f, juce::Font::bold));
    subtitleLabel.setFont (s.font (13.0f));
    bodyLabel.setFont (s.font (13.0f));
    summaryLabel.setFont (s.font (12.0f, juce::Font::italic));

    auto area = cardBounds().reduced (scaled (cardInset, s));

    titleLabel.setBounds (area.removeFromTop (scaled (titleHeight, s)));
    subtitleLabel.setBounds (area.removeFromTop (scaled (subtitleHeight, s)));
    area.removeFromTop (scaled (gap, s));
    bodyLabel.setBounds (area.removeFromTop (scaled (bodyHeight, s)));
    area.removeFromTop (scaled (gap, s));
    summaryLabel.setBounds (area.removeFromTop (scaled (summaryHeight, s)));

    const auto bodyFits = fitsOnLines (bodyText, bodyLabel.getFont(), bodyLabel.getBorderSize().subtractedFrom (bodyLabel.getLocalBounds()).getWidth());
    bodyLabel.setText (bodyFits ? bodyText : shortBodyText, juce::dontSendNotification);

    area.removeFromBottom (scaled (gap, s));
    auto folderRow = area.removeFromBottom (scaled (folderRowHeight, s));
    folderButton.changeWidthToFitText (folderRow.getHeight());
    folderButton.setBounds (folderRow.withWidth (juce::jmin (folderRow.getWidth(), juce::jmax (folderButton.getWidth(), scaled (folderMinWidth, s)))));

    area.removeFromBottom (scaled (gap, s));
    const auto alwaysRow = area.removeFromBottom (scaled (actionRowHeight, s));
    alwaysButton.setBounds (alwaysRow.withWidth (juce::jmin (alwaysRow.getWidth(), scaled (alwaysWidth, s))));

    area.removeFromBottom (scaled (gap, s));
    auto actionRow = area.removeFromBottom (scaled (actionRowHeight, s));
    sendButton.setBounds (actionRow.removeFromLeft (scaled (buttonWidth, s)).withHeight (scaled (buttonHeight, s)));
    actionRow.removeFromLeft (scaled (buttonGap, s));
    skipButton.setBounds (actionRow.removeFromLeft (scaled (buttonWidth, s)).withHeight (scaled (buttonHeight, s)));
}

} // namespace ostrel
