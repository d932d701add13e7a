#include "state/TempoTimeline.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{

namespace
{
constexpr double bpmTolerance = 0.001;
constexpr double jumpBackBeats = 0.5;
} // namespace

void TempoTimeline::noteSnapshot (double ppqPosition, double timeSeconds, double bpm, int timeSigNumerator, int timeSigDenominator)
{
    const TempoEvent event { ppqPosition, timeSeconds, bpm, timeSigNumerator, timeSigDenominator };
    const std::lock_guard<std::mutex> guard (mutex);

    if (events.empty())
    {
        events.push_back (event);
        return;
    }

    // The last entry of the sorted list, that is the one furthest along, not the newest.
    const auto& last = events.back();
    const auto due = std::abs (last.bpm - bpm) > bpmTolerance || last.timeSigNumerator != timeSigNumerator
                     || last.timeSigDenominator != timeSigDenominator || ppqPosition < last.ppqPosition - jumpBackBeats;

    if (! due)
        return;

    events.push_back (event);
    std::sort (events.begin(), events.end(), [] (const TempoEvent& a, const TempoEvent& b) { return a.ppqPosition < b.ppqPosition; });

    if (events.size() > maxEvents)
        events.erase (events.begin(), events.begin() + (std::ptrdiff_t) (events.size() - maxEvents));
}

std::vector<TempoEvent> TempoTimeline::getEvents() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return events;
}

} // namespace ostrel
