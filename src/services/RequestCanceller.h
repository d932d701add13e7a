#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace ostrel
{

/**
    Lets one thread stop another's blocking HTTP request: the request waits on it between attempts,
    asks it from the framework's progress callback, and registers its stream with it so that
    cancel() also cancels the transfer in flight. Once cancelled it stays cancelled.
*/
class RequestCanceller
{
public:
    /** Any thread. */
    void cancel();

    /** Any thread, lock-free. */
    bool isCancelled() const noexcept { return cancelled.load (std::memory_order_acquire); }

    /** The requesting thread: sleeps up to the given time, less when cancelled. True when it slept
        the whole time. */
    bool wait (int milliseconds);

    /** The requesting thread: the stream cancel() should stop while it runs. False, and nothing
        registered, when already cancelled. */
    bool attach (juce::WebInputStream& stream);

    /** The requesting thread, before it destroys the attached stream. */
    void detach();

private:
    juce::CriticalSection lock; // guards stream
    juce::WebInputStream* stream = nullptr;
    std::atomic<bool> cancelled { false };
    juce::WaitableEvent wakeUp { true };
};

} // namespace ostrel
