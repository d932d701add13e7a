#pragma once

#include "utils/DebugLog.h"

#include <string>

namespace ostrel::test
{

/** The process-wide log, started, with its writer stopped and its ring drained so the test reads what
    arrives. It is left shut down, as a processor's destruction leaves it. */
struct CapturedLog
{
    CapturedLog()
    {
        DebugLog::get().initialise();
        DebugLog::get().stopThread();
        drain();
    }

    ~CapturedLog() { DebugLog::get().shutdownSafe(); }

    /** Every queued message of the given category, removing all entries from the ring. */
    juce::StringArray drain (const char* category = "")
    {
        juce::StringArray messages;
        DebugLog::Entry entry;

        char message[DebugLog::Entry::messageSize];

        while (DebugLog::get().popEntry (entry))
            if (std::string (entry.getCategory()) == category)
                messages.add (juce::String (message, entry.formatMessage (message)));

        return messages;
    }
};

} // namespace ostrel::test
