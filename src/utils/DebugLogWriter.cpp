#include "utils/DebugLogWriter.h"

#include "utils/DebugLog.h"

namespace ostrel
{

DebugLogWriter::DebugLogWriter (DebugLog& owner)
    : juce::Thread ("KorvaneLog")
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

    while (! threadShouldExit())
    {
        if (drain())
        {
            // Every batch goes to disk as soon as it is written: the breadcrumbs just before a crash
            // are what the log is for. Then the writer lets the next batch gather, rather than waking
            // for each entry of a stream.
            log.flushFile();
            log.writerWake.wait (DebugLog::batchIntervalMs);
        }
        else
        {
            log.waitForEntries();
        }
    }

    // What was queued before the stop (the destructor's breadcrumb above all) still reaches the file.
    drain();
    log.flushFile();
    log.log ("DebugLog", "Writer thread exiting");
}

} // namespace ostrel
