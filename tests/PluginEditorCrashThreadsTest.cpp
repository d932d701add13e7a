// The window after a crash: the prompt, the sends against a real server on 127.0.0.1, the toast,
// the consent for usage data, and closing the window at awkward moments.

#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "TestSupport.h"
#include "analytics/PosthogClient.h"
#include "services/CrashDetector.h"
#include "services/Preferences.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessagePump.h"
#include "support/ScopedEnvironment.h"
#include "support/TimeBounds.h"

namespace
{
using ostrel::test::LoopbackHttpServer;
using ostrel::test::pumpMessagesFor;
using ostrel::test::pumpMessagesUntil;
using Reply = LoopbackHttpServer::Reply;

constexpr int promptDelayMs = 600;

/** A home of the test's own with one crash report in it, a crash key in the environment, and a
    server on 127.0.0.1 that every analytics request of the window goes to. */
struct CrashedBefore : public ::testing::Test
{
    ostrel::test::TempFolder home;
    ostrel::test::ScopedEnvironment homeVariable { "HOME", home.get().getFullPathName().toRawUTF8() };
    ostrel::test::ScopedEnvironment crashKey { "KORVANE_POSTHOG_API_KEY", "phc_crashkey" };
    juce::File reports = home.get().getChildFile ("reports");
    juce::File report = reports.getChildFile ("2026-12-01_crash");
    juce::Array<juce::File> revealed;
    OstrelAudioProcessor processor;

    void SetUp() override
    {
        ASSERT_TRUE (report.createDirectory());
        ASSERT_TRUE (report.getChildFile ("summary.json").replaceWithText (R"({"exception_type":"SIGSEGV","message":"bad access"})"));
        ASSERT_TRUE (report.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));
    }

    void setPreferences (bool autoSend, bool usage = true)
    {
        ostrel::Preferences preferences;
        preferences.setCrashAutoSend (autoSend, false);
        preferences.setTelemetryEnabled (usage, false);
        preferences.flush();
    }

    OstrelAudioProcessorEditor::Services servicesFor (const LoopbackHttpServer& server, juce::String usageKey = {})
    {
        OstrelAudioProcessorEditor::Services services;
        services.crashEndpoint = server.url ("/i/v0/e/");
        services.usageEndpoint = server.url ("/capture/");
        services.usageKey = usageKey;
        services.reportsRoot = reports;
        services.revealFolder = [this] (const juce::File& folder) { revealed.add (folder); };
        return services;
    }

    std::unique_ptr<OstrelAudioProcessorEditor> open (const LoopbackHttpServer& server, juce::String usageKey = {})
    {
        return std::make_unique<OstrelAudioProcessorEditor> (processor, servicesFor (server, usageKey));
    }

    bool marked (const char* name) const { return report.getChildFile (name).exists(); }

    /** Waits for the crash card, which the window shows a moment after it opens. */
    static bool promptShows (OstrelAudioProcessorEditor& editor)
    {
        return pumpMessagesUntil ([&] { return editor.getCrashPromptFlow().getPrompt().isVisible(); }, promptDelayMs + 2000);
    }

    static int crashRequests (const LoopbackHttpServer& server)
    {
        int count = 0;

        for (const auto& request : server.getRequests())
            count += request.target == "/i/v0/e/" ? 1 : 0;

        return count;
    }
};
} // namespace

TEST_F (CrashedBefore, AutomaticSendThatWorksShowsNothingAndMarksTheReport)
{
    setPreferences (true);
    LoopbackHttpServer server;
    auto editor = open (server);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return marked (".sent"); }, 10000));
    pumpMessagesFor (promptDelayMs + 100);
    EXPECT_FALSE (editor->getCrashPromptFlow().getPrompt().isVisible());
    EXPECT_FALSE (editor->getCrashPromptFlow().getToastLabel().isVisible());
    EXPECT_EQ (crashRequests (server), 1);
    EXPECT_FALSE (editor->getCrashPromptFlow().getCrashDetection().hasCrash);
}

TEST_F (CrashedBefore, AutomaticSendThatFailsShowsTheToastThenTheCard)
{
    setPreferences (true);
    LoopbackHttpServer server ({ Reply (500) });
    auto editor = open (server);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->getCrashPromptFlow().getPrompt().isVisible(); }, 10000));
    EXPECT_TRUE (editor->getCrashPromptFlow().getToastLabel().isVisible());
    EXPECT_EQ (editor->getCrashPromptFlow().getToastLabel().getText(), "Send failed");
    EXPECT_EQ (crashRequests (server), 3);
    EXPECT_FALSE (marked (".sent"));
    EXPECT_FALSE (marked (".skip"));
}

TEST_F (CrashedBefore, SendingIgnoresEscapeAndASecondSendThenThanks)
{
    setPreferences (false);
    LoopbackHttpServer server ({ Reply (200, "{}", 800) });
    auto editor = open (server);
    auto& card = editor->getCrashPromptFlow().getPrompt();

    EXPECT_FALSE (card.isVisible()) << "the card waits a moment";
    ASSERT_TRUE (promptShows (*editor));
    EXPECT_EQ (card.getSummaryLabel().getText(), "Summary: SIGSEGV: bad access");

    card.onSend();
    EXPECT_TRUE (card.isBusy());
    EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    card.onSend();
    EXPECT_TRUE (card.isVisible());
    EXPECT_FALSE (marked (".skip"));

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! card.isVisible(); }, 10000));
    EXPECT_TRUE (marked (".sent"));
    EXPECT_EQ (crashRequests (server), 1);
    EXPECT_EQ (editor->getCrashPromptFlow().getToastLabel().getText(), "Crash summary sent. Thank you!");
    EXPECT_TRUE (editor->getCrashPromptFlow().getToastLabel().isVisible());
}

TEST_F (CrashedBefore, SkipMarksTheReportAndOpeningTheFolderRevealsIt)
{
    setPreferences (false);
    LoopbackHttpServer server;
    auto editor = open (server);
    auto& card = editor->getCrashPromptFlow().getPrompt();
    ASSERT_TRUE (promptShows (*editor));

    card.onOpenFolder();
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], report);

    card.onSkip();
    EXPECT_FALSE (card.isVisible());
    EXPECT_TRUE (marked (".skip"));
    EXPECT_EQ (server.getConnectionCount(), 0);

    card.onOpenFolder(); // nothing pending any more
    EXPECT_EQ (revealed.size(), 1);
}

TEST_F (CrashedBefore, AlwaysTurnsOnAutomaticSendingAndTicksTheAboutSwitch)
{
    setPreferences (false);
    LoopbackHttpServer server;
    auto editor = open (server);
    auto& card = editor->getCrashPromptFlow().getPrompt();
    ASSERT_TRUE (promptShows (*editor));

    card.onAlwaysSend();
    EXPECT_TRUE (editor->getAboutOverlay().getAutoSendSwitch().getToggleState());
    EXPECT_TRUE (ostrel::Preferences().isCrashAutoSendEnabled()) << "written to the file";

    ASSERT_TRUE (pumpMessagesUntil ([&] { return marked (".sent"); }, 10000));
    pumpMessagesFor (50);
    EXPECT_FALSE (card.isVisible());
    EXPECT_FALSE (editor->getCrashPromptFlow().getToastLabel().isVisible()) << "an automatic send that worked says nothing";
}

TEST_F (CrashedBefore, WithoutAKeyNoCardShowsAndTheReportWaits)
{
    setPreferences (false);
    LoopbackHttpServer server;

    {
        const ostrel::test::ScopedEnvironment noKey ("KORVANE_POSTHOG_API_KEY", nullptr);
        auto editor = open (server);
        pumpMessagesFor (promptDelayMs + 300);
        EXPECT_FALSE (editor->getCrashPromptFlow().getPrompt().isVisible());
        EXPECT_TRUE (editor->getCrashPromptFlow().getCrashDetection().hasCrash);
    }

    EXPECT_EQ (server.getConnectionCount(), 0);
    EXPECT_LT (ostrel::Preferences().getLastLaunchTimeMs(), report.getLastModificationTime().toMilliseconds()) << "offered again";

    // The next window, with a key, still offers it.
    auto editor = open (server);
    EXPECT_TRUE (editor->getCrashPromptFlow().getCrashDetection().hasCrash);
}

TEST_F (CrashedBefore, ClosingMidSendLeavesTheReportForTheNextWindow)
{
    setPreferences (true);

    {
        LoopbackHttpServer holding ({ Reply (200, "{}", 10000) });
        auto editor = open (holding);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return holding.getRequests().size() == 1; }, 5000));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        editor.reset();

        if (ostrel::test::timeBoundsHold)
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
        pumpMessagesFor (200);
    }

    EXPECT_FALSE (marked (".sent"));

    LoopbackHttpServer server;
    auto editor = open (server);
    ASSERT_TRUE (editor->getCrashPromptFlow().getCrashDetection().hasCrash);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return marked (".sent"); }, 10000));
}

TEST_F (CrashedBefore, ClosingWhileTheCardIsUpLeavesTheReportPending)
{
    setPreferences (false);
    LoopbackHttpServer server;

    for (const int waitMs : { 0, promptDelayMs + 300 }) // before the card shows, and while it is up
    {
        auto editor = open (server);
        pumpMessagesFor (waitMs);
        editor.reset();
        pumpMessagesFor (promptDelayMs);
        EXPECT_TRUE (ostrel::CrashDetector (ostrel::Preferences().getLastLaunchTimeMs(), "2.2.0", reports).detectPendingCrash().hasCrash) << waitMs;
    }

    // Once it is decided, the time stored is the window's opening time again.
    const auto openedAt = juce::Time::currentTimeMillis();
    auto editor = open (server);
    ASSERT_TRUE (promptShows (*editor));
    editor->getCrashPromptFlow().getPrompt().onSkip();
    editor.reset();
    EXPECT_GE (ostrel::Preferences().getLastLaunchTimeMs(), openedAt);
}

TEST_F (CrashedBefore, TwoWindowsSendOneReportOnce)
{
    setPreferences (true);
    LoopbackHttpServer server ({ Reply (200, "{}", 300) });

    auto first = open (server);
    auto second = open (server);

    ASSERT_TRUE (pumpMessagesUntil ([&] { return marked (".sent"); }, 10000));
    pumpMessagesFor (promptDelayMs + 300);
    EXPECT_EQ (crashRequests (server), 1);
    EXPECT_FALSE (first->getCrashPromptFlow().getPrompt().isVisible());
    EXPECT_FALSE (second->getCrashPromptFlow().getPrompt().isVisible());
}

TEST_F (CrashedBefore, UsageEventOnlyWithConsentAndAKey)
{
    ASSERT_TRUE (report.deleteRecursively());

    struct Case
    {
        bool consent;
        const char* usageKey;
        int events;
    };

    for (const auto& c : { Case { false, "phc_usagekey", 0 }, Case { true, "", 0 }, Case { true, "phc_usagekey", 1 } })
    {
        SCOPED_TRACE (juce::String (c.consent ? "consent" : "no consent") + " key '" + c.usageKey + "'");
        setPreferences (false, c.consent);
        LoopbackHttpServer server ({ Reply (200, "{}", 2000) });
        auto editor = open (server, c.usageKey);

        if (c.events > 0)
        {
            // Had the window waited for the answer, the held request would be over by now.
            EXPECT_FALSE (server.waitForFinishedConnections (1, 0));
            ASSERT_TRUE (pumpMessagesUntil ([&] { return server.getRequests().size() == 1; }, 5000));
            const auto request = server.getRequests()[0];
            EXPECT_EQ (request.target, "/capture/");
            const auto body = juce::JSON::parse (request.body);
            EXPECT_EQ (body["event"].toString(), "plugin_opened");
            EXPECT_EQ (body["properties"]["plugin_format"].toString(), "VST3");
            EXPECT_FALSE (request.body.contains (home.get().getFullPathName()));
            EXPECT_TRUE (PosthogClient::anonymousIdFile().existsAsFile());
        }
        else
        {
            pumpMessagesFor (300);
            EXPECT_FALSE (PosthogClient::anonymousIdFile().exists()) << "no id without consent";
        }

        editor.reset();
        EXPECT_EQ (server.getConnectionCount(), c.events);
        EXPECT_TRUE (server.waitForFinishedConnections (c.events, 3000)) << "closing the window lets go of the request";
        PosthogClient::anonymousIdFile().deleteFile();
    }
}

TEST_F (CrashedBefore, ToastStaysAtLeastOneAndAHalfSeconds)
{
    ASSERT_TRUE (report.deleteRecursively());
    LoopbackHttpServer server;
    auto editor = open (server);
    auto& toast = editor->getCrashPromptFlow().getToastLabel();

    struct Case
    {
        int durationMs, shownMs;
    };

    for (const auto& c : { Case { 500, 1500 }, Case { 3000, 3000 } })
    {
        const auto before = juce::Time::currentTimeMillis();
        editor->getCrashPromptFlow().showToast ("Send failed", c.durationMs);
        const auto hideAt = editor->getCrashPromptFlow().getToastHideAtMs();
        EXPECT_GE (hideAt, before + c.shownMs);
        EXPECT_LE (hideAt, juce::Time::currentTimeMillis() + c.shownMs);

        editor->getCrashPromptFlow().updateToastLife (hideAt - 1);
        EXPECT_TRUE (toast.isVisible());
        editor->getCrashPromptFlow().updateToastLife (hideAt);
        EXPECT_FALSE (toast.isVisible());
    }

    editor->getCrashPromptFlow().showToast ({}, 3000);
    EXPECT_FALSE (toast.isVisible()) << "empty text is ignored";
    // Along the bottom edge of the window at its default size.
    ASSERT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (0, 0, 1400, 900));
    EXPECT_EQ (toast.getBounds() + editor->getCrashPromptFlow().getPosition(), juce::Rectangle<int> (40, 874, 1320, 20));
}
