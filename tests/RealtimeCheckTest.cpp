#include <gtest/gtest.h>

#include "RealtimeCheck.h"

#include <juce_core/juce_core.h>

#include <mutex>

// The real-time tests are only as good as the counters behind them.
TEST (RealtimeCheck, CountsAllocationsAndLocksOfThisThreadOnly)
{
    std::mutex mutex;
    juce::CriticalSection section;
    const ostrel::test::RealtimeCheck check;

    auto* allocated = new int (3);
    delete allocated;
    std::vector<float> vector (16);
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    {
        const juce::ScopedLock lock (section);
    }

    EXPECT_EQ (check.allocations(), 2);
    EXPECT_EQ (check.locks(), 2);
}
