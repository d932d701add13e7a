#pragma once

#include "core/OstrelState.h"
#include "readings/Readings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <vector>

namespace ostrel
{

/**
    The recent history of the overview's readings (src/readings: momentary and short-term
    loudness, true peak, dynamic range, crest factor) as filled line graphs on one time axis, each over its own fixed range.
    A legend above the plot switches each series on or off. Fed by the editor with every snapshot,
    it keeps one sample per 50 ms of audio, so its 900 samples span the 45 seconds its caption names
    at every block size and rate.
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

    /** Message thread. */
    OverviewGraphComponent();

    /** Message thread. Appends the snapshot's readouts once for every 50 ms boundary of audio time
        that its block reaches (counted from the snapshot's sample counts), keeping at most
        maxHistory samples. A snapshot without audio (no block) adds nothing; one without a reading
        moves the time on but adds nothing either. */
    void pushSnapshot (const UiSnapshot& snapshot);

    /** Message thread. Empties the history, back to "awaiting data". */
    void clearHistory();

    /** Any thread. The y of a value within range, clamped to the plot; NaN stays NaN. */
    static float mapValue (float value, juce::Range<float> range, float height, float bottom) noexcept;

    /** One series as drawn over a plot area: the line, broken into separate sub-paths wherever a
        value is NaN, and its fill, which closes only the last run down to the plot's bottom. */
    struct SeriesPaths
    {
        juce::Path line;
        juce::Path fill;
    };

    /** Any thread. Both paths are empty when no value of the series is drawable. */
    static SeriesPaths buildSeriesPaths (const std::deque<Sample>& samples, int seriesIndex, juce::Rectangle<float> plot);

    /** Message thread. */
    const std::deque<Sample>& getHistory() const noexcept { return history; }
    bool isSeriesVisible (int seriesIndex) const noexcept;
    /** Message thread. Where a legend item can be clicked; empty while there is no data (no legend). */
    juce::Rectangle<int> getLegendHitArea (int seriesIndex) const noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void trimHistory();
    juce::Rectangle<float> workingArea() const;
    juce::Rectangle<float> plotArea() const;
    void drawLegend (juce::Graphics& g);
    int legendItemAt (juce::Point<int> position) const noexcept;
    void updateCursor (juce::Point<int> position);

    std::deque<Sample> history;
    int nextSequence = 0;

    // The audio clock that paces the history: the rate it runs at, the sample count the last block
    // reached, and the number of the next 50 ms boundary (counted from the processor's start).
    double clockRate = 0.0;
    std::uint64_t clockEnd = 0;
    std::int64_t nextBoundary = 0;
    std::vector<bool> seriesVisible;
    std::vector<juce::Rectangle<int>> legendHitAreas; // laid out in resized()

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewGraphComponent)
};

} // namespace ostrel
