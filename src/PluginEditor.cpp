#include "PluginEditor.h"

#include "analytics/AnalyticsKeys.h"
#include "analytics/PosthogClient.h"
#include "report/ReportExporter.h"
#include "services/PersonalData.h"
#include "standalone/StandaloneAudioSettings.h"
#include "state/SessionStore.h"
#include "ui/Palette.h"
#include "utils/DebugLog.h"
#include "utils/Diagnostics.h"

namespace
{
// Lengths at the default size; they scale with the smaller of the two size ratios.
constexpr float headerHeight = 60.0f;
constexpr float overviewHeight = 160.0f;
constexpr float padding = 10.0f;
constexpr float resetWidth = 77.0f;

// The header's pills hold text alone, so they follow its font (held at the legible floor) rather
// than the window; the measurement's state and the target chooser, left of Reset.
constexpr float pillFontHeight = 16.0f;
constexpr float measurementStateWidth = 130.0f;
constexpr float targetWidth = 200.0f;

// The HQ box grows with the window but never shrinks below its default size: the font floor keeps
// its text from shrinking further, so a smaller box would cut it.
constexpr float toggleRowHeight = 24.0f;
constexpr float hqToggleWidth = 56.0f;

// The meters' column beside the rail, as a share of the views' width.
constexpr float loudnessBarShare = 0.07f;

// Where the session keeps the loudness scale.
constexpr auto uiNode = "ui";
constexpr auto loudnessScaleProperty = "loudnessScale";

// The Standalone's notice that it hears nothing lies over the top of the readings.
constexpr float inputNoticeHeight = 48.0f;

// A Standalone whose device delivers no block for this long hears nothing.
constexpr juce::uint32 silentDeviceMs = 1500;

float scaleFor (juce::Rectangle<int> bounds)
{
    return juce::jmin ((float) bounds.getWidth() / (float) OstrelAudioProcessorEditor::defaultWidth,
                       (float) bounds.getHeight() / (float) OstrelAudioProcessorEditor::defaultHeight);
}

int scaled (float length, float scale)
{
    return juce::roundToInt (length * scale);
}
} // namespace

OstrelAudioProcessorEditor::Services OstrelAudioProcessorEditor::Services::standard()
{
    return { ostrel::TelemetryContext::defaultEndpoint, PosthogClient::defaultEndpoint, ostrel::analyticsProjectKey(),
             ostrel::CrashDetector::crashReportsRoot(), [] (const juce::File& folder) { folder.revealToUser(); } };
}

OstrelAudioProcessorEditor::OstrelAudioProcessorEditor (OstrelAudioProcessor& processorToEdit)
    : OstrelAudioProcessorEditor (processorToEdit, Services::standard())
{
}

OstrelAudioProcessorEditor::OstrelAudioProcessorEditor (OstrelAudioProcessor& processorToEdit, Services servicesToUse)
    : juce::AudioProcessorEditor (processorToEdit)
    , processor (processorToEdit)
    , services (std::move (servicesToUse))
{
    // The window's engines run while a window is open; what an earlier window left queued is stale.
    processor.windowOpened();
    ostrel::UiSnapshot stale;
    while (processor.getSnapshotRing().pop (stale))
    {
    }

    setLookAndFeel (&lookAndFeel);
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    sessionStartMs = juce::Time::currentTimeMillis();

    if (ostrel::Diagnostics::enabled())
    {
        std::string selfCheckReport;
        ostrel::Diagnostics::write (ostrel::SessionStore::runSelfCheck (selfCheckReport) ? "SessionStore OK" : "SessionStore FAILED");
        ostrel::Diagnostics::write (selfCheckReport);
    }

    // Built, wired and laid out, but never shown: the header region's menu stands in for it.
    addChildComponent (topBar);

    // The header region lies above the views and below the Reset button and the two labels.
    for (auto* child : std::initializer_list<juce::Component*> { &spectrumView, &goniometer, &waveformPanel, &oscPanel, &spectrogramView, &statsRail, &loudnessBar,
                                                                 &overviewGraph, &headerMenuRegion, &resetButton, &measurementStateButton, &targetChooser, &titleLabel, &subtitleLabel, &hqToggle })
        addAndMakeVisible (child);

    aboutOverlay = std::make_unique<ostrel::AboutOverlay>();
    addChildComponent (*aboutOverlay);
    aboutOverlay->onClose = [this] { showAboutOverlay (false); };
    aboutOverlay->onAutoSendChanged = [this] (bool enabled) { crashPromptFlow->autoSendChanged (enabled); };
    aboutOverlay->onAnalyticsChanged = [this] (bool enabled) { (void) preferences.setTelemetryEnabled (enabled, true); };
    aboutOverlay->setAutoSendEnabled (preferences.isCrashAutoSendEnabled());
    aboutOverlay->setAnalyticsEnabled (preferences.isTelemetryEnabled());

    const auto showAbout = [this] { showAboutOverlay (true); };
    topBar.onTitleClicked = showAbout;
    topBar.onBrandClicked = showAbout;
    topBar.onSettingsClicked = showAbout;
    topBar.setOversamplingText ("Oversampling");
    topBar.setGpuText ("GPU");

    headerMenuRegion.setResetButtonToExclude (&resetButton);
    headerMenuRegion.onAboutRequested = showAbout;
    headerMenuRegion.onAudioSettingsRequested = ostrel::StandaloneAudioSettings::actionFor (processor);
    headerMenuRegion.getMeasurementSwitches = [this] {
        const auto& settings = processor.getMeasurementSettings();
        return ostrel::HeaderBarMenuRegion::MeasurementSwitches { settings.followTransport, settings.restartOnPlay };
    };
    headerMenuRegion.onMeasurementSwitchesChanged = [this] (ostrel::HeaderBarMenuRegion::MeasurementSwitches switches) {
        auto settings = processor.getMeasurementSettings();
        settings.followTransport = switches.followTransport;
        settings.restartOnPlay = switches.restartOnPlay;
        processor.setMeasurementSettings (settings);
    };
    headerMenuRegion.onExportReportRequested = [this] { chooseReportFolder(); };
    overviewGraph.setProgrammeHistory (&processor.getProgrammeHistory());

    measurementStateButton.onClick = [this] {
        processor.setMeasurementRunning (! processor.isMeasurementRunning());
        showMeasurementState();
    };
    loudnessBar.onScaleSwitchClicked = [this] { chooseLoudnessScale (ostrel::LoudnessScale::next (loudnessScale().getMode())); };
    targetChooser.onTargetChosen = [this] (const std::optional<ostrel::DeliveryTarget>& target) { chooseDeliveryTarget (target); };
    showMeasurementState();
    showDeliveryTarget (processor.getMeasurementSettings().target);
    processor.addMeasurementListener (this);

    // Clicks on the title fall through to whatever lies beneath.
    titleLabel.setInterceptsMouseClicks (false, false);
    subtitleLabel.setInterceptsMouseClicks (false, false);

    hqToggle.setClickingTogglesState (true);
    hqToggle.setTooltip ("High quality spectrogram (higher CPU usage)");
    hqToggle.setToggleState (processor.getSpectrogramQuality() == ostrel::SpectrogramQuality::hq, juce::dontSendNotification);
    spectrogramView.setUiUpdateRateHz (hqToggle.getToggleState() ? spectrogramHqRateHz : spectrogramRateHz);
    spectrogramView.setActive (true);
    hqToggle.onClick = [this] {
        const auto hq = hqToggle.getToggleState();
        processor.setSpectrogramQuality (hq ? ostrel::SpectrogramQuality::hq : ostrel::SpectrogramQuality::standard);
        spectrogramView.setUiUpdateRateHz (hq ? spectrogramHqRateHz : spectrogramRateHz);
    };

    spectrumView.setAnalyser (&processor.getSpectrumAnalyser());
    goniometer.setStereoTap (&processor.getStereoTap());
    goniometer.setActive (true);
    waveformPanel.setEnvelopeFifo (&processor.getEnvelopeFifo());
    waveformPanel.setWaveColourFifo (&processor.getWaveColourFifo());
    waveformPanel.setHostPlaying (false);
    visualizerEngine.setRingBuffer (&processor.getRingBuffer());
    oscPanel.setVisualizerEngine (&visualizerEngine);
    oscPanel.setActive (true);
    spectrogramView.setColumnBuffer (&processor.getSpectrogramBuffer());
    spectrogramView.setEngine (&processor.getSpectrogramEngine());

    // The colour map chosen last, in this window or another; a new choice is stored at once.
    spectrogramView.setColourMode (preferences.getSpectrogramColourMode());
    spectrogramView.onColourModeChanged = [this] (ostrel::SpectrogramColourMode mode) {
        (void) preferences.setSpectrogramColourMode (mode, true);
    };

    // The panel choice outlives the window in the session state; nothing else reads it yet.
    auto ui = processor.getParameters().state.getOrCreateChildWithName ("ui", nullptr);

    if (! ui.hasProperty ("panelSelection"))
        ui.setProperty ("panelSelection", "Wave", nullptr);

    // The advisor may call from any thread; the notes reach this window only while it exists.
    auto deliverAdvice = [safeThis = juce::Component::SafePointer<OstrelAudioProcessorEditor> (this)] (const std::vector<ostrel::AdviceNote>& notes) {
        auto update = [safeThis, copy = notes] {
            if (safeThis != nullptr)
                safeThis->adviceNotes = copy;
        };
        juce::MessageManager::callAsync (std::move (update));
    };
    processor.getAdvisorService().setAdviceCallback (std::move (deliverAdvice));

    // Above every view and the About card: the crash card and the toast.
    crashPromptFlow = std::make_unique<ostrel::CrashPromptFlow> (preferences, telemetryClient,
                                                                 ostrel::CrashPromptFlow::Services { services.crashEndpoint, services.reportsRoot, services.revealFolder });
    crashPromptFlow->onAutoSendSwitchedOn = [this] { aboutOverlay->setAutoSendEnabled (true); };
    addAndMakeVisible (*crashPromptFlow);

    sendPluginOpened();
    crashPromptFlow->start();
    refreshTemplateList();
    runRuleEngine();

    startTimerHz (timerRateHz);

    resetButton.onClick = [this] { resetGraphAndLoudness(); };
    resetButton.setLookAndFeel (&pillLookAndFeel);
    resetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (ostrel::palette::action));
    resetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (ostrel::palette::strongText));
    resetButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (ostrel::palette::actionOn));
    measurementStateButton.setLookAndFeel (&pillLookAndFeel);
    targetChooser.setLookAndFeel (&pillLookAndFeel);

    addChildComponent (inputNotice);
    inputNotice.setJustificationType (juce::Justification::centred);
    inputNotice.setColour (juce::Label::backgroundColourId, juce::Colour (ostrel::palette::header));
    inputNotice.setColour (juce::Label::textColourId, juce::Colour (ostrel::palette::measurementPaused));
    inputNotice.setFont (juce::Font (15.0f, juce::Font::bold));

    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (ostrel::palette::strongText));
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));

    subtitleLabel.setJustificationType (juce::Justification::centredLeft);
    subtitleLabel.setColour (juce::Label::textColourId, juce::Colour (ostrel::palette::subtitleText));
    subtitleLabel.setFont (juce::Font (11.0f, juce::Font::plain));

    setSize (defaultWidth, defaultHeight);
}

OstrelAudioProcessorEditor::~OstrelAudioProcessorEditor()
{
    stopTimer();
    processor.removeMeasurementListener (this);
    processor.windowClosed();
    (void) preferences.setLastLaunchTimeMs (crashPromptFlow->launchTimeToStore (sessionStartMs != 0 ? sessionStartMs : juce::Time::currentTimeMillis()), true);
    setLookAndFeel (nullptr);
    resetButton.setLookAndFeel (nullptr);
    measurementStateButton.setLookAndFeel (nullptr);
    targetChooser.setLookAndFeel (nullptr);
}

OstrelAudioProcessorEditor::Layout OstrelAudioProcessorEditor::computeLayout (juce::Rectangle<int> bounds)
{
    const auto s = scaleFor (bounds);
    const auto pad = scaled (padding, s);
    Layout layout;
    layout.scale.factor = s;

    auto area = bounds;
    layout.header = area.removeFromTop (scaled (headerHeight, s));
    layout.topBar = layout.header.reduced (pad, pad / 2);

    auto bar = layout.topBar.toFloat();
    auto left = bar.removeFromLeft (0.45f * bar.getWidth());
    layout.title = left.removeFromTop (0.6f * left.getHeight()).toNearestInt();
    layout.subtitle = left.toNearestInt();
    layout.reset = bar.removeFromRight ((float) scaled (resetWidth, s)).toNearestInt();
    const auto pillScale = layout.scale.textBoxFactor (pillFontHeight);
    bar.removeFromRight ((float) pad);
    layout.measurementState = bar.removeFromRight ((float) scaled (measurementStateWidth, pillScale)).toNearestInt();
    bar.removeFromRight ((float) pad);
    layout.target = bar.removeFromRight ((float) scaled (targetWidth, pillScale)).toNearestInt();

    layout.overview = area.removeFromBottom (scaled (overviewHeight, s)).reduced (pad);

    auto content = area.reduced (pad);
    const auto w = (float) content.getWidth();
    auto column1 = content.removeFromLeft (juce::roundToInt (0.15f * w)).reduced (pad);
    auto column2 = content.removeFromLeft (juce::roundToInt (0.30f * w)).reduced (pad);
    auto column3 = content.removeFromLeft (juce::roundToInt ((0.35f - loudnessBarShare) * w)).reduced (pad);
    layout.loudnessBar = content.removeFromLeft (juce::roundToInt (loudnessBarShare * w)).reduced (pad);
    layout.statsRail = content.reduced (pad);
    layout.inputNotice = layout.statsRail.withHeight (scaled (inputNoticeHeight, s));

    layout.goniometer = column1.removeFromTop (juce::roundToInt (0.6f * (float) column1.getHeight()));
    column1.removeFromTop (pad);
    layout.oscilloscope = column1;

    layout.waveform = column2.removeFromTop (juce::roundToInt (0.55f * (float) column2.getHeight()));
    column2.removeFromTop (pad);
    layout.spectrum = column2;

    const auto controlScale = juce::jmax (1.0f, s);
    layout.hqToggle = column3.removeFromTop (scaled (toggleRowHeight, controlScale)).withWidth (scaled (hqToggleWidth, controlScale));
    layout.spectrogram = column3;

    return layout;
}

void OstrelAudioProcessorEditor::resized()
{
    const auto layout = computeLayout (getLocalBounds());

    // Set before the children are laid out: their resized() reads it.
    lookAndFeel.setUiScale (layout.scale);

    headerMenuRegion.setBounds (layout.header);
    topBar.setBounds (layout.topBar);
    titleLabel.setBounds (layout.title);
    subtitleLabel.setBounds (layout.subtitle);
    resetButton.setBounds (layout.reset);
    measurementStateButton.setBounds (layout.measurementState);
    targetChooser.setBounds (layout.target);
    overviewGraph.setBounds (layout.overview);
    spectrumView.setBounds (layout.spectrum);
    goniometer.setBounds (layout.goniometer);
    oscPanel.setBounds (layout.oscilloscope);
    waveformPanel.setBounds (layout.waveform);
    spectrogramView.setBounds (layout.spectrogram);
    hqToggle.setBounds (layout.hqToggle);
    statsRail.setBounds (layout.statsRail);
    loudnessBar.setBounds (layout.loudnessBar);
    inputNotice.setBounds (layout.inputNotice);

    if (aboutOverlay != nullptr)
        aboutOverlay->setBounds (getLocalBounds());

    if (crashPromptFlow != nullptr)
        crashPromptFlow->setBounds (getLocalBounds());
}

void OstrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (ostrel::palette::editorBackground));

    const ostrel::UiScale s { scaleFor (getLocalBounds()) };
    const auto header = getLocalBounds().toFloat().withHeight ((float) scaled (headerHeight, s.factor));
    g.setColour (juce::Colour (ostrel::palette::header));
    g.fillRect (header);
    g.setColour (juce::Colour (ostrel::palette::headerRule));
    g.fillRect (header.withTop (header.getBottom() - s (1.0f)));
}

void OstrelAudioProcessorEditor::timerCallback()
{
    crashPromptFlow->tick();

    // The newest record the analysis published, whole, so the rail never mixes two passes.
    const auto analysis = processor.getAnalysisSnapshot();

    if (analysis.version != 0)
        statsRail.setStats (analysis.readouts);
    else
        statsRail.clearStats();

    loudnessBar.setReadings (analysis.version != 0 ? std::optional<ostrel::MeterReadouts> (analysis.readouts) : std::nullopt);

    showInputProblem();
    showMeasurementState();

    // Drained at 60 Hz, so at most 32 per tick keeps a backlog from stalling the message thread.
    ostrel::UiSnapshot snapshot;

    for (int i = 0; i < maxSnapshotsPerTick && processor.getSnapshotRing().pop (snapshot); ++i)
    {
        handleNewSnapshot (snapshot);
        visualizerEngine.ingestSnapshot (snapshot);
    }

    if (processor.getTransportSnapshotVersion() == lastTransportVersion)
        return;

    lastTransport = processor.getLatestTransportSnapshot();
    lastTransportVersion = lastTransport.version;

    ostrel::UiSnapshot transportOnly;
    transportOnly.sampleRate = lastTransport.sampleRate;
    transportOnly.bpm = lastTransport.bpm;
    transportOnly.timeSeconds = lastTransport.timeSeconds;
    transportOnly.ppqPosition = lastTransport.ppqPosition;
    transportOnly.sequence = lastTransport.version;
    transportOnly.isPlaying = lastTransport.isPlaying;
    transportOnly.hostInfoValid = lastTransport.hasHostInfo;
    transportOnly.writePosition = processor.getMonotonicWriteCount();

    tempoTimeline.noteSnapshot (lastTransport.ppqPosition, lastTransport.timeSeconds, lastTransport.bpm,
                                lastTransport.timeSigNumerator, lastTransport.timeSigDenominator);

    // The panels keep showing the last measured values.
    if (lastSnapshot.has_value())
    {
        transportOnly.readouts = lastSnapshot->readouts;
        transportOnly.reference = lastSnapshot->reference;
        transportOnly.hasReadings = lastSnapshot->hasReadings;
    }

    handleNewSnapshot (transportOnly);
    waveformPanel.setHostPlaying (lastTransport.isPlaying);
}

void OstrelAudioProcessorEditor::handleNewSnapshot (const ostrel::UiSnapshot& snapshot)
{
    lastSnapshot = snapshot;

    // It takes only snapshots of audio, so the transport-only ones add no history.
    overviewGraph.pushSnapshot (snapshot);
    waveformPanel.updateSnapshot (snapshot);
    waveformPanel.setHostPlaying (snapshot.isPlaying);
}

juce::File OstrelAudioProcessorEditor::locateTemplatesDirectory()
{
    const auto binaryFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    for (const auto& candidate : { binaryFolder.getChildFile ("Resources/templates"),
                                   binaryFolder.getParentDirectory().getChildFile ("Resources/templates"),
                                   juce::File::getCurrentWorkingDirectory().getChildFile ("templates") })
        if (candidate.isDirectory())
            return candidate;

    return {};
}

void OstrelAudioProcessorEditor::refreshTemplateList()
{
    templateNames.clear();
    templateIds.clear();

    if (const auto folder = locateTemplatesDirectory(); folder.exists())
        templateManager.loadFromFolder (folder.getFullPathName().toStdString());

    for (const auto& entry : templateManager.listTemplates())
    {
        templateNames.add (juce::String (entry.name));
        templateIds.push_back (juce::String (entry.templateId));
    }

    if (templateNames.isEmpty())
    {
        templateNames.add ("Starter Template");
        templateIds.push_back ("starter");
    }
}

void OstrelAudioProcessorEditor::runRuleEngine()
{
    processor.getAdvisorService().recompute (processor.getProjectState());
}

void OstrelAudioProcessorEditor::showAboutOverlay (bool show)
{
    if (aboutOverlay == nullptr)
        return;

    if (show)
    {
        // Another window, or another process, may have changed the switches since this one opened.
        preferences.load();
        aboutOverlay->setAutoSendEnabled (preferences.isCrashAutoSendEnabled());
        aboutOverlay->setAnalyticsEnabled (preferences.isTelemetryEnabled());
    }

    aboutOverlay->showOverlay (show);

    if (show)
    {
        aboutOverlay->toFront (true);
    }
    else
    {
        aboutOverlay->toBack();
        grabKeyboardFocus();
    }

    repaint();
}

juce::Result OstrelAudioProcessorEditor::exportReportTo (const juce::File& folder)
{
    const auto stem = "Korvane report " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    const ostrel::ReportExporter::Programme programme { processor.getProgrammeHistory(), processor.getAnalysisSnapshot().readouts, processor.getMeasurementSettings().target,
                                                        processor.getSampleRate(), juce::jmax (1, processor.getTotalNumInputChannels()) };
    return ostrel::ReportExporter::exportTo (folder, stem, programme);
}

void OstrelAudioProcessorEditor::chooseReportFolder()
{
    reportFolderChooser = std::make_unique<juce::FileChooser> ("Export the loudness report to a folder",
                                                               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    reportFolderChooser->launchAsync (flags, [safeThis = juce::Component::SafePointer<OstrelAudioProcessorEditor> (this)] (const juce::FileChooser& chooser) {
        if (safeThis == nullptr || chooser.getResult() == juce::File())
            return;

        if (const auto result = safeThis->exportReportTo (chooser.getResult()); result.failed())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export report", result.getErrorMessage(), {}, safeThis.getComponent());
    });
}

void OstrelAudioProcessorEditor::resetGraphAndLoudness()
{
    overviewGraph.clearHistory();
    processor.resetLoudnessIntegrators();
}

void OstrelAudioProcessorEditor::chooseDeliveryTarget (const std::optional<ostrel::DeliveryTarget>& target)
{
    auto settings = processor.getMeasurementSettings();
    settings.target = target;
    processor.setMeasurementSettings (settings);
    (void) preferences.setDeliveryTarget (target, true);
}

void OstrelAudioProcessorEditor::measurementSettingsChanged (const OstrelAudioProcessor::MeasurementSettings& settings)
{
    showDeliveryTarget (settings.target);
}

void OstrelAudioProcessorEditor::showDeliveryTarget (const std::optional<ostrel::DeliveryTarget>& target)
{
    statsRail.setTarget (target);
    overviewGraph.setTarget (target);
    loudnessBar.setTarget (target);
    targetChooser.setTarget (target);
    showLoudnessScale(); // 0 LU is the target's level
}

ostrel::LoudnessScale OstrelAudioProcessorEditor::loudnessScale() const
{
    const auto ui = processor.getParameters().state.getChildWithName (uiNode);
    const auto& target = processor.getMeasurementSettings().target;
    return { ostrel::LoudnessScale::fromText (ui.getProperty (loudnessScaleProperty).toString()),
             target.has_value() ? std::optional<double> (target->lufs) : std::nullopt };
}

void OstrelAudioProcessorEditor::showLoudnessScale()
{
    const auto scale = loudnessScale();
    loudnessBar.setScale (scale);
    statsRail.setLoudnessScale (scale);
    overviewGraph.setLoudnessScale (scale);
}

void OstrelAudioProcessorEditor::chooseLoudnessScale (ostrel::LoudnessScale::Mode mode)
{
    processor.getParameters().state.getOrCreateChildWithName (uiNode, nullptr).setProperty (loudnessScaleProperty, ostrel::LoudnessScale::toText (mode), nullptr);
    showLoudnessScale();
}

void OstrelAudioProcessorEditor::showMeasurementState()
{
    using State = ostrel::TransportFollower::State;
    const auto state = processor.getMeasurementState();

    // The user's run / pause shows at once; the host's transport with the next block.
    if (inputNotice.isVisible())
        measurementStateButton.showNoInput();
    else if (! processor.isMeasurementRunning())
        measurementStateButton.setState (State::paused);
    else
        measurementStateButton.setState (state == State::paused ? State::running : state);
}

void OstrelAudioProcessorEditor::showInputProblem()
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;

    // One block moves the transport's version by one.
    const auto now = juce::Time::getMillisecondCounter();

    if (const auto version = processor.getTransportSnapshotVersion(); version != lastBlockVersion || lastBlockMs == 0)
    {
        lastBlockVersion = version;
        lastBlockMs = now;
    }

    auto problem = ostrel::StandaloneAudioSettings::inputProblem();

    if (problem.isEmpty() && now - lastBlockMs > silentDeviceMs)
        problem = "The audio device delivers nothing";

    if (problem == shownInputProblem)
        return;

    shownInputProblem = problem;
    inputNotice.setText (problem.isEmpty() ? problem : problem + ". Audio settings are in the header menu.", juce::dontSendNotification);
    inputNotice.setVisible (problem.isNotEmpty());
    ostrel::DebugLog::get().logf ("Window", "input: %s", problem.isEmpty() ? "heard" : problem.toRawUTF8());
}

void OstrelAudioProcessorEditor::sendPluginOpened()
{
    // Nothing without consent or without a key: no event, and no identifier made for one.
    if (pluginOpenedSent || ! preferences.isTelemetryEnabled() || services.usageKey.isEmpty())
        return;

    auto hostFile = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    ostrel::Diagnostics::write ("Korvane: hostFile exists = " + juce::String (hostFile.existsAsFile() ? "true" : "false"));
    ostrel::Diagnostics::write ("Korvane: hostFile path   = " + hostFile.getFullPathName());

    if (! hostFile.existsAsFile())
        hostFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    const auto personal = ostrel::PersonalData::ofThisUser();
    juce::NamedValueSet eventProperties;
    eventProperties.set ("os_name", juce::SystemStats::getOperatingSystemName());
    eventProperties.set ("host_binary", personal.scrub (hostFile.getFileName()));
    eventProperties.set ("host_path", personal.scrub (hostFile.getFullPathName()));
    eventProperties.set ("plugin_format", "VST3");
    eventProperties.set ("version", KORVANE_VERSION);

    // On the telemetry worker: opening the window never waits for the network.
    telemetryClient.queueRequest ([client = PosthogClient (services.usageKey, services.usageEndpoint), eventProperties] (ostrel::RequestCanceller& canceller) {
        client.sendEvent ("plugin_opened", eventProperties, &canceller);
    });

    pluginOpenedSent = true;
}
