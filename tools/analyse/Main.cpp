// korvane-analyse: plays audio files through the plug-in as a host would and prints a JSON report per file.

#include "AnalyseOptions.h"
#include "BatchRunner.h"
#include "ScopedToolHome.h"
#include "utils/Diagnostics.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
// The signal that asked the tool to stop, or 0. The handler does nothing but store it; the render loops
// read it after every block.
std::atomic<int> stopSignal { 0 };
static_assert (std::atomic<int>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

void noteStopSignal (int signal)
{
    stopSignal.store (signal);
}

/** Ctrl-C and SIGTERM end the run cleanly: the files finished are reported and the tool's home removed. */
void stopOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = noteStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (const auto signal : { SIGINT, SIGTERM })
        sigaction (signal, &action, nullptr);
}

/** Sends the engines' diagnostic lines (written straight to stderr) away; returns where the tool's
    own lines go from then on. */
int silenceEngines()
{
    const auto devNull = ::open ("/dev/null", O_WRONLY);
    const auto kept = ::dup (STDERR_FILENO);

    if (devNull < 0 || kept < 0)
        return STDERR_FILENO;

    ::dup2 (devNull, STDERR_FILENO);
    ::close (devNull);
    return kept;
}
} // namespace

int main (int argc, char** argv)
{
    stopOnSignals();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    AnalyseOptions options;
    options.render.stop = &stopSignal;

    // Read before the tool's own home takes the user's place: "~" in a path is the user's home.
    if (const auto error = options.parse (args, juce::File::getSpecialLocation (juce::File::userHomeDirectory)); error.isNotEmpty())
    {
        BatchRunner (options, STDERR_FILENO).writeDiagnostic (error);
        return BatchRunner::badArguments;
    }

    if (options.help)
    {
        std::cout << AnalyseOptions::helpText() << std::flush;
        return BatchRunner::success;
    }

    if (options.version)
    {
        std::cout << "korvane-analyse " KORVANE_VERSION "\n"
                  << std::flush;
        return BatchRunner::success;
    }

    if (options.verbose)
        ostrel::Diagnostics::setEnabled (true);

    // Outlives the framework, which may still save per-user files while it shuts down.
    const ScopedToolHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    return BatchRunner (options, options.quiet ? silenceEngines() : STDERR_FILENO).run();
}
