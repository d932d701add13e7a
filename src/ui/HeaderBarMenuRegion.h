#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel
{

/**
    The invisible, clickable area over the window's header strip. A click anywhere on it but the
    Reset button opens a small menu: "Get updates." (the e-mail sign-up call-out), "Buy me a
    coffee" (the maker's donation page) and "About…" (the About card, where the consent switches
    live); above them "Audio settings…" where the window has an audio device of its own to set up
    (the Standalone's), and the programme measurement's switches: whether it follows the host's
    transport, whether playback restarts it or it continues, and "Export report…". It paints nothing. Call-out boxes it
    opened are dismissed when it goes. Message thread.
*/
class HeaderBarMenuRegion : public juce::Component
{
public:
    enum MenuItem
    {
        getUpdatesItem = 1,
        buyMeACoffeeItem = 2,
        aboutItem = 3,
        audioSettingsItem = 4,
        followTransportItem = 5,
        restartOnPlayItem = 6,
        continueOnPlayItem = 7,
        exportReportItem = 8
    };

    /** The programme measurement's switches as the menu shows them. */
    struct MeasurementSwitches
    {
        bool followTransport = true; ///< stand by while the host is stopped
        bool restartOnPlay = true;   ///< start again when playback starts (else continue)
    };

    /** Shows a menu and calls back with the chosen item's id (0 when dismissed). */
    using MenuLauncher = std::function<void (juce::PopupMenu, juce::PopupMenu::Options, std::function<void (int)>)>;

    HeaderBarMenuRegion();
    ~HeaderBarMenuRegion() override;

    /** Called for "About…". */
    std::function<void()> onAboutRequested;

    /** Called for "Audio settings…"; the menu offers the item only while this is set. */
    std::function<void()> onAudioSettingsRequested;

    /** The measurement's switches as they are when the menu opens; the menu offers them only while
        this is set. */
    std::function<MeasurementSwitches()> getMeasurementSwitches;

    /** Called with the switches as the user changed them. */
    std::function<void (MeasurementSwitches)> onMeasurementSwitchesChanged;

    /** Called for "Export report…"; the menu offers the item only while this is set. */
    std::function<void()> onExportReportRequested;

    /** The framework's asynchronous menu unless replaced; tests capture the menu and the callback. */
    MenuLauncher menuLauncher;

    /** The component a click must not open the menu over (the editor's Reset button, which outlives the region). */
    void setResetButtonToExclude (juce::Component* component) noexcept { excluded = component; }

    /** True only if the excluded component shares this region's parent and holds the point (in the parent's coordinates). */
    bool isPointInResetBounds (juce::Point<int> pointInParent) const;

    /** The items: "Audio settings…" and a separator while there is an action for it; the measurement's
        section while there are switches (the two on-play choices enabled only while it follows the
        transport) and "Export report…" while there is an action for it, then the three that are always
        there. */
    juce::PopupMenu buildHeaderMenu() const;

    void showHeaderMenu();

    /** The menu's result handler; it does nothing once this region is gone. */
    std::function<void (int)> makeMenuResultHandler();

    /** A new sign-up call-out pointing at this region, in this region's parent. */
    void showEmailCallout();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void handleMenuResult (int result);
    void changeMeasurementSwitch (int item);

    juce::Component* excluded = nullptr;
    juce::Array<juce::Component::SafePointer<juce::CallOutBox>> callouts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBarMenuRegion)
};

} // namespace ostrel
