#pragma once

#include <juce_events/juce_events.h>

namespace ostrel
{

/** Runs a view's refresh timer only while the view is active; asking for the state it is already in
    changes nothing, so the timer's phase is kept. */
inline void setRefreshActive (juce::Timer& timer, bool& active, bool shouldBeActive, int refreshRateHz)
{
    if (shouldBeActive == active)
        return;

    active = shouldBeActive;

    if (active)
        timer.startTimerHz (refreshRateHz);
    else
        timer.stopTimer();
}

} // namespace ostrel
