#pragma once

#include "grid/GridParams.h"
#include "grid/ScaledSection.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::grid
{

/** Converts between bars, seconds and samples for one tempo and metre, with a precomputed
    table of every bar's sample range over [0, totalSamples).

    Parameters whose bar length is not a positive finite number of samples (zero, negative or
    NaN tempo, metre or sample rate), or whose offset is not finite, give an empty table, no
    sections and zero conversions.

    Immutable after construction, so any thread may read it.
*/
class Grid
{
public:
    using BarRange = std::pair<int64_t, int64_t>;

    /** Any thread. Builds the bar table at once. */
    explicit Grid (const GridParams& params);

    /** Any thread. One (start, end) sample pair per bar overlapping [0, totalSamples). */
    const std::vector<BarRange>& getBarLUT() const { return barLUT; }

    /** Any thread. */
    const GridParams& getParams() const { return params; }

    /** Any thread. 60 / bpm × beatsPerBar. */
    double getSecondsPerBar() const { return secondsPerBar; }

    /** Any thread. getSecondsPerBar() × sampleRate. */
    double getSamplesPerBar() const { return samplesPerBar; }

    /** Any thread. getSamplesPerBar() rounded to the nearest sample. */
    int64_t getSamplesPerBarRounded() const { return samplesPerBarRounded; }

    /** Any thread. */
    double barsToSeconds (double bars) const;

    /** Any thread. Rounded to the nearest sample, halves away from zero, saturating at the int64 range. */
    int64_t barsToSamples (double bars) const;

    /** Any thread. */
    double samplesToBars (int64_t samples) const;

    /** Any thread. Fractional bar position counted from 1 (offset not applied); 1 while the table is empty. */
    double barAtSample (int64_t sample) const;

    /** Any thread. Lays (label, bars) pairs out one after another from bar 1, shifted by
        sectionParams.barOffset bars, stopping after the first section that reaches
        sectionParams.totalSamples. Section i takes colours[i] when there is one.
    */
    std::vector<ScaledSection> scaleTemplateSections (const std::vector<std::pair<std::string, int>>& sections,
                                                      const GridParams& sectionParams,
                                                      const std::vector<std::optional<std::string>>& colours) const;

private:
    void buildBarLUT();

    // The table stops here whatever the parameters, so a tiny bar length cannot run away.
    static constexpr int64_t maxBarIndex = 10'000'000;

    GridParams params;
    double secondsPerBar = 0.0;
    double samplesPerBar = 0.0;
    int64_t samplesPerBarRounded = 0;
    bool usable = false;
    std::vector<BarRange> barLUT;
};

} // namespace ostrel::grid
