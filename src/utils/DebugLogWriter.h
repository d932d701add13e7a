#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{

class DebugLog;

/** Drains a DebugLog into its file in batches, asleep while nothing is logged. */
class DebugLogWriter : public juce::Thread
{
public:
    explicit DebugLogWriter (DebugLog& owner);
    void run() override;

private:
    DebugLog& log;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugLogWriter)
};

} // namespace ostrel
