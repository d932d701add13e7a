// Compiled with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP, as is the framework's Standalone wrapper, which
// then starts this application instead of its own.

#include "standalone/StandaloneApplication.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace ostrel
{

StandaloneApplication::StandaloneApplication() = default;

StandaloneApplication::~StandaloneApplication() = default;

void StandaloneApplication::initialise (const juce::String&)
{
    settings = std::make_unique<StandaloneSettings>();
    window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                             juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                             &settings->getFile(), false);
    window->setVisible (true);
}

void StandaloneApplication::shutdown()
{
    window = nullptr;
    settings = nullptr; // writes what the window left in the file
}

void StandaloneApplication::systemRequestedQuit()
{
    if (window != nullptr)
        window->pluginHolder->savePluginState();

    // An open dialog is closed first; the request comes back once it has gone.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        constexpr int retryMs = 100;
        juce::Timer::callAfterDelay (retryMs, [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

} // namespace ostrel

START_JUCE_APPLICATION (ostrel::StandaloneApplication)
