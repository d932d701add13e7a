#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ostrel::test
{

/**
    A program a test starts and may signal: a server, a host or an application, with variables added to
    the test's environment. Asked to end (SIGTERM), then killed, if it still runs when this goes.
*/
class SpawnedProcess
{
public:
    /** Starts the program (found on the PATH); isRunning() says whether it could. The standard input is
        kept open on a pipe until closeInput, for programs that read commands. */
    SpawnedProcess (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {})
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
            const auto replaced = std::any_of (extraEnvironment.begin(), extraEnvironment.end(), [&text] (const std::string& extra) {
                const auto name = extra.substr (0, extra.find ('=') + 1);
                return text.compare (0, name.size(), name) == 0;
            });

            if (! replaced)
                envp.push_back (*variable);
        }

        envp.push_back (nullptr);

        int fds[2];

        if (::pipe (fds) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[1]);

        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[0]);
        input = fds[1];
    }

    ~SpawnedProcess()
    {
        closeInput();

        constexpr int endTimeoutMs = 5000;

        if (pid > 0 && ! exitStatus.has_value() && signal (SIGTERM) && ! waitForExit (endTimeoutMs).has_value())
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    SpawnedProcess (const SpawnedProcess&) = delete;
    SpawnedProcess& operator= (const SpawnedProcess&) = delete;

    bool isRunning() { return pid > 0 && ! waitForExit (0).has_value(); }

    /** Its process id; -1 when it could not start. */
    pid_t processId() const noexcept { return pid; }

    /** Sends a signal; false when the process has gone. */
    bool signal (int number) const { return pid > 0 && ::kill (pid, number) == 0; }

    /** Writes a line to its standard input. */
    void writeLine (const std::string& line) const
    {
        const auto text = line + "\n";
        (void) ! ::write (input, text.data(), text.size());
    }

    void closeInput()
    {
        if (input >= 0)
            ::close (std::exchange (input, -1));
    }

    /** The exit status (128 + the signal for a process a signal ended) once it has ended, or none while it
        still runs after timeoutMs. */
    std::optional<int> waitForExit (int timeoutMs)
    {
        constexpr int pollMs = 20;

        for (int waited = 0; ! exitStatus.has_value() && pid > 0; waited += pollMs)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) == pid)
                exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            else if (waited >= timeoutMs)
                break;
            else
                juce::Thread::sleep (pollMs);
        }

        return exitStatus;
    }

    /** Whether a program of that name is installed where the distribution puts programs. */
    static bool isInstalled (const char* program)
    {
        return juce::File ("/usr/bin").getChildFile (program).existsAsFile() || juce::File ("/usr/sbin").getChildFile (program).existsAsFile();
    }

private:
    pid_t pid = -1;
    int input = -1;
    std::optional<int> exitStatus;
};

} // namespace ostrel::test
