#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ostrel
{

/**
    A crash report held by one window while it sends it: an exclusive lock on the report folder,
    which every other window, in this process or another, fails to take. It goes with its holder,
    or with the holder's process should that die, so a report is never sent twice at once and
    never stays locked.
*/
class CrashReportClaim
{
public:
    /** Message thread. The claim, or null when another window holds the report, it already has
        a ".sent" or ".skip" marker, or its folder is gone. */
    static std::unique_ptr<CrashReportClaim> tryClaim (const juce::File& reportFolder);

    ~CrashReportClaim();

private:
    explicit CrashReportClaim (int folderDescriptor)
        : descriptor (folderDescriptor)
    {
    }

    const int descriptor;

    JUCE_DECLARE_NON_COPYABLE (CrashReportClaim)
};

} // namespace ostrel
