#include "utils/DebugLogWriter.h"

#include "utils/DebugLog.h"

namespace ostrel
{

namespace
{
constexpr int writerIdleMs = 5;
constexpr juce::uint32 flushIntervalMs = 1000;
} // namespace

DebugLogWriter::DebugLogWriter (DebugLog& owner)
    : juce::Thread ("DebugLogWriter")
    , log (owner)
{
}

void DebugLogWriter::run()
{
    log.log ("DebugLog", "Writer thread started");

    // At most a ring's worth per pass, so that producers that never pause cannot keep the writer
    // from seeing that it should stop.
    const auto drain = [this] {
        bool drainedAny = false;
        DebugLog::Entry entry;

        for (auto n = DebugLog::ringSize; n > 0 && log.popEntry (entry); --n)
        {
            log.writeLine (entry);
            drainedAny = true;
        }

        return drainedAny;
    };

    auto lastFlush = juce::Time::getMillisecondCounter();

    while (! threadShouldExit())
    {
        const auto drainedAny = drain();
        const auto now = juce::Time::getMillisecondCounter();

        // Whenever the ring runs dry, and at least once a second under a steady stream, the lines
        // go to disk: the breadcrumbs just before a crash are what the log is for.
        if (! drainedAny || now - lastFlush >= flushIntervalMs)
        {
            log.flushFile();
            lastFlush = now;
        }

        if (! drainedAny)
            wait (writerIdleMs);
    }

    // What was queued before the stop (the destructor's breadcrumb above all) still reaches the file.
    drain();
    log.flushFile();
    log.log ("DebugLog", "Writer thread exiting");
}

} // namespace ostrel
