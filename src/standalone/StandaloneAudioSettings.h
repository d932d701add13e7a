#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace ostrel
{

/**
    The way from the plug-in window to the Standalone's audio device settings, which the framework's
    standalone window owns. A plug-in in a host has none: the host owns the device. Message thread.
*/
class StandaloneAudioSettings
{
public:
    /** Opens the framework's audio settings dialog; does nothing without a Standalone window. */
    static void show();

    /** show for a processor the Standalone runs; an empty function for any other. */
    static std::function<void()> actionFor (const juce::AudioProcessor& processor);
};

} // namespace ostrel
