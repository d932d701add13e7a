#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel
{

/**
    The modal card laid over the whole window: the product and its version, the maker, the
    copyright and licence, a note, and the two consent switches (automatic crash summaries and
    anonymous usage data). Website and Support open the maker's pages. Closed by Close, Escape or a
    click outside the card. The editor keeps it hidden and sets the switches from the preferences
    each time it shows it; setting them from code never calls back, only clicks do. Message thread.
*/
class AboutOverlay : public juce::Component
{
public:
    AboutOverlay();
    ~AboutOverlay() override;

    std::function<void()> onClose;
    std::function<void (bool)> onAutoSendChanged;
    std::function<void (bool)> onAnalyticsChanged;

    /** "Korvane — v" and the version the build defines. */
    static juce::String versionLine();

    /** Shown: visible, in front, with the keyboard focus. Hidden: invisible, giving the focus away. */
    void showOverlay (bool show);

    /** Set the switches without calling back. */
    void setAutoSendEnabled (bool enabled);
    void setAnalyticsEnabled (bool enabled);

    /** The centred card: a third of the window each way, within limits that scale with the window. */
    juce::Rectangle<int> cardBounds() const;

    juce::TextButton& getWebsiteButton() noexcept { return websiteButton; }
    juce::TextButton& getSupportButton() noexcept { return supportButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::ToggleButton& getAutoSendSwitch() noexcept { return autoSendSwitch; }
    juce::ToggleButton& getAnalyticsSwitch() noexcept { return analyticsSwitch; }

    /** The card's lines of text, top to bottom. */
    static juce::StringArray textLines();

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    void dismiss();

    juce::TextButton websiteButton { "Website" };
    juce::TextButton supportButton { "Support" };
    juce::TextButton closeButton { "Close" };
    juce::ToggleButton autoSendSwitch { "Automatically send anonymous crash summaries" };
    juce::ToggleButton analyticsSwitch { "Send anonymous usage data" };
    bool updatingToggles = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};

} // namespace ostrel
