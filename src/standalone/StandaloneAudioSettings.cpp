#include "standalone/StandaloneAudioSettings.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace ostrel
{

namespace
{
juce::StandalonePluginHolder* attachedHolder = nullptr; // message thread only
} // namespace

void StandaloneAudioSettings::attach (juce::StandalonePluginHolder* holder)
{
    attachedHolder = holder;
}

void StandaloneAudioSettings::show()
{
    if (attachedHolder != nullptr)
        attachedHolder->showAudioSettingsDialog();
}

juce::String StandaloneAudioSettings::inputProblem()
{
    if (attachedHolder == nullptr)
        return {};

    auto* device = attachedHolder->deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return "No audio device";

    if (device->getActiveInputChannels().isZero())
        return "No audio input";

    if ((bool) attachedHolder->getMuteInputValue().getValue())
        return "The input is muted";

    return {};
}

std::function<void()> StandaloneAudioSettings::actionFor (const juce::AudioProcessor& processor)
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return show;

    return {};
}

} // namespace ostrel
