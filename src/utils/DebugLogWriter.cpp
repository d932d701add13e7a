#include "utils/DebugLogWriter.h"

#include "utils/DebugLog.h"

namespace ostrel
{

namespace
{
constexpr int writerIdleMs = 5;
} // namespace

DebugLogWriter::DebugLogWriter (DebugLog& owner)
    : juce::Thread ("DebugLogWriter")
    , log (owner)
{
}

void DebugLogWriter::run()
{
    log.log ("DebugLog", "Writer thread started");

    const auto drain = [this] {
        bool drainedAny = false;
        DebugLog::Entry entry;

        while (log.popEntry (entry))
        {
            log.writeLine (entry);
            drainedAny = true;
        }

        return drainedAny;
    };

    while (! threadShouldExit())
        if (! drain())
            wait (writerIdleMs);

    // What was queued before the stop (the destructor's breadcrumb above all) still reaches the file.
    drain();
    log.log ("DebugLog", "Writer thread exiting");
}

} // namespace ostrel
