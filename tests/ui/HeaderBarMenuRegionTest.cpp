// The header's menu: where a click opens it, what it offers, and what each choice does.

#include <gtest/gtest.h>

#include "ui/BrowserLauncher.h"
#include "ui/EmailSignupCallout.h"
#include "ui/HeaderBarMenuRegion.h"
#include "ui/RenderProbe.h"

#include <map>

using ostrel::BrowserLauncher;
using ostrel::HeaderBarMenuRegion;

namespace
{
/** A header with the region over it and a Reset button at its right end; menus are captured, not shown. */
struct Header : public ::testing::Test
{
    juce::Component window;
    juce::TextButton reset { "Reset" };
    std::unique_ptr<HeaderBarMenuRegion> region = std::make_unique<HeaderBarMenuRegion>();

    int menusShown = 0;
    juce::PopupMenu lastMenu;
    juce::Component* lastTarget = nullptr;
    std::function<void (int)> lastCallback;

    juce::StringArray opened;
    BrowserLauncher::Opener previousOpener;

    void SetUp() override
    {
        window.setSize (1400, 900);
        window.addAndMakeVisible (*region);
        window.addAndMakeVisible (reset);
        region->setBounds (0, 0, 1400, 60);
        reset.setBounds (1313, 5, 77, 50);
        region->setResetButtonToExclude (&reset);

        region->menuLauncher = [this] (juce::PopupMenu menu, juce::PopupMenu::Options options, std::function<void (int)> callback) {
            ++menusShown;
            lastMenu = std::move (menu);
            lastTarget = options.getTargetComponent();
            lastCallback = std::move (callback);
        };

        previousOpener = BrowserLauncher::setOpener ([this] (const juce::URL& url) {
            opened.add (url.toString (true));
            return true;
        });
    }

    void TearDown() override
    {
        region.reset();
        ostrel::test::dispatchPendingMessages();
        BrowserLauncher::setOpener (previousOpener);
    }

    juce::Array<juce::CallOutBox*> calloutsIn (juce::Component& parent) const
    {
        juce::Array<juce::CallOutBox*> boxes;
        for (auto* child : parent.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                boxes.add (box);
        return boxes;
    }
};
} // namespace

TEST_F (Header, OpensTheMenuOnAClickAnywhereButReset)
{
    struct Case
    {
        const char* where;
        juce::Point<int> point; ///< in the region
        bool opens;
    };

    const Case cases[] = {
        { "title", { 40, 20 }, true },
        { "middle", { 700, 30 }, true },
        { "Reset's middle", { 1350, 30 }, false },
        { "Reset's top-left corner", { 1313, 5 }, false },
        { "just left of Reset", { 1312, 30 }, true },
        { "just below Reset", { 1350, 55 }, true },
    };

    for (const auto& c : cases)
    {
        const auto before = menusShown;
        region->mouseUp (ostrel::test::mouseEventAt (*region, c.point));
        EXPECT_EQ (menusShown - before, c.opens ? 1 : 0) << c.where;
    }

    EXPECT_EQ (lastTarget, region.get());

    // The excluded component only counts beside the region, under the same parent.
    juce::Component elsewhere;
    elsewhere.addAndMakeVisible (reset);
    EXPECT_FALSE (region->isPointInResetBounds ({ 1350, 30 }));
    window.addAndMakeVisible (reset);
    EXPECT_TRUE (region->isPointInResetBounds ({ 1350, 30 }));
    region->setResetButtonToExclude (nullptr);
    EXPECT_FALSE (region->isPointInResetBounds ({ 1350, 30 }));

    // A region without a parent opens the menu wherever it is clicked.
    window.removeChildComponent (region.get());
    const auto before = menusShown;
    region->mouseUp (ostrel::test::mouseEventAt (*region, { 1350, 30 }));
    EXPECT_EQ (menusShown, before + 1);
}

TEST_F (Header, OffersUpdatesACoffeeAndTheAboutCardAndAudioSettingsAndExportOnlyWithAnActionForThem)
{
    const auto about = std::make_pair (3, juce::String::fromUTF8 ("About\xe2\x80\xa6"));
    const auto audioSettings = std::make_pair (4, juce::String::fromUTF8 ("Audio settings\xe2\x80\xa6"));
    const auto exportReport = std::make_pair (8, juce::String::fromUTF8 ("Export report\xe2\x80\xa6"));
    const auto separator = std::make_pair (0, juce::String());

    const struct
    {
        bool withAudioSettingsAction, withExportAction;
        std::vector<std::pair<int, juce::String>> items;
    } cases[] = {
        { false, false, { { 1, "Get updates." }, { 2, "Buy me a coffee" }, about } },
        { true, false, { audioSettings, separator, { 1, "Get updates." }, { 2, "Buy me a coffee" }, about } },
        { false, true, { exportReport, separator, { 1, "Get updates." }, { 2, "Buy me a coffee" }, about } },
        { true, true, { audioSettings, separator, exportReport, separator, { 1, "Get updates." }, { 2, "Buy me a coffee" }, about } },
    };

    for (const auto& c : cases)
    {
        region->onAudioSettingsRequested = c.withAudioSettingsAction ? std::function<void()> ([] {}) : nullptr;
        region->onExportReportRequested = c.withExportAction ? std::function<void()> ([] {}) : nullptr;
        const auto menu = region->buildHeaderMenu();
        std::vector<std::pair<int, juce::String>> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
            items.emplace_back (item.itemID, item.text);
        }

        EXPECT_EQ (items, c.items) << "with an audio settings action: " << c.withAudioSettingsAction << ", with an export action: " << c.withExportAction;
    }

    // The item calls its action.
    int exports = 0;
    region->onExportReportRequested = [&] { ++exports; };
    region->showHeaderMenu();
    lastCallback (HeaderBarMenuRegion::exportReportItem);
    EXPECT_EQ (exports, 1);
}

TEST_F (Header, EachChoiceDoesItsOneThing)
{
    int aboutRequests = 0, audioSettingsRequests = 0;
    region->onAboutRequested = [&] { ++aboutRequests; };
    region->showHeaderMenu();
    ASSERT_EQ (menusShown, 1);

    // Dismissed, an id the menu does not have, or audio settings while there is no action for them: nothing.
    for (const auto result : { 0, 5, -1, 4 })
        lastCallback (result);

    EXPECT_TRUE (calloutsIn (window).isEmpty());
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_EQ (aboutRequests, 0);

    // "Get updates." opens the sign-up panel pointing at the header, inside the window.
    lastCallback (HeaderBarMenuRegion::getUpdatesItem);
    const auto boxes = calloutsIn (window);
    ASSERT_EQ (boxes.size(), 1);
    EXPECT_TRUE (boxes[0]->isVisible());
    EXPECT_NE (dynamic_cast<ostrel::EmailSignupCallout*> (boxes[0]->getChildComponent (0)), nullptr);
    EXPECT_LE (boxes[0]->getY(), 60 + 40); // just below the header strip

    lastCallback (HeaderBarMenuRegion::buyMeACoffeeItem);
    EXPECT_EQ (opened, juce::StringArray { "https://halvornlabs.com/donate" });

    lastCallback (HeaderBarMenuRegion::aboutItem);
    EXPECT_EQ (aboutRequests, 1);

    region->onAudioSettingsRequested = [&] { ++audioSettingsRequests; };
    lastCallback (HeaderBarMenuRegion::audioSettingsItem);
    EXPECT_EQ (audioSettingsRequests, 1);
    EXPECT_EQ (aboutRequests, 1);
    EXPECT_EQ (calloutsIn (window).size(), 1);
    EXPECT_EQ (opened.size(), 1);
}

TEST_F (Header, OffersTheMeasurementsSwitchesAsTheyAreAndChangesTheOneChosen)
{
    HeaderBarMenuRegion::MeasurementSwitches switches;
    std::vector<HeaderBarMenuRegion::MeasurementSwitches> changes;
    region->getMeasurementSwitches = [&] { return switches; };
    region->onMeasurementSwitchesChanged = [&] (HeaderBarMenuRegion::MeasurementSwitches changed) { changes.push_back (changed); };

    struct Shown
    {
        bool enabled, ticked;
    };

    const auto itemsOf = [] (const juce::PopupMenu& menu) {
        std::map<int, Shown> items;
        juce::StringArray headers;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                headers.add (item.text);
            else if (item.itemID != 0)
                items[item.itemID] = { item.isEnabled, item.isTicked };
        }

        return std::make_pair (items, headers);
    };

    struct Case
    {
        bool followTransport, restartOnPlay;
    };

    // Following the transport, either way on play; and not following, when the on-play choice has no say.
    for (const auto& c : { Case { true, true }, Case { true, false }, Case { false, true } })
    {
        SCOPED_TRACE (juce::String ((int) c.followTransport) + juce::String ((int) c.restartOnPlay));
        switches = { c.followTransport, c.restartOnPlay };
        const auto [items, headers] = itemsOf (region->buildHeaderMenu());
        EXPECT_EQ (headers, juce::StringArray { "Measurement" });
        EXPECT_TRUE (items.at (HeaderBarMenuRegion::followTransportItem).enabled);
        EXPECT_EQ (items.at (HeaderBarMenuRegion::followTransportItem).ticked, c.followTransport);
        EXPECT_EQ (items.at (HeaderBarMenuRegion::restartOnPlayItem).ticked, c.restartOnPlay);
        EXPECT_EQ (items.at (HeaderBarMenuRegion::continueOnPlayItem).ticked, ! c.restartOnPlay);
        EXPECT_EQ (items.at (HeaderBarMenuRegion::restartOnPlayItem).enabled, c.followTransport);
        EXPECT_EQ (items.at (HeaderBarMenuRegion::continueOnPlayItem).enabled, c.followTransport);

        // The three that are always there follow.
        for (const auto item : { HeaderBarMenuRegion::getUpdatesItem, HeaderBarMenuRegion::buyMeACoffeeItem, HeaderBarMenuRegion::aboutItem })
            EXPECT_EQ (items.count (item), 1u);
    }

    // Each choice changes its own switch and leaves the other as it is.
    switches = { true, true };
    region->showHeaderMenu();
    lastCallback (HeaderBarMenuRegion::continueOnPlayItem);
    lastCallback (HeaderBarMenuRegion::followTransportItem);
    switches = { false, false };
    lastCallback (HeaderBarMenuRegion::followTransportItem);
    lastCallback (HeaderBarMenuRegion::restartOnPlayItem);

    ASSERT_EQ (changes.size(), 4u);
    EXPECT_TRUE (changes[0].followTransport);
    EXPECT_FALSE (changes[0].restartOnPlay);
    EXPECT_FALSE (changes[1].followTransport);
    EXPECT_TRUE (changes[1].restartOnPlay);
    EXPECT_TRUE (changes[2].followTransport);
    EXPECT_FALSE (changes[2].restartOnPlay);
    EXPECT_FALSE (changes[3].followTransport);
    EXPECT_TRUE (changes[3].restartOnPlay);

    // Without switches the menu offers none, and their ids do nothing.
    region->getMeasurementSwitches = nullptr;
    EXPECT_TRUE (itemsOf (region->buildHeaderMenu()).second.isEmpty());
    EXPECT_EQ (itemsOf (region->buildHeaderMenu()).first.count (HeaderBarMenuRegion::followTransportItem), 0u);
    lastCallback (HeaderBarMenuRegion::followTransportItem);
    EXPECT_EQ (changes.size(), 4u);
}

TEST_F (Header, AResultForARegionThatIsGoneDoesNothing)
{
    int requests = 0;
    region->onAboutRequested = [&] { ++requests; };
    region->onAudioSettingsRequested = [&] { ++requests; };
    region->showHeaderMenu();
    const auto callback = lastCallback;
    region.reset();

    for (const auto result : { 1, 2, 3, 4 })
        callback (result);

    EXPECT_TRUE (calloutsIn (window).isEmpty());
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_EQ (requests, 0);
}

TEST_F (Header, ItsCallOutBoxGoesWithIt)
{
    region->showHeaderMenu();
    lastCallback (HeaderBarMenuRegion::getUpdatesItem);
    lastCallback (HeaderBarMenuRegion::getUpdatesItem);

    juce::Array<juce::Component::SafePointer<juce::CallOutBox>> boxes;
    for (auto* box : calloutsIn (window))
        boxes.add (box);
    ASSERT_EQ (boxes.size(), 2);

    region.reset();
    EXPECT_TRUE (calloutsIn (window).isEmpty());

    ostrel::test::dispatchPendingMessages();
    for (const auto& box : boxes)
        EXPECT_EQ (box.getComponent(), nullptr);
}

TEST (BrowserLauncher, OpensOnlyTheMakersHttpsPages)
{
    const std::pair<BrowserLauncher::Page, const char*> pages[] = {
        { BrowserLauncher::Page::website, "https://halvornlabs.com" },
        { BrowserLauncher::Page::support, "https://halvornlabs.com/support" },
        { BrowserLauncher::Page::donation, "https://halvornlabs.com/donate" },
    };

    juce::StringArray opened;
    const auto previous = BrowserLauncher::setOpener ([&] (const juce::URL& url) {
        opened.add (url.toString (true));
        return true;
    });

    for (const auto& [page, address] : pages)
    {
        EXPECT_EQ (BrowserLauncher::addressOf (page).toString (true), address);
        EXPECT_TRUE (BrowserLauncher::addressOf (page).toString (true).startsWith ("https://"));
        EXPECT_TRUE (BrowserLauncher::open (page));
    }

    EXPECT_EQ (opened, juce::StringArray ({ "https://halvornlabs.com", "https://halvornlabs.com/support", "https://halvornlabs.com/donate" }));
    BrowserLauncher::setOpener (previous);
}
