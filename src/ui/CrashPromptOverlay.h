#pragma once

#include "services/CrashInfo.h"
#include "ui/UiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel
{

/**
    The modal card that asks, after a crash, whether to send an anonymous summary: Send, Skip,
    "Always Send Automatically" and "Open crash folder" over a dimmed window. Escape or a click on
    the dimmed area skips, except while a send is running. Message thread.
*/
class CrashPromptOverlay : public juce::Component
{
public:
    std::function<void()> onSend;       ///< "Send" pressed
    std::function<void()> onSkip;       ///< "Skip", Escape, or a click outside the card
    std::function<void()> onAlwaysSend; ///< "Always Send Automatically" pressed
    std::function<void()> onOpenFolder; ///< "Open crash folder" pressed

    CrashPromptOverlay();
    ~CrashPromptOverlay() override;

    /** Shows the card for this crash, not busy, with the keyboard focus on Send. */
    void showPrompt (const CrashInfo& crashToShow);
    void hidePrompt();

    /** While busy every button is disabled, Send reads "Sending…" and nothing skips. */
    void setBusy (bool shouldBeBusy);
    bool isBusy() const noexcept { return busy; }

    /** The summary line: "Summary: " and the crash's summary, else its message. */
    void refreshLabels();

    /** The card, centred: 2/5 of the width and 1/2 of the height, each within its bounds
        (340 to 520 by 260 to 360 at the default window size, scaled with the window). */
    juce::Rectangle<int> cardBounds() const;
    static juce::Rectangle<int> cardBoundsFor (juce::Rectangle<int> area, UiScale scale);

    juce::TextButton& getSendButton() noexcept { return sendButton; }
    juce::TextButton& getSkipButton() noexcept { return skipButton; }
    juce::TextButton& getAlwaysButton() noexcept { return alwaysButton; }
    juce::TextButton& getFolderButton() noexcept { return folderButton; }
    const juce::Label& getBodyLabel() const noexcept { return bodyLabel; }
    const juce::Label& getSummaryLabel() const noexcept { return summaryLabel; }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    void skipUnlessBusy();

    CrashInfo crash;
    juce::Label titleLabel { {}, "The plugin crashed last session" };
    juce::Label subtitleLabel { {}, "Anonymous. No audio, no personal data." };
    juce::Label bodyLabel;
    juce::Label summaryLabel;
    juce::TextButton sendButton { "Send" };
    juce::TextButton skipButton { "Skip" };
    juce::TextButton alwaysButton { "Always Send Automatically" };
    juce::TextButton folderButton { "Open crash folder" };
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrashPromptOverlay)
};

} // namespace ostrel
