#pragma once

#include "standalone/StandaloneSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class StandaloneFilterWindow;
}

namespace ostrel
{

/**
    The Standalone application: the framework's default one (its window, title bar, Options button and
    settings file), except that the settings start from the meter's own defaults (StandaloneSettings),
    so that it opens listening to its input, and that SIGTERM and SIGINT quit it as its window's close
    button does, writing its settings, preferences and log first. Message thread.
*/
class StandaloneApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    StandaloneApplication();
    ~StandaloneApplication() override;

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    /** Polls the flag the signal handler raises: the handler itself does nothing else. */
    void timerCallback() override;

    std::unique_ptr<StandaloneSettings> settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window; // reads and writes the settings, so goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneApplication)
};

} // namespace ostrel
