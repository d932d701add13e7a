#include "services/CrashReportClaim.h"

#include "services/CrashDetector.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrel
{

std::unique_ptr<CrashReportClaim> CrashReportClaim::tryClaim (const juce::File& reportFolder)
{
    // flock, not fcntl: its locks belong to the open folder, so two windows of one process exclude
    // each other too.
    const auto fd = ::open (reportFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return nullptr;

    std::unique_ptr<CrashReportClaim> claim (new CrashReportClaim (fd));

    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
        return nullptr;

    // Another window may have finished with it before this one took the lock.
    if (CrashDetector::hasMarker (reportFolder))
        return nullptr;

    return claim;
}

CrashReportClaim::~CrashReportClaim()
{
    ::close (descriptor); // releases the lock
}

} // namespace ostrel
