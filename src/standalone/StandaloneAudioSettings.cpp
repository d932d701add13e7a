#include "standalone/StandaloneAudioSettings.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace ostrel
{

void StandaloneAudioSettings::show()
{
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        holder->showAudioSettingsDialog();
}

std::function<void()> StandaloneAudioSettings::actionFor (const juce::AudioProcessor& processor)
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return show;

    return {};
}

} // namespace ostrel
