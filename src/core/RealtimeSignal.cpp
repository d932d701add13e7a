#include "core/RealtimeSignal.h"

#if JUCE_WINDOWS
#include <windows.h>
#elif ! (JUCE_MAC || JUCE_IOS)
#include <cerrno>
#include <ctime>
#endif

namespace ostrel
{

#if JUCE_MAC || JUCE_IOS

RealtimeSignal::RealtimeSignal()
    : semaphore (dispatch_semaphore_create (0))
{
}

RealtimeSignal::~RealtimeSignal()
{
    dispatch_release (semaphore);
}

void RealtimeSignal::signal() noexcept
{
    dispatch_semaphore_signal (semaphore);
}

bool RealtimeSignal::wait (double timeoutMs) noexcept
{
    return dispatch_semaphore_wait (semaphore, dispatch_time (DISPATCH_TIME_NOW, (int64_t) (juce::jmax (0.0, timeoutMs) * NSEC_PER_MSEC))) == 0;
}

void RealtimeSignal::wait() noexcept
{
    dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER);
}

#elif JUCE_WINDOWS

RealtimeSignal::RealtimeSignal()
    : semaphore (CreateSemaphoreW (nullptr, 0, LONG_MAX, nullptr))
{
}

RealtimeSignal::~RealtimeSignal()
{
    CloseHandle (semaphore);
}

void RealtimeSignal::signal() noexcept
{
    ReleaseSemaphore (semaphore, 1, nullptr);
}

bool RealtimeSignal::wait (double timeoutMs) noexcept
{
    return WaitForSingleObject (semaphore, (DWORD) std::ceil (juce::jmax (0.0, timeoutMs))) == WAIT_OBJECT_0;
}

void RealtimeSignal::wait() noexcept
{
    WaitForSingleObject (semaphore, INFINITE);
}

#else

RealtimeSignal::RealtimeSignal()
{
    sem_init (&semaphore, 0, 0);
}

RealtimeSignal::~RealtimeSignal()
{
    sem_destroy (&semaphore);
}

void RealtimeSignal::signal() noexcept
{
    sem_post (&semaphore);
}

bool RealtimeSignal::wait (double timeoutMs) noexcept
{
    // On the monotonic clock, so that a change of the wall clock neither shortens nor stretches the wait.
    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    const auto nanoseconds = (long long) deadline.tv_nsec + (long long) (juce::jmax (0.0, timeoutMs) * 1.0e6);
    deadline.tv_sec += (time_t) (nanoseconds / 1000000000LL);
    deadline.tv_nsec = (long) (nanoseconds % 1000000000LL);

    for (;;)
    {
        if (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline) == 0)
            return true;

        if (errno != EINTR)
            return false;
    }
}

void RealtimeSignal::wait() noexcept
{
    while (sem_wait (&semaphore) != 0 && errno == EINTR)
        continue;
}

#endif

} // namespace ostrel
