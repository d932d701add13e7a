#pragma once

#include "services/CrashDetector.h"
#include "services/CrashReportClaim.h"
#include "services/Preferences.h"
#include "services/TelemetryClient.h"
#include "ui/CrashPromptOverlay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ostrel
{

/**
    The window's side of crash reports. When the window opens it looks for a report the outside crash
    reporter left since the last launch; it then sends an anonymous summary on its own (when the user
    chose so) or offers it on a card a moment later, sends it on the telemetry worker, marks the report
    sent or skipped, and says how it went in a short toast along the bottom edge.

    It lies over the whole window but takes clicks only on its card and toast. Message thread.
*/
class CrashPromptFlow : public juce::Component
{
public:
    /** Where summaries go, where reports are, and how a folder is shown. */
    struct Services
    {
        juce::String crashEndpoint;
        juce::File reportsRoot;
        std::function<void (const juce::File&)> revealFolder;
    };

    /** Milliseconds between opening the window and showing the crash card. */
    static constexpr int promptDelayMs = 600;

    CrashPromptFlow (Preferences& preferencesToUse, TelemetryClient& telemetryToUse, Services servicesToUse);

    /** Looks for an unsent crash report (once, when the window opens): starts sending it when the
        user chose automatic sends, else schedules the card. Nothing happens without a crash key. */
    void start();

    /** Called by the window's timer: shows the card when it is due and hides the toast when its
        time is up. */
    void tick (juce::int64 nowMs = juce::Time::currentTimeMillis());

    /** The About card's switch: turning automatic sends on sends a waiting report at once. */
    void autoSendChanged (bool enabled);

    /** Shows a short status line along the bottom edge for the duration (at least 1.5 s);
        empty text is ignored. */
    void showToast (const juce::String& text, int durationMs);

    /** Hides the toast once its time is up. */
    void updateToastLife (juce::int64 nowMs = juce::Time::currentTimeMillis());

    /** The last launch time to store when the window closes: the window's opening time, or just
        before a report nobody decided on, so that it is offered again. */
    juce::int64 launchTimeToStore (juce::int64 sessionStartMs) const;

    /** Called when "always send" switched automatic sends on, so the About card can follow. */
    std::function<void()> onAutoSendSwitchedOn;

    CrashPromptOverlay& getPrompt() noexcept { return prompt; }
    const CrashDetectionResult& getCrashDetection() const noexcept { return crashDetection; }
    juce::Label& getToastLabel() noexcept { return toastLabel; }
    juce::int64 getToastHideAtMs() const noexcept { return toastHideAtMs; }

    void resized() override;

private:
    void presentPrompt();
    void startSend (bool alwaysSend);
    void handleSendResult (const CrashSendResult& result, bool autoSend);
    void skipReport();
    void openFolder() const;

    Preferences& preferences;
    TelemetryClient& telemetry;
    const Services services;
    const juce::String apiKey;
    const juce::String sessionId;
    juce::String distinctId;
    std::unique_ptr<CrashDetector> detector;
    CrashDetectionResult crashDetection;     ///< the crash still pending in this window
    CrashInfo detectedCrash;                 ///< what was found at opening, decided or not
    std::unique_ptr<CrashReportClaim> claim; ///< held while this window sends the report
    CrashPromptOverlay prompt;
    bool sendInFlight = false;
    juce::int64 promptDueMs = 0; ///< when the timer shows the card; 0 for never
    juce::Label toastLabel;
    juce::int64 toastHideAtMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrashPromptFlow)
};

} // namespace ostrel
