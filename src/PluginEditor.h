#pragma once

#include "PluginProcessor.h"
#include "advisor/AdviceNote.h"
#include "services/Preferences.h"
#include "services/TelemetryClient.h"
#include "state/TempoTimeline.h"
#include "templates/TemplateManager.h"
#include "ui/AboutOverlay.h"
#include "ui/CrashPromptFlow.h"
#include "ui/DeliveryTargetChooser.h"
#include "ui/HeaderBarMenuRegion.h"
#include "ui/LoudnessBarComponent.h"
#include "ui/LoudnessScale.h"
#include "ui/MeasurementStateButton.h"
#include "ui/NewTopBar.h"
#include "ui/OscPanel.h"
#include "ui/OstrelLookAndFeel.h"
#include "ui/OverviewGraphComponent.h"
#include "ui/ScrollingTestSpectrogramComponent.h"
#include "ui/SimpleSpectrumComponent.h"
#include "ui/StatsRailComponent.h"
#include "ui/StereoGoniometerComponent.h"
#include "ui/VisualizerEngine.h"
#include "ui/WaveformLivePanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/**
    The plug-in window. Owns every view, lays them out on a grid that scales with the window, wires
    each to its source, and runs one 60 Hz timer that drains the processor's snapshot ring into the
    panels that want it and shows the analysis's newest readings on the rail. Crash reports are
    CrashPromptFlow's. Message thread only.
*/
class OstrelAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer, private OstrelAudioProcessor::MeasurementListener
{
public:
    using PillButtonLookAndFeel = ostrel::OstrelLookAndFeel::PillButtonLookAndFeel;

    /** Where every part of the window goes at a given size (x, y, width, height in pixels). */
    struct Layout
    {
        juce::Rectangle<int> header, topBar, title, subtitle, reset, measurementState, target;
        juce::Rectangle<int> goniometer, oscilloscope, waveform, spectrum;
        juce::Rectangle<int> hqToggle, spectrogram, loudnessBar, statsRail, inputNotice, overview;
        ostrel::UiScale scale; ///< for everything drawn inside the rectangles
    };

    static constexpr int defaultWidth = 1400;
    static constexpr int defaultHeight = 900;
    static constexpr int minWidth = 700;
    static constexpr int minHeight = 450;
    static constexpr int maxWidth = 2800;
    static constexpr int maxHeight = 1800;
    static constexpr int maxSnapshotsPerTick = 32;
    static constexpr int timerRateHz = 60;
    static constexpr int spectrogramRateHz = 60;
    static constexpr int spectrogramHqRateHz = 90;

    /** What the window reaches outside itself: where analytics go, with which usage key, where
        crash reports are, and how a folder is shown. Tests point them at their own. */
    struct Services
    {
        juce::String crashEndpoint;
        juce::String usageEndpoint;
        juce::String usageKey; ///< empty: no usage event
        juce::File reportsRoot;
        std::function<void (const juce::File&)> revealFolder;

        /** The service's endpoints, this build's project key, the user's reports folder and the
            system's file browser. */
        static Services standard();
    };

    explicit OstrelAudioProcessorEditor (OstrelAudioProcessor& processorToEdit);
    OstrelAudioProcessorEditor (OstrelAudioProcessor& processorToEdit, Services servicesToUse);
    ~OstrelAudioProcessorEditor() override;

    /** The layout for a window of the given local bounds. */
    static Layout computeLayout (juce::Rectangle<int> bounds);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows the newest readings on the rail and the measurement's state as the processor has it,
        drains up to 32 snapshots (each also feeds the visualizer engine), then
        builds a transport-only snapshot if the transport moved and notes it on the tempo timeline. */
    void timerCallback() override;

    /** Fans one snapshot out to the panels that are fed by the editor. */
    void handleNewSnapshot (const ostrel::UiSnapshot& snapshot);

    /** The Reset action: clears the overview history and restarts the loudness measurement. */
    void resetGraphAndLoudness();
    void chooseReportFolder();

    /** The user's choice of delivery target: kept in the session and, as the one chosen last, in the
        preferences; the rail, the overview and the header show it once the processor tells. */
    void chooseDeliveryTarget (const std::optional<ostrel::DeliveryTarget>& target);

    /** Shows the About card with its switches set from the preferences as they are now, or hides
        it and gives the keyboard focus back to the window. */
    void showAboutOverlay (bool show);

    /** Reloads the template list from the templates folder; "Starter Template" when there is none. */
    void refreshTemplateList();

    /** Asks the advisor for notes on the project; they arrive through the advice callback. */
    void runRuleEngine();

    /** The templates folder shipped beside the plug-in binary, or the working directory's
        "templates"; an invalid file when neither exists. */
    static juce::File locateTemplatesDirectory();

    const std::optional<ostrel::UiSnapshot>& getLastSnapshot() const noexcept { return lastSnapshot; }
    ostrel::SimpleSpectrumComponent& getSpectrumView() noexcept { return spectrumView; }
    ostrel::StereoGoniometerComponent& getGoniometer() noexcept { return goniometer; }
    ostrel::WaveformLivePanel& getWaveformPanel() noexcept { return waveformPanel; }
    ostrel::OscPanel& getOscPanel() noexcept { return oscPanel; }
    const ostrel::VisualizerEngine& getVisualizerEngine() const noexcept { return visualizerEngine; }
    const ostrel::TempoTimeline& getTempoTimeline() const noexcept { return tempoTimeline; }
    ScrollingTestSpectrogramComponent& getSpectrogramView() noexcept { return spectrogramView; }
    ostrel::StatsRailComponent& getStatsRail() noexcept { return statsRail; }
    ostrel::OverviewGraphComponent& getOverviewGraph() noexcept { return overviewGraph; }
    ostrel::LoudnessBarComponent& getLoudnessBar() noexcept { return loudnessBar; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    ostrel::MeasurementStateButton& getMeasurementStateButton() noexcept { return measurementStateButton; }
    ostrel::DeliveryTargetChooser& getTargetChooser() noexcept { return targetChooser; }
    juce::ToggleButton& getHqToggle() noexcept { return hqToggle; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getSubtitleLabel() noexcept { return subtitleLabel; }
    juce::Label& getInputNotice() noexcept { return inputNotice; }
    ostrel::NewTopBar& getTopBar() noexcept { return topBar; }
    ostrel::HeaderBarMenuRegion& getHeaderMenuRegion() noexcept { return headerMenuRegion; }
    ostrel::AboutOverlay& getAboutOverlay() noexcept { return *aboutOverlay; }
    ostrel::Preferences& getPreferences() noexcept { return preferences; }
    ostrel::CrashPromptFlow& getCrashPromptFlow() noexcept { return *crashPromptFlow; }
    const juce::StringArray& getTemplateNames() const noexcept { return templateNames; }
    const std::vector<juce::String>& getTemplateIds() const noexcept { return templateIds; }
    const std::vector<ostrel::AdviceNote>& getAdviceNotes() const noexcept { return adviceNotes; }

    /** Message thread. What "Export report…" writes once a folder is chosen: the report picture and the
        CSV of the measurement since its last restart, named with the time. */
    juce::Result exportReportTo (const juce::File& folder);

private:
    /** Sends "plugin_opened" on the telemetry worker, only while usage data is allowed and this
        build has a usage key. */
    void sendPluginOpened();

    /** The measurement's state: paused as soon as the user pauses it, otherwise as of the last block;
        "No input" while the Standalone hears nothing. */
    void showMeasurementState();

    /** In the Standalone, what keeps it from hearing (no device, no input, a muted input, or a device
        that has delivered nothing for a while), shown over the readings; hidden when it hears. */
    void showInputProblem();

    /** Shows the settings' delivery target, whoever changed them: this window, another, or a session. */
    void measurementSettingsChanged (const OstrelAudioProcessor::MeasurementSettings& settings) override;

    void showDeliveryTarget (const std::optional<ostrel::DeliveryTarget>& target);

    /** The loudness scale saved with the session, on the delivery target's reference. */
    ostrel::LoudnessScale loudnessScale() const;

    /** Shows the loudness scale on every view that reads loudness: the bar, the rail, the overview. */
    void showLoudnessScale();

public:
    /** Message thread. Chooses the loudness scale of every loudness view and keeps it in the session. */
    void chooseLoudnessScale (ostrel::LoudnessScale::Mode mode);

private:
    OstrelAudioProcessor& processor;
    ostrel::OstrelLookAndFeel lookAndFeel;
    ostrel::NewTopBar topBar;
    ostrel::HeaderBarMenuRegion headerMenuRegion;
    ostrel::TempoTimeline tempoTimeline;
    ostrel::VisualizerEngine visualizerEngine; // before the oscilloscope that reads it
    ostrel::SimpleSpectrumComponent spectrumView;
    ostrel::StereoGoniometerComponent goniometer;
    ostrel::WaveformLivePanel waveformPanel;
    ostrel::OscPanel oscPanel;
    ScrollingTestSpectrogramComponent spectrogramView;
    ostrel::StatsRailComponent statsRail;
    ostrel::OverviewGraphComponent overviewGraph;
    ostrel::LoudnessBarComponent loudnessBar;
    juce::TextButton resetButton { "Reset" };
    ostrel::MeasurementStateButton measurementStateButton;
    ostrel::DeliveryTargetChooser targetChooser;
    juce::ToggleButton hqToggle { "HQ" };
    juce::Label titleLabel { "title", "KORVANE" };
    juce::Label subtitleLabel { "subtitle", "by Halvorn Labs" };
    juce::Label inputNotice;
    juce::String shownInputProblem;
    std::uint64_t lastBlockVersion = 0; ///< the transport's version, one per block, as last seen
    juce::uint32 lastBlockMs = 0;       ///< when it last moved
    PillButtonLookAndFeel pillLookAndFeel;
    std::unique_ptr<ostrel::AboutOverlay> aboutOverlay;
    ostrel::templatev::TemplateManager templateManager;
    // Kept current for the arrangement controls to come; nothing in this window shows them yet.
    juce::StringArray templateNames;
    std::vector<juce::String> templateIds;
    std::vector<ostrel::AdviceNote> adviceNotes;

    std::optional<ostrel::UiSnapshot> lastSnapshot;
    std::uint64_t lastTransportVersion = 0;
    OstrelAudioProcessor::TransportSnapshot lastTransport;

    ostrel::Preferences preferences;
    const Services services;
    ostrel::TelemetryClient telemetryClient; // before the crash flow that sends through it
    std::unique_ptr<ostrel::CrashPromptFlow> crashPromptFlow;
    std::unique_ptr<juce::FileChooser> reportFolderChooser;
    juce::int64 sessionStartMs = 0; ///< when this window opened; stored as the last launch time when it closes
    bool pluginOpenedSent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessorEditor)
};
