#include "ui/CrashPromptFlow.h"

#include "analytics/AnalyticsKeys.h"
#include "ui/Palette.h"
#include "ui/UiScale.h"

namespace ostrel
{

namespace
{
constexpr int minToastMs = 1500;
constexpr int failureToastMs = 3000;
constexpr int thanksToastMs = 2500;

// Lengths at the default size.
constexpr float toastHeight = 32.0f;
constexpr float toastInsetX = 40.0f;
constexpr float toastInsetY = 6.0f;
constexpr float toastFontHeight = 13.0f;
} // namespace

CrashPromptFlow::CrashPromptFlow (Preferences& preferencesToUse, TelemetryClient& telemetryToUse, Services servicesToUse)
    : preferences (preferencesToUse)
    , telemetry (telemetryToUse)
    , services (std::move (servicesToUse))
    , apiKey (loadPosthogApiKey())
    , sessionId (juce::Uuid().toDashedString())
    , distinctId (preferences.getDistinctId())
{
    // Only the card and the toast take clicks; the rest of the window lies open beneath.
    setInterceptsMouseClicks (false, true);

    addChildComponent (prompt);
    prompt.onSend = [this] { startSend (false); };
    prompt.onSkip = [this] { skipReport(); };
    prompt.onAlwaysSend = [this] { startSend (true); };
    prompt.onOpenFolder = [this] { openFolder(); };

    toastLabel.setInterceptsMouseClicks (false, false);
    toastLabel.setColour (juce::Label::backgroundColourId, juce::Colour (palette::toastBackground));
    toastLabel.setColour (juce::Label::textColourId, juce::Colour (palette::white));
    toastLabel.setJustificationType (juce::Justification::centred);
    addChildComponent (toastLabel);
}

void CrashPromptFlow::start()
{
    detector = std::make_unique<CrashDetector> (preferences.getLastLaunchTimeMs(), KORVANE_VERSION, services.reportsRoot);
    crashDetection = detector->detectPendingCrash();
    detectedCrash = crashDetection.info;

    // Without a key no send could work, so nobody is asked; the report waits for a build with one.
    if (! crashDetection.hasCrash || apiKey.isEmpty())
        return;

    if (preferences.isCrashAutoSendEnabled())
    {
        startSend (false);
        return;
    }

    // Shown by the window's own timer, so nothing is left waiting once the window has closed.
    promptDueMs = juce::Time::currentTimeMillis() + promptDelayMs;
}

void CrashPromptFlow::tick (juce::int64 nowMs)
{
    updateToastLife (nowMs);

    if (promptDueMs != 0 && nowMs >= promptDueMs)
    {
        promptDueMs = 0;
        presentPrompt();
    }
}

void CrashPromptFlow::autoSendChanged (bool enabled)
{
    (void) preferences.setCrashAutoSend (enabled, true);

    if (enabled && crashDetection.hasCrash && ! sendInFlight)
        startSend (false);
}

juce::int64 CrashPromptFlow::launchTimeToStore (juce::int64 sessionStartMs) const
{
    // The opening time of the last window that closed normally tells new crash reports from old.
    // A report nobody decided on (the card up or not yet shown, a send still running, no key, or
    // another window sending it) must be offered again, so the time stored stays before it.
    if (detectedCrash.reportFolder != juce::File() && ! CrashDetector::hasMarker (detectedCrash.reportFolder))
        return juce::jmin (sessionStartMs, detectedCrash.reportTimeMs - 1);

    return sessionStartMs;
}

void CrashPromptFlow::presentPrompt()
{
    if (! crashDetection.hasCrash)
        return;

    toFront (false);
    prompt.showPrompt (crashDetection.info);
    prompt.setBusy (sendInFlight);
    prompt.toFront (false);
    toastLabel.toFront (false);
}

void CrashPromptFlow::startSend (bool alwaysSend)
{
    if (! crashDetection.hasCrash || sendInFlight)
        return;

    if (alwaysSend && ! preferences.isCrashAutoSendEnabled())
    {
        (void) preferences.setCrashAutoSend (true, true);

        if (onAutoSendSwitchedOn)
            onAutoSendSwitchedOn();
    }

    const auto autoSend = preferences.isCrashAutoSendEnabled();

    if (apiKey.isEmpty())
    {
        showToast ("Send failed", failureToastMs);
        return;
    }

    // One window at a time: another may be sending this report, or have dealt with it already.
    claim = CrashReportClaim::tryClaim (crashDetection.info.reportFolder);

    if (claim == nullptr)
    {
        crashDetection = {};
        prompt.hidePrompt();
        return;
    }

    sendInFlight = true;
    prompt.setBusy (true);

    // The installation id is made when something is first sent, and only while usage data is
    // allowed (the preferences refuse otherwise); without one the summary says "test".
    if (distinctId.isEmpty())
    {
        (void) preferences.ensureDistinctId (true);
        distinctId = preferences.getDistinctId();
    }

    TelemetryContext context;
    context.apiKey = apiKey;
    context.distinctId = distinctId.isNotEmpty() ? distinctId : juce::String ("test");
    context.sessionId = sessionId;
    context.pluginVersion = KORVANE_VERSION;
    context.endpoint = services.crashEndpoint;

    telemetry.sendException (crashDetection.info, context,
                             [safeThis = juce::Component::SafePointer<CrashPromptFlow> (this), autoSend] (const CrashSendResult& result) {
                                 if (safeThis != nullptr)
                                     safeThis->handleSendResult (result, autoSend);
                             });
}

void CrashPromptFlow::handleSendResult (const CrashSendResult& result, bool autoSend)
{
    sendInFlight = false;
    prompt.setBusy (false);

    if (result.success)
    {
        // Marked before the claim goes, so no other window can start on it in between.
        (void) CrashDetector::markSent (crashDetection.info);
        claim.reset();
        crashDetection = {};
        prompt.hidePrompt();

        if (! autoSend)
            showToast ("Crash summary sent. Thank you!", thanksToastMs);

        return;
    }

    claim.reset();
    showToast ("Send failed", failureToastMs);

    // A silent automatic send that failed ends with the card, to retry or skip.
    if (autoSend)
        presentPrompt();
}

void CrashPromptFlow::skipReport()
{
    if (! crashDetection.hasCrash)
        return;

    (void) CrashDetector::markSkipped (crashDetection.info);
    crashDetection = {};
    prompt.setBusy (false);
    prompt.hidePrompt();
}

void CrashPromptFlow::openFolder() const
{
    const auto& folder = crashDetection.info.reportFolder;

    if (crashDetection.hasCrash && folder.isDirectory() && services.revealFolder)
        services.revealFolder (folder);
}

void CrashPromptFlow::showToast (const juce::String& text, int durationMs)
{
    if (text.isEmpty())
        return;

    toFront (false);
    toastLabel.setText (text, juce::dontSendNotification);
    toastLabel.setVisible (true);
    toastLabel.toFront (false);
    toastHideAtMs = juce::Time::currentTimeMillis() + juce::jmax (durationMs, minToastMs);
}

void CrashPromptFlow::updateToastLife (juce::int64 nowMs)
{
    if (toastLabel.isVisible() && nowMs >= toastHideAtMs)
        toastLabel.setVisible (false);
}

void CrashPromptFlow::resized()
{
    const auto s = UiScale::of (*this);
    const auto bounds = getLocalBounds();
    prompt.setBounds (bounds);
    toastLabel.setFont (s.font (toastFontHeight, juce::Font::bold));
    toastLabel.setBounds (bounds.withTop (bounds.getBottom() - juce::roundToInt (s (toastHeight)))
                              .reduced (juce::roundToInt (s (toastInsetX)), juce::roundToInt (s (toastInsetY))));
}

} // namespace ostrel
