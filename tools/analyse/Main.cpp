// korvane-analyse: plays audio files through the plug-in as a host would and prints a JSON report per file.

#include "AnalyseOptions.h"
#include "BatchRunner.h"
#include "ScopedToolHome.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace
{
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
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    AnalyseOptions options;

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

    // Outlives the framework, which may still save per-user files while it shuts down.
    const ScopedToolHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    return BatchRunner (options, options.quiet ? silenceEngines() : STDERR_FILENO).run();
}
