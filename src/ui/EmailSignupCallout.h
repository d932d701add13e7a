#pragma once

#include "ui/UiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel
{

/**
    The small panel of "Get updates.": the user may leave an e-mail address for product updates.
    The address is only stored locally (UserSettings); nothing sends it anywhere. It is checked with
    a basic syntactic rule, saved trimmed and lower-case, or cleared, and a status line says what
    happened, including when the settings file could not be written. Owned and deleted by the
    call-out box that shows it. Message thread.
*/
class EmailSignupCallout : public juce::Component
{
public:
    /** The longest address that is typed or stored. */
    static constexpr int maxAddressLength = 128;

    /** Sized for the window's scale; loads the stored address and asks for the keyboard focus. */
    explicit EmailSignupCallout (UiScale windowScale = {});
    ~EmailSignupCallout() override;

    /** Validates the field's text and stores it trimmed and lower-case. */
    void save();

    /** Removes the stored address and empties the field. */
    void clear();

    void resized() override;

    juce::TextEditor& getAddressField() noexcept { return addressField; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    const juce::Label& getStatusLabel() const noexcept { return status; }

private:
    void showStatus (const juce::String& text, juce::uint32 colour);

    const UiScale scale;

    juce::Label title { {}, "Get updates" };
    juce::Label subtitle { {}, "Optional. Stored locally for now." };
    juce::TextEditor addressField;
    juce::TextButton saveButton { "Save" };
    juce::TextButton clearButton { "Clear" };
    juce::Label status;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmailSignupCallout)
};

} // namespace ostrel
