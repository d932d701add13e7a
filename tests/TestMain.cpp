#include "TestSupport.h"
#include "ui/BrowserLauncher.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // A child process that a test starts plays its part and nothing else.
    if (const auto exitCode = ostrel::test::runChildRoleIfAsked (argc, argv))
        return *exitCode;

    ::testing::InitGoogleTest (&argc, argv);

    // Every test process gets a home of its own under the temporary folder (the build tree's, under
    // ctest): tests running side by side never share a settings file, and none touches the real home.
    // It goes after the framework has shut down and saved what it still held.
    const ostrel::test::TempFolder home;
    setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);

    // Nor does a run by hand pick up an analytics key from the shell (a test that sends sets its own,
    // with a server on 127.0.0.1), or a proxy that would carry loopback requests off the machine.
    unsetenv ("KORVANE_POSTHOG_API_KEY");
    unsetenv ("POSTHOG_API_KEY");
    setenv ("no_proxy", "127.0.0.1,localhost,::1", 1);
    setenv ("NO_PROXY", "127.0.0.1,localhost,::1", 1);

    // A message manager on this thread, as a host has, for the processor, the editor and hosting.
    const juce::ScopedJuceInitialiser_GUI juce;

    // No test ever opens a browser; tests of the links capture the address instead.
    ostrel::BrowserLauncher::setOpener ([] (const juce::URL&) { return false; });

    return RUN_ALL_TESTS();
}
