#include "report/LoudnessReport.h"

#include <cmath>

namespace ostrel
{

LoudnessReport::Step LoudnessReport::Step::of (double timeSeconds, const MeterReadouts& readouts, float stepTruePeakDb)
{
    return { timeSeconds, (float) readings::momentary.shown (readouts), (float) readings::shortTerm.shown (readouts),
             (float) readings::integrated.shown (readouts), readingOrNaN (stepTruePeakDb) };
}

void LoudnessReport::setSummary (const MeterReadouts& programme)
{
    integratedLufs = readings::integrated.shown (programme);
    loudnessRange = readings::loudnessRange.shown (programme);
    loudnessRangeLowLufs = readings::loudnessRangeLow.shown (programme);
    loudnessRangeHighLufs = readings::loudnessRangeHigh.shown (programme);
    maxMomentaryLufs = readings::maxMomentary.shown (programme);
    maxShortTermLufs = readings::maxShortTerm.shown (programme);
    maxTruePeakDb = readings::maxTruePeak.shown (programme);
    plr = readings::plr.shown (programme);
    clippingSeconds = readings::clippingSeconds.shown (programme);
}

juce::String LoudnessReport::formatFigure (const Reading& reading, double value)
{
    const auto text = reading.format (value);
    return text == "--" ? text : text + " " + reading.unit;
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
