// The About card: where it sits, what it says, its switches and how it goes away.

#include <gtest/gtest.h>

#include "ui/AboutOverlay.h"
#include "ui/BrowserLauncher.h"
#include "ui/OstrelLookAndFeel.h"
#include "ui/Palette.h"
#include "ui/RenderProbe.h"

using ostrel::AboutOverlay;
using Rect = juce::Rectangle<int>;

TEST (AboutOverlay, CentresACardOfAThirdOfTheWindowWithinItsLimits)
{
    struct Case
    {
        int width, height;
        Rect card;
    };

    const Case cases[] = {
        { 1400, 900, { 520, 300, 360, 300 } },
        { 700, 450, { 230, 115, 240, 220 } },
        { 2800, 1800, { 1220, 700, 360, 400 } },
        { 1000, 700, { 333, 233, 333, 233 } }, // a third each way (integer division)
    };

    for (const auto& c : cases)
    {
        AboutOverlay overlay;
        overlay.setSize (c.width, c.height);
        EXPECT_EQ (overlay.cardBounds(), c.card) << c.width << "x" << c.height;
    }

    // At the default size the buttons sit on the card's bottom row, Close at its right edge.
    AboutOverlay overlay;
    overlay.setSize (1400, 900);
    EXPECT_EQ (overlay.getCloseButton().getBounds(), Rect (816, 560, 64, 28));
    EXPECT_EQ (overlay.getSupportButton().getBounds(), Rect (744, 560, 64, 28));
    EXPECT_EQ (overlay.getWebsiteButton().getBounds(), Rect (672, 560, 64, 28));
    EXPECT_EQ (overlay.getAutoSendSwitch().getBounds(), Rect (532, 520, 336, 28));
    EXPECT_EQ (overlay.getAnalyticsSwitch().getBounds(), Rect (532, 480, 336, 28));
}

TEST (AboutOverlay, ScalesWithTheWindow)
{
    // Inside a window at half the default size the card is the default card at half size.
    juce::Component window;
    ostrel::OstrelLookAndFeel lookAndFeel;
    lookAndFeel.setUiScale ({ 0.5f });
    window.setLookAndFeel (&lookAndFeel);

    AboutOverlay overlay;
    window.addAndMakeVisible (overlay);
    window.setSize (700, 450);
    overlay.setBounds (window.getLocalBounds());
    EXPECT_EQ (overlay.cardBounds(), Rect (260, 150, 180, 150));
    EXPECT_EQ (overlay.getCloseButton().getBounds(), Rect (408, 280, 32, 14));

    window.removeChildComponent (&overlay);
    window.setLookAndFeel (nullptr);
}

TEST (AboutOverlay, ShowsTheBuildsVersionAndTheMakersLines)
{
    EXPECT_EQ (AboutOverlay::versionLine(), juce::String::fromUTF8 ("Korvane \xe2\x80\x94 v2.2.0"));

    const auto lines = AboutOverlay::textLines();
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[0], AboutOverlay::versionLine());
    EXPECT_EQ (lines[1], "Developed by Halvorn Labs");
    EXPECT_TRUE (lines[2].contains ("Halvorn Labs"));
    EXPECT_TRUE (lines[2].contains ("GPL-3.0"));
    EXPECT_EQ (lines[3], "Basic preferences are shown here. Use the host to change advanced settings.");

    AboutOverlay overlay;
    EXPECT_EQ (overlay.getAutoSendSwitch().getButtonText(), "Automatically send anonymous crash summaries");
    EXPECT_EQ (overlay.getAnalyticsSwitch().getButtonText(), "Send anonymous usage data");

    // A dimmed window with a near-black card in the middle, and text on it.
    overlay.setSize (1400, 900);
    overlay.setVisible (true);
    const auto image = ostrel::test::renderComponent (overlay);
    EXPECT_EQ (image.getPixelAt (100, 100).getAlpha(), 191);
    EXPECT_GT (image.getPixelAt (700, 450).getAlpha(), 240);
    EXPECT_GT (ostrel::test::countPixelsNear (image, { 538, 318, 324, 26 }, juce::Colours::white, 60), 30);
}

TEST (AboutOverlay, OnlyClicksOnTheSwitchesCallBack)
{
    AboutOverlay overlay;
    overlay.setSize (1400, 900);
    std::vector<std::pair<const char*, bool>> calls;
    overlay.onAutoSendChanged = [&] (bool on) { calls.emplace_back ("auto-send", on); };
    overlay.onAnalyticsChanged = [&] (bool on) { calls.emplace_back ("usage", on); };

    overlay.setAutoSendEnabled (true);
    overlay.setAnalyticsEnabled (true);
    overlay.setAnalyticsEnabled (false);
    EXPECT_TRUE (overlay.getAutoSendSwitch().getToggleState());
    EXPECT_FALSE (overlay.getAnalyticsSwitch().getToggleState());
    ostrel::test::dispatchPendingMessages();
    EXPECT_TRUE (calls.empty());

    ostrel::test::click (overlay.getAutoSendSwitch());
    ostrel::test::click (overlay.getAnalyticsSwitch());
    const std::vector<std::pair<const char*, bool>> expected { { "auto-send", false }, { "usage", true } };
    ASSERT_EQ (calls.size(), expected.size());
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ (std::make_pair (juce::String (calls[i].first), calls[i].second), std::make_pair (juce::String (expected[i].first), expected[i].second));
}

TEST (AboutOverlay, GoesAwayOnEscapeAClickOutsideTheCardOrClose)
{
    AboutOverlay overlay;
    overlay.setSize (1400, 900);
    int closes = 0;
    overlay.onClose = [&] { ++closes; };

    const std::pair<const char*, std::function<void()>> ways[] = {
        { "Escape", [&] { EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "a click outside", [&] { overlay.mouseDown (ostrel::test::mouseEventAt (overlay, { 100, 100 })); } },
        { "Close", [&] { ostrel::test::click (overlay.getCloseButton()); } },
    };

    for (const auto& [way, dismiss] : ways)
    {
        overlay.showOverlay (true);
        ASSERT_TRUE (overlay.isVisible());

        // Other keys and clicks on the card leave it up.
        EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('a')));
        overlay.mouseDown (ostrel::test::mouseEventAt (overlay, { 700, 450 }));
        EXPECT_TRUE (overlay.isVisible()) << way;

        const auto before = closes;
        dismiss();
        EXPECT_FALSE (overlay.isVisible()) << way;
        EXPECT_EQ (closes, before + 1) << way;
    }
}

TEST (AboutOverlay, WebsiteAndSupportOpenTheMakersPages)
{
    juce::StringArray opened;
    const auto previous = ostrel::BrowserLauncher::setOpener ([&] (const juce::URL& url) {
        opened.add (url.toString (true));
        return true;
    });

    AboutOverlay overlay;
    ostrel::test::click (overlay.getWebsiteButton());
    ostrel::test::click (overlay.getSupportButton());
    EXPECT_EQ (opened, juce::StringArray ({ "https://halvornlabs.com", "https://halvornlabs.com/support" }));

    ostrel::BrowserLauncher::setOpener (previous);
}
