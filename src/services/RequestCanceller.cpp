/*
 * cancel() and attach() share the lock, so a stream is either registered before cancel() and
 * stopped by it, or refused afterwards.
 */
#include "services/RequestCanceller.h"

namespace ostrel
{

void RequestCanceller::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled.store (true, std::memory_order_release);
    wakeUp.signal();

    if (stream != nullptr)
        stream->cancel();
}

bool RequestCanceller::wait (int milliseconds)
{
    // The event is manual-reset, so once signalled every later wait ends at once.
    return ! wakeUp.wait (milliseconds) && ! isCancelled();
}

bool RequestCanceller::attach (juce::WebInputStream& streamToStop)
{
    const juce::ScopedLock sl (lock);

    if (isCancelled())
        return false;

    stream = &streamToStop;
    return true;
}

void RequestCanceller::detach()
{
    const juce::ScopedLock sl (lock);
    stream = nullptr;
}

} // namespace ostrel
