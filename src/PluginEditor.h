#pragma once

#include "PluginProcessor.h"
#include "advisor/AdviceNote.h"
#include "templates/TemplateManager.h"
#include "ui/OstrelLookAndFeel.h"
#include "ui/OverviewGraphComponent.h"
#include "ui/ScrollingTestSpectrogramComponent.h"
#include "ui/SimpleSpectrumComponent.h"
#include "ui/StatsRailComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/**
    The plug-in window. Owns every view, lays them out on a grid that scales with the window, and
    runs one 60 Hz timer that drains the processor's snapshot ring into the panels that want it.
    Message thread only.
*/
class OstrelAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    using PillButtonLookAndFeel = ostrel::OstrelLookAndFeel::PillButtonLookAndFeel;

    /** Where every part of the window goes at a given size (x, y, width, height in pixels). */
    struct Layout
    {
        juce::Rectangle<int> header, topBar, title, subtitle, reset;
        juce::Rectangle<int> goniometer, oscilloscope, waveform, spectrum;
        juce::Rectangle<int> hqToggle, spectrogram, statsRail, overview, toast;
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

    explicit OstrelAudioProcessorEditor (OstrelAudioProcessor& processorToEdit);
    ~OstrelAudioProcessorEditor() override;

    /** The layout for a window of the given local bounds. */
    static Layout computeLayout (juce::Rectangle<int> bounds);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Drains up to 32 snapshots, then builds a transport-only snapshot if the transport moved. */
    void timerCallback() override;

    /** Fans one snapshot out to the panels that are fed by the editor. */
    void handleNewSnapshot (const ostrel::UiSnapshot& snapshot);

    /** The Reset action: clears the overview history and restarts the loudness measurement. */
    void resetGraphAndLoudness();

    /** Reloads the template list from the templates folder; "Starter Template" when there is none. */
    void refreshTemplateList();

    /** Asks the advisor for notes on the project; they arrive through the advice callback. */
    void runRuleEngine();

    /** The templates folder shipped beside the plug-in binary, or the working directory's
        "templates"; an invalid file when neither exists. */
    static juce::File locateTemplatesDirectory();

    const std::optional<ostrel::UiSnapshot>& getLastSnapshot() const noexcept { return lastSnapshot; }
    ostrel::SimpleSpectrumComponent& getSpectrumView() noexcept { return spectrumView; }
    ScrollingTestSpectrogramComponent& getSpectrogramView() noexcept { return spectrogramView; }
    ostrel::StatsRailComponent& getStatsRail() noexcept { return statsRail; }
    ostrel::OverviewGraphComponent& getOverviewGraph() noexcept { return overviewGraph; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::ToggleButton& getHqToggle() noexcept { return hqToggle; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getSubtitleLabel() noexcept { return subtitleLabel; }
    const juce::StringArray& getTemplateNames() const noexcept { return templateNames; }
    const std::vector<juce::String>& getTemplateIds() const noexcept { return templateIds; }
    const std::vector<ostrel::AdviceNote>& getAdviceNotes() const noexcept { return adviceNotes; }

private:
    OstrelAudioProcessor& processor;
    ostrel::OstrelLookAndFeel lookAndFeel;
    ostrel::SimpleSpectrumComponent spectrumView;
    ScrollingTestSpectrogramComponent spectrogramView;
    ostrel::StatsRailComponent statsRail;
    ostrel::OverviewGraphComponent overviewGraph;
    juce::TextButton resetButton { "Reset" };
    juce::ToggleButton hqToggle { "HQ" };
    juce::Label titleLabel { "title", "KORVANE" };
    juce::Label subtitleLabel { "subtitle", "by Halvorn Labs" };
    PillButtonLookAndFeel pillLookAndFeel;
    ostrel::templatev::TemplateManager templateManager;
    // Kept current for the arrangement controls to come; nothing in this window shows them yet.
    juce::StringArray templateNames;
    std::vector<juce::String> templateIds;
    std::vector<ostrel::AdviceNote> adviceNotes;

    std::optional<ostrel::UiSnapshot> lastSnapshot;
    std::uint64_t lastTransportVersion = 0;
    OstrelAudioProcessor::TransportSnapshot lastTransport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessorEditor)
};
