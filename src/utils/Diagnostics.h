#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{

/**
    The developer diagnostics on stderr (what the views, the engines and the window's self-checks say
    while they run): off in a release build, where stderr carries only warnings and errors, and on in
    the test build. KORVANE_DIAGNOSTICS=1 in the environment turns them on, 0 off; a tool's own switch
    (korvane-analyse --verbose) overrides both.
*/
class Diagnostics
{
public:
    /** Any thread; lock-free. */
    static bool enabled() noexcept;

    /** Any thread; lock-free. Overrides the environment and the build's default for this process. */
    static void setEnabled (bool shouldBeEnabled) noexcept;

    /** Not the audio thread: writes the line through the framework's logger (stderr unless one is set)
        while diagnostics are on. */
    static void write (const juce::String& line);
};

} // namespace ostrel
