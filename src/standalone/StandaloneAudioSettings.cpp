#include "standalone/StandaloneAudioSettings.h"

#include "PluginProcessor.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace ostrel
{

namespace
{
juce::StandalonePluginHolder* attachedHolder = nullptr; // message thread only

OstrelAudioProcessor* processorOf (juce::StandalonePluginHolder* holder)
{
    return holder != nullptr ? dynamic_cast<OstrelAudioProcessor*> (holder->processor.get()) : nullptr;
}

/** Writes the plug-in's state into the settings file as soon as the measurement's settings change, as
    the holder writes the audio settings, so that a choice outlives even a crash. */
struct MeasurementSettingsKeeper : public OstrelAudioProcessor::MeasurementListener
{
    void measurementSettingsChanged (const OstrelAudioProcessor::MeasurementSettings&) override
    {
        if (attachedHolder != nullptr)
            attachedHolder->savePluginState();
    }
} keeper;
} // namespace

void StandaloneAudioSettings::attach (juce::StandalonePluginHolder* holder)
{
    if (auto* processor = processorOf (attachedHolder))
        processor->removeMeasurementListener (&keeper);

    attachedHolder = holder;

    if (auto* processor = processorOf (attachedHolder))
        processor->addMeasurementListener (&keeper);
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
