// Ctrl-C and SIGTERM stop korvane-analyse cleanly, in the middle of a long file.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/ScopedEnvironment.h"
#include "tools/AnalyseToolRun.h"

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel::test::analyse_tool;

namespace
{
// Far longer than the tool takes to stop (well under a second), far shorter than it takes to play the
// long file to its end.
constexpr int stopBoundMs = 5000;
// The first, short file is played well within this, even on a loaded machine.
constexpr int startBoundMs = 120000;
constexpr int pollMs = 20;

/** Starts the tool with its stdout and stderr in files; its process id, or -1. */
pid_t startTool (const juce::StringArray& args, const juce::File& out, const juce::File& err)
{
    const ToolCommandLine command (args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid = -1;
    const auto started = posix_spawn (&pid, command.argv()[0], &actions, nullptr, command.argv(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    return started ? pid : -1;
}

/** The child's wait status once it has ended within the time, or nothing (it is then killed). */
std::optional<int> waitFor (pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += pollMs)
    {
        int status = 0;

        if (waitpid (pid, &status, WNOHANG) == pid)
            return status;

        juce::Thread::sleep (pollMs);
    }

    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
    return std::nullopt;
}
} // namespace

// A batch of a short file, a long one and another short one, one at a time: the signal comes once the
// first is reported, in the middle of the long one. The first stays reported, the others are marked
// interrupted, the tool's throwaway home is gone, and the exit code names the signal.
TEST (KorvaneAnalyseSignals, CtrlCAndSigtermStopARunCleanly)
{
    ostrel::test::TempFolder temp;
    const auto first = temp.file ("first.wav"), longFile = temp.file ("long.wav"), last = temp.file ("last.wav");
    writeWav (first, 2, 48000.0, { { 48000, 0.1f } });
    writeWav (last, 2, 48000.0, { { 48000, 0.1f } });
    writeWav (longFile, 1, 8000.0, { { 8000 * 60 * 60, 0.1f } }); // an hour

    const auto tmp = temp.file ("tmp");
    ASSERT_TRUE (tmp.createDirectory());
    const ostrel::test::ScopedEnvironment tmpdir ("TMPDIR", tmp.getFullPathName().toRawUTF8());

    const struct
    {
        int signal;
        int exitCode;
    } cases[] = { { SIGINT, 130 }, { SIGTERM, 143 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.signal);
        const auto out = temp.file ("run.out"), err = temp.file ("run.err");
        const auto pid = startTool ({ "--quiet", "--jobs", "1", first.getFullPathName(), longFile.getFullPathName(), last.getFullPathName() }, out, err);
        ASSERT_GT (pid, 0);

        for (int waited = 0; ! out.loadFileAsString().containsChar ('\n') && waited < startBoundMs; waited += pollMs)
            juce::Thread::sleep (pollMs);

        ASSERT_EQ (kill (pid, c.signal), 0);
        const auto status = waitFor (pid, stopBoundMs);
        ASSERT_TRUE (status.has_value()) << "still running " << stopBoundMs << " ms after the signal";
        ASSERT_TRUE (WIFEXITED (*status)) << "ended by a signal: " << *status;
        EXPECT_EQ (WEXITSTATUS (*status), c.exitCode);

        juce::StringArray lines;
        lines.addLines (out.loadFileAsString());
        lines.removeEmptyStrings();
        ASSERT_EQ (lines.size(), 3) << out.loadFileAsString();
        EXPECT_NEAR ((double) juce::JSON::parse (lines[0])["summary"]["integratedLufs"], -20.0, 0.1) << lines[0];

        for (const auto& [line, file] : { std::pair { lines[1], longFile }, std::pair { lines[2], last } })
        {
            const auto json = juce::JSON::parse (line);
            EXPECT_EQ (json["file"].toString(), file.getFullPathName());
            EXPECT_EQ (json["error"].toString(), "interrupted: " + file.getFullPathName()) << line;
        }

        EXPECT_TRUE (err.loadFileAsString().contains ("korvane-analyse: interrupted: " + longFile.getFullPathName())) << err.loadFileAsString();
        EXPECT_EQ (tmp.findChildFiles (juce::File::findDirectories, false, "korvane-analyse-*").size(), 0);
    }
}
