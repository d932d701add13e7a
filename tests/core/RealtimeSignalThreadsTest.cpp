#include <gtest/gtest.h>

#include "RealtimeCheck.h"
#include "core/RealtimeSignal.h"

#include <atomic>
#include <chrono>
#include <thread>

using ostrel::RealtimeSignal;

TEST (RealtimeSignal, KeepsASignalGivenBeforeTheWait)
{
    RealtimeSignal signal;
    EXPECT_FALSE (signal.wait (0));

    signal.signal();
    signal.signal();
    EXPECT_TRUE (signal.wait (0));
    EXPECT_TRUE (signal.wait (0));
    EXPECT_FALSE (signal.wait (5));
}

TEST (RealtimeSignal, WakesAWaiterWithoutLockingOrAllocatingOnTheSignallingThread)
{
    RealtimeSignal signal;
    std::atomic<bool> woken { false };
    std::thread waiter ([&] { woken = signal.wait (20000); });

    int allocations = 0, locks = 0;
    {
        const ostrel::test::RealtimeCheck check;
        signal.signal();
        allocations = check.allocations();
        locks = check.locks();
    }

    waiter.join();
    EXPECT_TRUE (woken.load());
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}

TEST (RealtimeSignal, AnUntimedWaitReturnsOnlyOnceSignalled)
{
    RealtimeSignal signal;
    signal.signal();
    signal.wait(); // kept from before the wait: returns at once

    std::atomic<bool> woken { false };
    std::thread waiter ([&] {
        signal.wait();
        woken = true;
    });

    // Not before the signal, however long that takes.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (woken.load());

    signal.signal();
    waiter.join();
    EXPECT_TRUE (woken.load());
}
