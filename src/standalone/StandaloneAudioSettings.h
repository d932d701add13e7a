#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace juce
{
class StandalonePluginHolder;
}

namespace ostrel
{

/**
    The way from the plug-in window to the Standalone's audio device, which the framework's plug-in
    holder owns: its settings dialog, and what keeps the Standalone from hearing anything. A plug-in in
    a host has none: the host owns the device. Message thread.
*/
class StandaloneAudioSettings
{
public:
    /** The Standalone's plug-in holder while it runs (nullptr when it goes). While one is attached, a
        change to the measurement's settings is written to its settings file at once. */
    static void attach (juce::StandalonePluginHolder* holder);

    /** Opens the framework's audio settings dialog; does nothing without an attached holder. */
    static void show();

    /** show for a processor the Standalone runs; an empty function for any other. */
    static std::function<void()> actionFor (const juce::AudioProcessor& processor);

    /** What keeps the attached holder from hearing anything ("No audio device", "No audio input",
        "The input is muted"), or empty when it can hear or nothing is attached. */
    static juce::String inputProblem();
};

} // namespace ostrel
