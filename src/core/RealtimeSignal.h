#pragma once

#include <juce_core/juce_core.h>

#if JUCE_MAC || JUCE_IOS
#include <dispatch/dispatch.h>
#elif ! JUCE_WINDOWS
#include <semaphore.h>
#endif

namespace ostrel
{

/**
    A wake-up that one thread waits on and any thread may give, the audio thread included: signal()
    never locks, allocates or waits (it posts a semaphore, which makes a system call only when a
    thread is asleep on it). A signal given while nobody waits is kept for the next wait, so none is
    lost; a waiter may therefore wake once more than needed and must check its condition again.
*/
class RealtimeSignal
{
public:
    RealtimeSignal();
    ~RealtimeSignal();

    /** Any thread; lock-free. */
    void signal() noexcept;

    /** The waiting thread. Returns true when signalled, false when timeoutMs passed first. */
    bool wait (double timeoutMs) noexcept;

    /** The waiting thread. Returns once signalled, however long that takes. */
    void wait() noexcept;

private:
#if JUCE_MAC || JUCE_IOS
    dispatch_semaphore_t semaphore;
#elif JUCE_WINDOWS
    void* semaphore;
#else
    sem_t semaphore;
#endif

    JUCE_DECLARE_NON_COPYABLE (RealtimeSignal)
};

} // namespace ostrel
