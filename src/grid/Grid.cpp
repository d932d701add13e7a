#include "grid/Grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel::grid
{
namespace
{
// Rounds halves away from zero; saturates instead of overflowing, NaN reads as 0.
int64_t roundToInt64 (double value)
{
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int64_t>::lowest());
    constexpr auto highest = static_cast<double> (std::numeric_limits<int64_t>::max());

    if (std::isnan (value))
        return 0;

    const auto rounded = std::round (value);

    if (rounded <= lowest)
        return std::numeric_limits<int64_t>::lowest();

    if (rounded >= highest)
        return std::numeric_limits<int64_t>::max();

    return static_cast<int64_t> (rounded);
}

int clampToInt (int64_t value)
{
    return static_cast<int> (std::clamp<int64_t> (value, std::numeric_limits<int>::lowest(), std::numeric_limits<int>::max()));
}

bool isPositiveFinite (double value)
{
    return std::isfinite (value) && value > 0.0;
}
} // namespace

Grid::Grid (const GridParams& gridParams)
    : params (gridParams)
{
    secondsPerBar = 60.0 / params.bpm * params.beatsPerBar;
    samplesPerBar = secondsPerBar * params.sampleRate;
    // Each factor on its own: a negative tempo times a negative metre would look valid.
    usable = isPositiveFinite (params.bpm) && params.beatsPerBar > 0 && isPositiveFinite (params.sampleRate) && isPositiveFinite (samplesPerBar) && std::isfinite (params.barOffset);

    if (! usable)
    {
        secondsPerBar = 0.0;
        samplesPerBar = 0.0;
    }

    samplesPerBarRounded = roundToInt64 (samplesPerBar);
    buildBarLUT();
}

void Grid::buildBarLUT()
{
    barLUT.clear();

    if (! usable || params.totalSamples <= 0)
        return;

    const auto total = static_cast<double> (params.totalSamples);
    const auto origin = -params.barOffset * samplesPerBar;
    barLUT.reserve (static_cast<size_t> (std::min (total / samplesPerBar + 2.0, static_cast<double> (maxBarIndex + 1))));

    // Compared as doubles before converting, so far-off bars never overflow the conversion.
    for (int64_t i = 0; i <= maxBarIndex; ++i)
    {
        const auto a = static_cast<double> (i) * samplesPerBar + origin;
        const auto start = std::floor (a);
        const auto end = std::ceil (a + samplesPerBar);

        if (end <= 0.0)
            continue; // wholly before sample 0

        if (start >= total)
            break; // wholly after the end: not part of the audio

        const auto s = static_cast<int64_t> (std::max (start, 0.0));
        const auto e = end >= total ? params.totalSamples : static_cast<int64_t> (end);
        barLUT.emplace_back (s, e);

        if (e >= params.totalSamples)
            break;
    }
}

double Grid::barsToSeconds (double bars) const
{
    return bars * secondsPerBar;
}

int64_t Grid::barsToSamples (double bars) const
{
    return roundToInt64 (bars * samplesPerBar);
}

double Grid::samplesToBars (int64_t samples) const
{
    return usable ? static_cast<double> (samples) / samplesPerBar : 0.0;
}

double Grid::barAtSample (int64_t sample) const
{
    return barLUT.empty() ? 1.0 : 1.0 + static_cast<double> (sample) / samplesPerBar;
}

std::vector<ScaledSection> Grid::scaleTemplateSections (const std::vector<std::pair<std::string, int>>& sections,
                                                        const GridParams& sectionParams,
                                                        const std::vector<std::optional<std::string>>& colours) const
{
    std::vector<ScaledSection> result;

    if (! usable || ! std::isfinite (sectionParams.barOffset))
        return result;

    // 64-bit bar counting: section lengths come from files and may sum past the int range.
    int64_t bar = 1;

    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& [label, bars] = sections[i];
        const auto endBar = bar + bars - 1;

        ScaledSection section;
        section.label = label;
        section.startBar = clampToInt (bar);
        section.endBar = clampToInt (endBar);
        section.bars = bars;
        section.startSample = std::max<int64_t> (0, barsToSamples (static_cast<double> (bar) + sectionParams.barOffset - 1.0));
        section.endSample = barsToSamples (static_cast<double> (endBar) + sectionParams.barOffset);

        if (section.endSample > sectionParams.totalSamples)
        {
            section.endSample = sectionParams.totalSamples;
            section.truncated = true;
        }

        if (i < colours.size())
            section.colour = colours[i];

        result.push_back (section);
        bar += bars;

        if (result.back().endSample >= sectionParams.totalSamples)
            break;
    }

    return result;
}

} // namespace ostrel::grid
