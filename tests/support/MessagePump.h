#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// The framework's own message pump (Linux): delivers what callAsync posted, without a dispatch loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ostrel::test
{

/** Message thread. Delivers posted messages until the condition holds or the time is up; returns
    the condition. */
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    return true;
}

/** Message thread. Delivers posted messages for the given time. */
inline void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}

} // namespace ostrel::test
