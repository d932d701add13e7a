#include "ui/HeaderBarMenuRegion.h"

#include "ui/BrowserLauncher.h"
#include "ui/EmailSignupCallout.h"
#include "ui/UiScale.h"

namespace ostrel
{

HeaderBarMenuRegion::HeaderBarMenuRegion()
    : menuLauncher ([] (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> callback) {
        menu.showMenuAsync (options, std::move (callback));
    })
{
}

HeaderBarMenuRegion::~HeaderBarMenuRegion()
{
    // A box left behind would point at a window that is closing and outlive its parent.
    for (auto& box : callouts)
    {
        if (box != nullptr)
        {
            box->exitModalState (0);
            box->setVisible (false);

            if (auto* parent = box->getParentComponent())
                parent->removeChildComponent (box);
        }
    }
}

bool HeaderBarMenuRegion::isPointInResetBounds (juce::Point<int> pointInParent) const
{
    const auto* parent = getParentComponent();
    return excluded != nullptr && parent != nullptr && excluded->getParentComponent() == parent
           && excluded->getBounds().contains (pointInParent);
}

juce::PopupMenu HeaderBarMenuRegion::buildHeaderMenu() const
{
    juce::PopupMenu menu;

    if (onAudioSettingsRequested != nullptr)
    {
        menu.addItem (audioSettingsItem, juce::String::fromUTF8 ("Audio settings\xe2\x80\xa6"));
        menu.addSeparator();
    }

    if (getMeasurementSwitches != nullptr)
    {
        const auto switches = getMeasurementSwitches();
        menu.addSectionHeader ("Measurement");
        menu.addItem (followTransportItem, "Stand by while the host is stopped", true, switches.followTransport);
        menu.addItem (restartOnPlayItem, "Restart when playback starts", switches.followTransport, switches.restartOnPlay);
        menu.addItem (continueOnPlayItem, "Continue when playback starts", switches.followTransport, ! switches.restartOnPlay);
    }

    if (onExportReportRequested != nullptr)
        menu.addItem (exportReportItem, juce::String::fromUTF8 ("Export report\xe2\x80\xa6"));

    if (getMeasurementSwitches != nullptr || onExportReportRequested != nullptr)
        menu.addSeparator();

    menu.addItem (getUpdatesItem, "Get updates.");
    menu.addItem (buyMeACoffeeItem, "Buy me a coffee");
    menu.addItem (aboutItem, juce::String::fromUTF8 ("About\xe2\x80\xa6"));
    return menu;
}

void HeaderBarMenuRegion::showHeaderMenu()
{
    menuLauncher (buildHeaderMenu(), juce::PopupMenu::Options().withTargetComponent (this), makeMenuResultHandler());
}

std::function<void (int)> HeaderBarMenuRegion::makeMenuResultHandler()
{
    return [safeThis = juce::Component::SafePointer<HeaderBarMenuRegion> (this)] (int result) {
        if (safeThis != nullptr)
            safeThis->handleMenuResult (result);
    };
}

void HeaderBarMenuRegion::handleMenuResult (int result)
{
    switch (result)
    {
        case getUpdatesItem:
            showEmailCallout();
            break;
        case buyMeACoffeeItem:
            BrowserLauncher::open (BrowserLauncher::Page::donation);
            break;
        case aboutItem:
            if (onAboutRequested != nullptr)
                onAboutRequested();
            break;
        case audioSettingsItem:
            if (onAudioSettingsRequested != nullptr)
                onAudioSettingsRequested();
            break;
        case exportReportItem:
            if (onExportReportRequested != nullptr)
                onExportReportRequested();
            break;
        case followTransportItem:
        case restartOnPlayItem:
        case continueOnPlayItem:
            changeMeasurementSwitch (result);
            break;
        default:
            break; // dismissed
    }
}

void HeaderBarMenuRegion::changeMeasurementSwitch (int item)
{
    if (getMeasurementSwitches == nullptr || onMeasurementSwitchesChanged == nullptr)
        return;

    auto switches = getMeasurementSwitches();

    if (item == followTransportItem)
        switches.followTransport = ! switches.followTransport;
    else
        switches.restartOnPlay = item == restartOnPlayItem;

    onMeasurementSwitchesChanged (switches);
}

void HeaderBarMenuRegion::showEmailCallout()
{
    auto* parent = getParentComponent();
    auto& box = juce::CallOutBox::launchAsynchronously (std::make_unique<EmailSignupCallout> (UiScale::of (*this)),
                                                        parent != nullptr ? getBounds() : getScreenBounds(), parent);
    callouts.removeIf ([] (const auto& b) { return b == nullptr; });
    callouts.add (&box);
}

void HeaderBarMenuRegion::mouseMove (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void HeaderBarMenuRegion::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void HeaderBarMenuRegion::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void HeaderBarMenuRegion::mouseUp (const juce::MouseEvent& event)
{
    if (auto* parent = getParentComponent(); parent != nullptr && isPointInResetBounds (event.getEventRelativeTo (parent).getPosition()))
        return;

    showHeaderMenu();
}

} // namespace ostrel
