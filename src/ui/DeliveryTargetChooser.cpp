#include "ui/DeliveryTargetChooser.h"

#include "ui/CustomTargetCallout.h"
#include "ui/Palette.h"
#include "ui/UiScale.h"

namespace ostrel
{

DeliveryTargetChooser::DeliveryTargetChooser()
    : menuLauncher ([] (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> callback) {
        menu.showMenuAsync (options, std::move (callback));
    })
{
    setColour (buttonColourId, juce::Colour (palette::control));
    setColour (textColourOffId, juce::Colour (palette::strongText));
    setShowsChevron (true);
    setTooltip ("The delivery target the programme is judged against");
    onClick = [this] { showMenu(); };
    setButtonText (textToShow());
}

DeliveryTargetChooser::~DeliveryTargetChooser()
{
    // A box left behind would point at a window that is closing and outlive its parent.
    if (callout != nullptr)
    {
        callout->exitModalState (0);
        callout->setVisible (false);

        if (auto* parent = callout->getParentComponent())
            parent->removeChildComponent (callout);
    }
}

void DeliveryTargetChooser::setTarget (const std::optional<DeliveryTarget>& newTarget)
{
    target = newTarget;
    setButtonText (textToShow());
}

juce::String DeliveryTargetChooser::textToShow() const
{
    if (! target.has_value())
        return "No target";

    const auto full = "Target: " + target->title();
    return getWidth() <= 0 || widthFor (full) <= (float) getWidth() ? full : target->title();
}

juce::PopupMenu DeliveryTargetChooser::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Delivery target");
    menu.addItem (noTargetItem, "No target", true, ! target.has_value());

    const auto& presets = DeliveryTarget::presets();

    for (size_t i = 0; i < presets.size(); ++i)
    {
        // The values stand at the right of each name, where a shortcut would.
        juce::PopupMenu::Item item (presets[i].title());
        item.itemID = firstPresetItem + (int) i;
        item.isTicked = target.has_value() && target->name == presets[i].name;
        item.shortcutKeyDescription = presets[i].describeValues();
        menu.addItem (std::move (item));
    }

    menu.addSeparator();
    const auto custom = target.has_value() && ! DeliveryTarget::named (target->name).has_value();
    juce::PopupMenu::Item item (juce::String::fromUTF8 ("Custom\xe2\x80\xa6"));
    item.itemID = customItem;
    item.isTicked = custom;
    item.shortcutKeyDescription = custom ? target->describeValues() : juce::String();
    menu.addItem (std::move (item));
    return menu;
}

void DeliveryTargetChooser::showMenu()
{
    menuLauncher (buildMenu(), juce::PopupMenu::Options().withTargetComponent (this), makeMenuResultHandler());
}

std::function<void (int)> DeliveryTargetChooser::makeMenuResultHandler()
{
    return [safeThis = juce::Component::SafePointer<DeliveryTargetChooser> (this)] (int result) {
        if (safeThis != nullptr)
            safeThis->handleMenuResult (result);
    };
}

void DeliveryTargetChooser::handleMenuResult (int result)
{
    const auto& presets = DeliveryTarget::presets();

    if (result == noTargetItem)
        choose (std::nullopt);
    else if (result == customItem)
        showCustomPanel();
    else if (juce::isPositiveAndBelow (result - firstPresetItem, (int) presets.size()))
        choose (presets[(size_t) (result - firstPresetItem)]);
}

void DeliveryTargetChooser::choose (const std::optional<DeliveryTarget>& chosen)
{
    if (onTargetChosen != nullptr)
        onTargetChosen (chosen);
}

void DeliveryTargetChooser::showCustomPanel()
{
    if (callout != nullptr)
        callout->dismiss();

    auto panel = std::make_unique<CustomTargetCallout> (UiScale::of (*this), target.value_or (DeliveryTarget::presets().front()));
    panel->onApply = [safeThis = juce::Component::SafePointer<DeliveryTargetChooser> (this)] (const DeliveryTarget& chosen) {
        if (safeThis != nullptr)
            safeThis->choose (chosen);
    };

    auto* parent = getParentComponent();
    callout = &juce::CallOutBox::launchAsynchronously (std::move (panel), parent != nullptr ? getBounds() : getScreenBounds(), parent);
}

void DeliveryTargetChooser::resized()
{
    // The name alone where "Target: " and the name do not fit.
    setButtonText (textToShow());
}

} // namespace ostrel
