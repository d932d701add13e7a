#pragma once

#include "core/OstrelState.h"
#include "core/ProgrammeHistory.h"
#include "readings/DeliveryTarget.h"
#include "readings/Readings.h"
#include "ui/LoudnessScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace ostrel
{

/**
    The recent history of the overview's readings (src/readings: momentary and short-term
    loudness, true peak, dynamic range, crest factor) as filled line graphs on one time axis labelled
    in seconds before now, the newest at the right edge and each sample at its own time, so a history
    shorter than the span fills only its part. The loudness series share the window's loudness scale,
    labelled on the left (LUFS or LU); true peak, dynamic range and crest share one dB axis, labelled
    on the right. A legend above the plot switches each series on or off. With a delivery target, a
    dashed line at its loudness over its tolerance band (never thinner than minTargetBand), its name on
    a backing over the traces. Fed by the editor with every snapshot, it keeps one sample per 50 ms of
    audio, so its 900 samples span the 45 seconds its caption names at every block size and rate.

    Its caption switches to the whole measurement since its last restart: the momentary, short-term
    and integrated loudness of the programme's history (a row per 100 ms, read whole from the analysis),
    reduced to the plot's pixel columns and labelled in time, so hours draw as quickly as seconds, with
    the largest true peak of each 100 ms step; the history keeps no dynamics or crest, so their legend
    chips are dimmed there.
*/
class OverviewGraphComponent : public juce::Component
{
public:
    struct Sample
    {
        int sequence = 0;
        MeterReadouts readouts {};
    };

    /** Any thread. The series in legend order: the overview's list in src/readings. */
    static int numSeries() noexcept { return (int) readings::overviewSeries().size(); }
    static constexpr int maxHistory = 900;
    static constexpr int samplesPerSecond = 20;

    /** The target's tolerance band is never thinner than this, in pixels, at any size. */
    static constexpr float minTargetBand = 6.0f;

    /** Message thread. */
    OverviewGraphComponent();

    /** Message thread. Appends the snapshot's readouts once for every 50 ms boundary of audio time
        that its block reaches (counted from the snapshot's sample counts), keeping at most
        maxHistory samples. A snapshot without audio (no block) adds nothing; one without a reading
        moves the time on but adds nothing either. */
    void pushSnapshot (const UiSnapshot& snapshot);

    /** Message thread. Empties the history, back to "awaiting data". */
    void clearHistory();

    /** Message thread. The delivery target whose loudness the plot marks; none marks nothing. */
    void setTarget (const std::optional<DeliveryTarget>& newTarget);
    const std::optional<DeliveryTarget>& getTarget() const noexcept { return target; }

    /** Message thread. The measurement's history the whole view draws (it must outlive this); none
        offers no whole view. */
    void setProgrammeHistory (const ProgrammeHistory* newHistory);

    /** Message thread. Shows the whole measurement, or the last 45 seconds. */
    void setShowsWholeMeasurement (bool shouldShowWhole);
    bool showsWholeMeasurement() const noexcept { return showsWhole; }

    /** Message thread. Where a click switches between the last 45 seconds and the whole measurement;
        empty without a programme history. */
    juce::Rectangle<int> getSpanSwitchArea() const noexcept { return spanSwitchArea; }

    /** Any thread. The x of a time within a whole measurement that lasts totalSeconds. */
    static float timeToX (double seconds, double totalSeconds, juce::Rectangle<float> plot) noexcept;

    /** Any thread. The step between time labels that puts at most maxLabels on an axis of totalSeconds:
        10 s, 30 s, 1, 2, 5, 10, 15 or 30 minutes, or whole hours. */
    static double timeLabelStep (double totalSeconds, int maxLabels) noexcept;

    /** Message thread. The scale the loudness series and the target are drawn on. */
    void setLoudnessScale (const LoudnessScale& newScale);
    const LoudnessScale& getLoudnessScale() const noexcept { return loudness; }

    /** Any thread. The y of a series' value over a plot: loudness on the loudness scale, the rest on
        the shared dB axis (the series' range); NaN stays NaN. */
    static float seriesY (const readings::GraphSeries& series, float value, const LoudnessScale& scale, juce::Rectangle<float> plot) noexcept;

    /** Any thread. The x of the sample age samples older than the newest, on the 45 seconds' axis. */
    static float recentX (int age, juce::Rectangle<float> plot) noexcept;

    /** Any thread. The y of a value within range, clamped to the plot; NaN stays NaN. */
    static float mapValue (float value, juce::Range<float> range, float height, float bottom) noexcept;

    /** One series as drawn over a plot area: the line, broken into separate sub-paths wherever a
        value is NaN, and its fill, which closes only the last run down to the plot's bottom. */
    struct SeriesPaths
    {
        juce::Path line;
        juce::Path fill;
    };

    /** Any thread. Both paths are empty when no value of the series is drawable. The newest sample lies
        at the plot's right edge, each older one a 50 ms step to its left. */
    static SeriesPaths buildSeriesPaths (const std::deque<Sample>& samples, int seriesIndex, juce::Rectangle<float> plot,
                                         const LoudnessScale& scale = {});

    /** Message thread. */
    const std::deque<Sample>& getHistory() const noexcept { return history; }
    bool isSeriesVisible (int seriesIndex) const noexcept;
    /** Message thread. Where a legend item can be clicked; empty while there is no data (no legend). */
    juce::Rectangle<int> getLegendHitArea (int seriesIndex) const noexcept;

    /** Message thread. Where the series are drawn: right of the loudness axis's labels, left of the dB
        axis's, above the time labels. */
    juce::Rectangle<float> plotArea() const;

    /** Message thread. Whether the view shown draws a series: the whole view keeps no dynamics or crest. */
    bool isSeriesDrawn (int seriesIndex) const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void trimHistory();
    juce::Rectangle<float> workingArea() const;
    void drawLegend (juce::Graphics& g);
    void drawTargetBand (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawTargetLine (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawRecentSeries (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawWholeMeasurement (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawSpanSwitch (juce::Graphics& g) const;
    void drawAxes (juce::Graphics& g, juce::Rectangle<float> plot) const;
    void drawRecentTimeAxis (juce::Graphics& g, juce::Rectangle<float> plot) const;
    bool isWholeViewShown() const noexcept { return showsWhole && programmeHistory != nullptr; }
    int legendItemAt (juce::Point<int> position) const noexcept;
    void updateCursor (juce::Point<int> position);

    std::deque<Sample> history;
    int nextSequence = 0;

    // The audio clock that paces the history: the rate it runs at, the sample count the last block
    // reached, and the number of the next 50 ms boundary (counted from the processor's start).
    double clockRate = 0.0;
    std::uint64_t clockEnd = 0;
    std::int64_t nextBoundary = 0;
    std::optional<DeliveryTarget> target;
    LoudnessScale loudness;
    const ProgrammeHistory* programmeHistory = nullptr;
    bool showsWhole = false;
    juce::uint32 lastWholeRepaintMs = 0;
    juce::Rectangle<int> spanSwitchArea; // laid out in resized()
    std::vector<bool> seriesVisible;
    std::vector<juce::Rectangle<int>> legendHitAreas; // laid out in resized()

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewGraphComponent)
};

} // namespace ostrel
