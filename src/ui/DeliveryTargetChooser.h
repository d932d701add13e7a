#pragma once

#include "readings/DeliveryTarget.h"
#include "ui/PillButton.h"

#include <functional>
#include <optional>

namespace ostrel
{

/**
    The header's pill that names the delivery target ("Target: Streaming", "No target") and, clicked,
    offers the choice: no target, the presets with their values, or "Custom…", a small panel for a
    target of one's own. A choice goes to onTargetChosen; the editor stores it and shows it through
    setTarget. Its call-out goes when it goes. Message thread.
*/
class DeliveryTargetChooser : public PillButton
{
public:
    enum MenuItem
    {
        noTargetItem = 1,
        customItem = 2,
        firstPresetItem = 10 ///< then one per preset, in order
    };

    /** Shows a menu and calls back with the chosen item's id (0 when dismissed). */
    using MenuLauncher = std::function<void (juce::PopupMenu, juce::PopupMenu::Options, std::function<void (int)>)>;

    DeliveryTargetChooser();
    ~DeliveryTargetChooser() override;

    /** Shows a target: its name on the pill and its tick in the menu. */
    void setTarget (const std::optional<DeliveryTarget>& newTarget);
    const std::optional<DeliveryTarget>& getTarget() const noexcept { return target; }

    /** Called with the target the user chose (none for "No target"). */
    std::function<void (const std::optional<DeliveryTarget>&)> onTargetChosen;

    /** The framework's asynchronous menu unless replaced; tests capture the menu and the callback. */
    MenuLauncher menuLauncher;

    /** "No target", the presets with their values, and "Custom…"; the shown target ticked. */
    juce::PopupMenu buildMenu() const;

    void showMenu();

    /** The menu's result handler; it does nothing once this chooser is gone. */
    std::function<void (int)> makeMenuResultHandler();

    /** The custom target's panel in a call-out pointing at the pill, in the pill's parent; filled with
        the shown target's values (or the first preset's). */
    void showCustomPanel();

    /** The text the pill shows: "Target: " and the target's title where that fits, the title alone
        where it does not. */
    juce::String textToShow() const;

    void resized() override;

private:
    void handleMenuResult (int result);
    void choose (const std::optional<DeliveryTarget>& chosen);

    std::optional<DeliveryTarget> target;
    juce::Component::SafePointer<juce::CallOutBox> callout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeliveryTargetChooser)
};

} // namespace ostrel
