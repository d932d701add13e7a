#include "ui/EmailSignupCallout.h"

#include "services/UserSettings.h"
#include "ui/Palette.h"

namespace ostrel
{

namespace
{
constexpr float width = 340.0f;
constexpr float height = 150.0f;
constexpr float inset = 12.0f;
constexpr float titleHeight = 22.0f;
constexpr float subtitleHeight = 18.0f;
constexpr float fieldHeight = 26.0f;
constexpr float rowHeight = 28.0f;
constexpr float buttonWidth = 80.0f;
constexpr float smallGap = 4.0f;
constexpr float buttonGap = 8.0f;
constexpr float gap = 10.0f;

bool isControlOrBlank (juce::juce_wchar c)
{
    return c <= ' ' || (c >= 0x7f && c <= 0x9f);
}

/** Basic syntax only: one at sign with something before it, and a full stop after it with
    something on both sides. No blanks or control characters, at most 128 characters. */
bool isValidEmailBasic (const juce::String& text)
{
    const auto email = text.trim();

    if (email.isEmpty() || email.length() > EmailSignupCallout::maxAddressLength)
        return false;

    for (auto p = email.getCharPointer(); ! p.isEmpty(); ++p)
        if (isControlOrBlank (*p))
            return false;

    const auto at = email.indexOfChar ('@');
    const auto dot = email.lastIndexOfChar ('.');
    return at >= 1 && email.lastIndexOfChar ('@') == at && dot >= at + 2 && dot < email.length() - 1;
}
} // namespace

EmailSignupCallout::EmailSignupCallout (UiScale windowScale)
    : scale (windowScale)
{
    for (auto* child : std::initializer_list<juce::Component*> { &title, &subtitle, &addressField, &saveButton, &clearButton, &status })
        addAndMakeVisible (child);

    subtitle.setColour (juce::Label::textColourId, juce::Colour (palette::calloutDimText));
    status.setJustificationType (juce::Justification::centredLeft);
    status.setColour (juce::Label::textColourId, juce::Colour (palette::calloutDimText));

    addressField.setMultiLine (false);
    addressField.setInputRestrictions (maxAddressLength);
    addressField.setTextToShowWhenEmpty ("name@example.com", juce::Colour (palette::fieldPlaceholder));
    addressField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette::control));
    addressField.setColour (juce::TextEditor::textColourId, juce::Colour (palette::white));
    addressField.setColour (juce::TextEditor::highlightColourId, juce::Colour (palette::fieldHighlight));
    addressField.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (palette::white));
    addressField.setColour (juce::CaretComponent::caretColourId, juce::Colour (palette::white));
    addressField.setColour (juce::TextEditor::outlineColourId, juce::Colour (palette::fieldOutline));
    addressField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (palette::fieldFocusedOutline));
    addressField.setText (UserSettings::instance().getEmailForUpdates().substring (0, maxAddressLength), false);
    addressField.onReturnKey = [this] { save(); };

    saveButton.onClick = [this] { save(); };
    clearButton.onClick = [this] { clear(); };

    setSize (juce::roundToInt (scale (width)), juce::roundToInt (scale (height)));

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<EmailSignupCallout> (this)] {
        if (safeThis != nullptr)
            safeThis->addressField.grabKeyboardFocus();
    });
}

EmailSignupCallout::~EmailSignupCallout() = default;

void EmailSignupCallout::save()
{
    // The field keeps the text as typed; what is stored is trimmed and lower-case.
    const auto email = addressField.getText().trim().toLowerCase();

    if (! isValidEmailBasic (email))
        return showStatus ("Invalid email", palette::statusError);

    if (UserSettings::instance().setEmailForUpdates (email).failed())
        return showStatus ("Could not save", palette::statusError);

    showStatus ("Saved", palette::statusSaved);
}

void EmailSignupCallout::clear()
{
    if (UserSettings::instance().clearEmailForUpdates().failed())
        return showStatus ("Could not clear", palette::statusError);

    addressField.clear();
    showStatus ("Cleared", palette::calloutDimText);
}

void EmailSignupCallout::showStatus (const juce::String& text, juce::uint32 colour)
{
    status.setColour (juce::Label::textColourId, juce::Colour (colour));
    status.setText (text, juce::dontSendNotification);
}

void EmailSignupCallout::resized()
{
    // Laid out before the call-out box takes it into the window, so with the scale it was made for.
    const auto& s = scale;
    const auto px = [&s] (float length) { return juce::roundToInt (s (length)); };

    title.setFont (s.font (15.0f, juce::Font::bold));
    subtitle.setFont (s.font (12.0f));
    status.setFont (s.font (12.0f, juce::Font::bold));
    addressField.applyFontToAllText (s.font (15.0f));

    auto area = getLocalBounds().reduced (px (inset));
    title.setBounds (area.removeFromTop (px (titleHeight)));
    area.removeFromTop (px (smallGap));
    subtitle.setBounds (area.removeFromTop (px (subtitleHeight)));
    area.removeFromTop (px (gap));
    addressField.setBounds (area.removeFromTop (px (fieldHeight)));
    area.removeFromTop (px (gap));

    auto row = area.removeFromTop (px (rowHeight));
    saveButton.setBounds (row.removeFromLeft (px (buttonWidth)));
    row.removeFromLeft (px (buttonGap));
    clearButton.setBounds (row.removeFromLeft (px (buttonWidth)));
    row.removeFromLeft (px (gap));
    status.setBounds (row);
}

} // namespace ostrel
