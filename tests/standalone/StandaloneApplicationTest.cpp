// The built Standalone application as users run it, on a virtual display of its own and a machine
// without sound hardware: SIGTERM and SIGINT quit it as its close button does, writing its settings,
// its preferences and the end of its log, with exit status 0.

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int startTimeoutMs = 60000;
constexpr int quitTimeoutMs = 30000;
constexpr int pollMs = 50;

/** Starts a program with extra environment variables; -1 when it could not start. */
pid_t spawn (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment, posix_spawn_file_actions_t* actions = nullptr)
{
    std::vector<char*> argv, envp;

    for (const auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));

    argv.push_back (nullptr);

    for (const auto& variable : extraEnvironment)
        envp.push_back (const_cast<char*> (variable.c_str()));

    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);
        const auto overridden = std::any_of (extraEnvironment.begin(), extraEnvironment.end(), [&text] (const std::string& extra) {
            return text.compare (0, extra.find ('=') + 1, extra, 0, extra.find ('=') + 1) == 0;
        });

        if (! overridden)
            envp.push_back (*variable);
    }

    envp.push_back (nullptr);

    pid_t pid = -1;
    return posix_spawnp (&pid, argv[0], actions, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

/** The exit status of the process once it has ended, or none when it still runs after timeoutMs. */
std::optional<int> waitForExit (pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += pollMs)
    {
        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

        juce::Thread::sleep (pollMs);
    }

    return std::nullopt;
}

/** Xvfb on a display number it chooses itself, for as long as this lives. */
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        int fds[2];

        if (::pipe (fds) != 0)
            return;

        pid = spawn ({ "Xvfb", "-displayfd", std::to_string (fds[1]), "-nolisten", "tcp", "-screen", "0", "1600x1000x24" }, {});
        ::close (fds[1]);

        // Xvfb writes the display's number once it accepts clients.
        pollfd ready { fds[0], POLLIN, 0 };
        char number[16] = {};

        if (pid > 0 && ::poll (&ready, 1, startTimeoutMs) == 1 && ::read (fds[0], number, sizeof (number) - 1) > 0)
            name = ":" + juce::String (number).trim();

        ::close (fds[0]);
    }

    ~VirtualDisplay()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            (void) waitForExit (pid, quitTimeoutMs);
        }
    }

    juce::String name; ///< empty when none could be started

private:
    pid_t pid = -1;
};

bool onPath (const char* program)
{
    return juce::File ("/usr/bin").getChildFile (program).existsAsFile() || juce::File ("/bin").getChildFile (program).existsAsFile();
}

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
    if (! onPath ("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps --tests installs it)";

    const VirtualDisplay display;
    ASSERT_TRUE (display.name.isNotEmpty()) << "Xvfb did not start";

    for (const auto number : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (::strsignal (number));
        const ostrel::test::TempFolder home, tmp;

        const auto pid = spawn ({ KORVANE_STANDALONE }, { "DISPLAY=" + display.name.toStdString(), "HOME=" + home.get().getFullPathName().toStdString(),
                                                          "TMPDIR=" + tmp.get().getFullPathName().toStdString() });
        ASSERT_GT (pid, 0);

        // Up once its window is open and it listens for the signals.
        auto ready = false;
        for (int waited = 0; ! ready && waited < startTimeoutMs; waited += pollMs)
        {
            juce::Thread::sleep (pollMs);
            ready = logText (tmp.get()).contains ("[Standalone] running");
        }

        ASSERT_TRUE (ready) << logText (tmp.get());
        ASSERT_EQ (::kill (pid, number), 0);

        const auto status = waitForExit (pid, quitTimeoutMs);

        if (! status.has_value())
            ::kill (pid, SIGKILL);

        ASSERT_TRUE (status.has_value()) << "still running";
        EXPECT_EQ (*status, 0);

        // The audio settings with the plug-in's state, the preferences the window keeps, the log to its end.
        const auto settings = home.get().getChildFile (".config/Korvane.settings").loadFileAsString();
        EXPECT_TRUE (settings.contains ("filterState")) << settings;
        EXPECT_TRUE (home.get().getChildFile (".config/Halvorn Labs/Korvane/preferences.properties").existsAsFile());

        const auto log = logText (tmp.get());
        EXPECT_TRUE (log.contains ("[Measurement] at close: state=")) << log;
        EXPECT_TRUE (log.endsWith ("\n"));
    }
}
