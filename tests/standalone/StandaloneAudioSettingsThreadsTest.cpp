// The plug-in window's way to the Standalone's audio settings: offered in the Standalone only.

#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "standalone/StandaloneAudioSettings.h"
#include "ui/RenderProbe.h"

using ostrel::HeaderBarMenuRegion;

namespace
{
// The iterator is built without recursion, so only the menu's top-level items are searched for the
// audio settings item.
bool offersAudioSettings (const HeaderBarMenuRegion& region)
{
    const auto menu = region.buildHeaderMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == HeaderBarMenuRegion::audioSettingsItem)
            return true;

    return false;
}
} // namespace

TEST (StandaloneAudioSettings, TheHeaderMenuOffersThemInTheStandaloneOnly)
{
    using Processor = juce::AudioProcessor;
    // Of the five wrapper types, only Standalone should show the item.
    const struct
    {
        Processor::WrapperType type;
        bool offered;
    } cases[] = {
        { Processor::wrapperType_Standalone, true },
        { Processor::wrapperType_VST3, false },
        { Processor::wrapperType_LV2, false },
        { Processor::wrapperType_AudioUnit, false },
        { Processor::wrapperType_Undefined, false },
    };

    for (const auto& c : cases)
    {
        // The type applies to the next processor constructed. Resetting it at once keeps later
        // processors in this process from being tagged as well.
        Processor::setTypeOfNextNewPlugin (c.type);
        OstrelAudioProcessor processor;
        Processor::setTypeOfNextNewPlugin (Processor::wrapperType_Undefined);

        // A new editor is built for each case, so its header region reads that case's processor.
        OstrelAudioProcessorEditor editor (processor);
        EXPECT_EQ (offersAudioSettings (editor.getHeaderMenuRegion()), c.offered) << Processor::getWrapperTypeDescription (c.type);
    }
}

TEST (StandaloneAudioSettings, ChoosingThemInTheStandaloneCallsTheSettingsAction)
{
    using Processor = juce::AudioProcessor;
    Processor::setTypeOfNextNewPlugin (Processor::wrapperType_Standalone);
    OstrelAudioProcessor processor;
    Processor::setTypeOfNextNewPlugin (Processor::wrapperType_Undefined);

    OstrelAudioProcessorEditor editor (processor);
    auto& region = editor.getHeaderMenuRegion();

    // Without the Standalone's window (as here, where nothing made one) the real action has no dialog to open.
    const auto loadedAs = std::exchange (juce::PluginHostType::jucePlugInClientCurrentWrapperType, Processor::wrapperType_Standalone);
    // Counting top-level desktop components shows whether the action opened any window.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    ASSERT_TRUE (region.onAudioSettingsRequested != nullptr);
    region.onAudioSettingsRequested();
    // Pending messages are run so that a dialog posted asynchronously would already be on the
    // desktop.
    ostrel::test::dispatchPendingMessages();
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = loadedAs;

    // A click on the header and the item: the action runs once, nothing else happens.
    int settingsShown = 0, aboutShown = 0;
    // The counters replace both actions, and the launcher only keeps the callback instead of
    // showing a popup. This lets the test pick an item synchronously.
    region.onAudioSettingsRequested = [&] { ++settingsShown; };
    region.onAboutRequested = [&] { ++aboutShown; };
    std::function<void (int)> menuResult;
    region.menuLauncher = [&] (juce::PopupMenu, juce::PopupMenu::Options, std::function<void (int)> callback) { menuResult = std::move (callback); };

    // A click's mouse-up on the region is what launches the header menu.
    region.mouseUp (ostrel::test::mouseEventAt (region, region.getLocalBounds().getCentre()));
    ASSERT_TRUE (menuResult != nullptr);
    // Passing the item's id plays the part of the user choosing it from the menu.
    menuResult (HeaderBarMenuRegion::audioSettingsItem);
    EXPECT_EQ (settingsShown, 1);
    EXPECT_EQ (aboutShown, 0);
}
