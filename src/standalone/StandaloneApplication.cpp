// Compiled with JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP, as is the framework's Standalone wrapper, which
// then starts this application instead of its own.

#include "standalone/StandaloneApplication.h"

#include "standalone/StandaloneAudioSettings.h"
#include "utils/DebugLog.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <atomic>
#include <csignal>

namespace ostrel
{

namespace
{
// Raised by the signal handler, which may only touch a lock-free atomic; taken down on the message thread.
std::atomic<bool> quitSignalled { false };
static_assert (std::atomic<bool>::is_always_lock_free);

constexpr int signalPollMs = 50;

void raiseQuitFlag (int)
{
    quitSignalled.store (true);
}

/** SIGTERM (a session ending, a service manager) and SIGINT (Ctrl+C) both ask for a clean quit. */
void installQuitSignals()
{
    struct sigaction action = {};
    action.sa_handler = raiseQuitFlag;
    sigemptyset (&action.sa_mask);

    for (const auto number : { SIGTERM, SIGINT })
        sigaction (number, &action, nullptr);
}
} // namespace

StandaloneApplication::StandaloneApplication() = default;

StandaloneApplication::~StandaloneApplication() = default;

void StandaloneApplication::initialise (const juce::String&)
{
    settings = std::make_unique<StandaloneSettings>();
    window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                             juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                             &settings->getFile(), false);
    window->setVisible (true);
    StandaloneAudioSettings::attach (window->getPluginHolder());

    // After the framework's own SIGINT handler, which would quit without saving the plug-in's state.
    installQuitSignals();
    startTimer (signalPollMs);
    DebugLog::get().log ("Standalone", "running");
}

void StandaloneApplication::shutdown()
{
    stopTimer();

    // Every way out keeps the plug-in's state (its measurement switches) with the audio settings.
    if (window != nullptr)
        window->pluginHolder->savePluginState();

    StandaloneAudioSettings::attach (nullptr);
    window = nullptr;
    settings = nullptr; // writes what the window left in the file
}

void StandaloneApplication::timerCallback()
{
    if (quitSignalled.exchange (false))
        systemRequestedQuit();
}

void StandaloneApplication::systemRequestedQuit()
{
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
