// The built Standalone application as users run it, on a virtual display of its own, without saved
// settings: SIGTERM and SIGINT quit it as its close button does, writing its settings, its preferences
// and the end of its log, with exit status 0.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/SpawnedProcess.h"

#include <poll.h>

using ostrel::test::SpawnedProcess;

namespace
{
constexpr int startTimeoutMs = 60000;
constexpr int quitTimeoutMs = 30000;
constexpr int pollMs = 50;

/** Xvfb on a display number it chooses itself, for as long as this lives. */
struct VirtualDisplay
{
    std::unique_ptr<SpawnedProcess> server;
    juce::String name; ///< empty when none could be started

    VirtualDisplay()
    {
        int fds[2];

        if (::pipe (fds) != 0)
            return;

        server = std::make_unique<SpawnedProcess> (std::vector<std::string> { "Xvfb", "-displayfd", std::to_string (fds[1]), "-nolisten", "tcp", "-screen", "0", "1600x1000x24" });
        ::close (fds[1]);

        // Xvfb writes the display's number once it accepts clients.
        pollfd ready { fds[0], POLLIN, 0 };
        char number[16] = {};

        if (::poll (&ready, 1, startTimeoutMs) == 1 && ::read (fds[0], number, sizeof (number) - 1) > 0)
            name = ":" + juce::String (number).trim();

        ::close (fds[0]);
    }
};

juce::String logText (const juce::File& tmp)
{
    juce::String text;
    for (const auto& log : tmp.getChildFile ("KorvaneLogs").findChildFiles (juce::File::findFiles, false, "Korvane_DebugLog_*.txt"))
        text << log.loadFileAsString();
    return text;
}
} // namespace

TEST (StandaloneApplication, QuitsCleanlyOnSigtermAndSigint)
{
    if (! SpawnedProcess::isInstalled ("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps --tests installs it)";

    const VirtualDisplay display;
    ASSERT_TRUE (display.name.isNotEmpty()) << "Xvfb did not start";

    for (const auto number : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (::strsignal (number));
        const ostrel::test::TempFolder home, tmp;

        SpawnedProcess standalone ({ KORVANE_STANDALONE }, { "DISPLAY=" + display.name.toStdString(), "HOME=" + home.get().getFullPathName().toStdString(),
                                                             "TMPDIR=" + tmp.get().getFullPathName().toStdString() });
        ASSERT_TRUE (standalone.isRunning());

        // Up once its window is open and it listens for the signals.
        auto ready = false;
        for (int waited = 0; ! ready && waited < startTimeoutMs; waited += pollMs)
        {
            juce::Thread::sleep (pollMs);
            ready = logText (tmp.get()).contains ("[Standalone] running");
        }

        ASSERT_TRUE (ready) << logText (tmp.get());
        ASSERT_TRUE (standalone.signal (number));

        const auto status = standalone.waitForExit (quitTimeoutMs);
        ASSERT_TRUE (status.has_value()) << "still running";
        EXPECT_EQ (*status, 0);

        // The audio settings with the plug-in's state, the preferences the window keeps, the log to its end.
        const auto settings = home.get().getChildFile (".config/Korvane.settings").loadFileAsString();
        EXPECT_TRUE (settings.contains ("filterState")) << settings;
        EXPECT_TRUE (home.get().getChildFile (".config/Halvorn Labs/Korvane/preferences.properties").existsAsFile());

        const auto log = logText (tmp.get());
        EXPECT_TRUE (log.contains ("[Measurement] at close: state=")) << log;
        EXPECT_TRUE (log.endsWith ("\n"));

        // Opened without saved settings on a machine without sound hardware, its window said so.
        if (! juce::File ("/dev/snd").exists())
            EXPECT_TRUE (log.contains ("[Window] input: No audio device")) << log;
    }
}
