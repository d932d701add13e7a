#include "report/LoudnessReport.h"

#include "core/OstrelState.h"

#include <cmath>

namespace ostrel
{

juce::String LoudnessReport::formatFigure (float value, Unit unit)
{
    const auto* unitName = unit == Unit::lufs ? " LUFS" : unit == Unit::lu ? " LU"
                                                                           : " dBTP";

    if (std::isnan (value))
        return "--";

    // The meters' floors stand for silence; a difference in LU has none.
    const auto silent = (unit == Unit::lufs && value <= silenceLufs) || (unit == Unit::dbtp && value <= levelFloorDb);

    if (silent || value == -std::numeric_limits<float>::infinity())
        return juce::String ("-inf") + unitName;

    if (value == std::numeric_limits<float>::infinity())
        return juce::String ("+inf") + unitName;

    // Rounded before printing, so that -0.04 reads 0.0 rather than -0.0.
    const auto tenths = std::round ((double) value * 10.0) / 10.0;
    return juce::String (tenths == 0.0 ? 0.0 : tenths, 1) + unitName;
}

juce::String LoudnessReport::formatTime (double seconds, bool withHours)
{
    const auto total = std::isfinite (seconds) && seconds > 0.0 ? (long long) std::llround (seconds) : 0LL;
    const auto hours = total / 3600;
    const auto minutes = (total / 60) % 60;
    const auto secs = total % 60;
    const auto twoDigits = [] (long long n) { return juce::String (n).paddedLeft ('0', 2); };

    if (withHours)
        return juce::String (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (secs);

    return twoDigits (total / 60) + ":" + twoDigits (secs);
}

double LoudnessReport::timelineSeconds() const noexcept
{
    auto seconds = std::isfinite (durationSeconds) ? juce::jmax (0.0, durationSeconds) : 0.0;

    if (! series.empty() && std::isfinite (series.back().timeSeconds))
        seconds = juce::jmax (seconds, series.back().timeSeconds);

    return seconds;
}

} // namespace ostrel
