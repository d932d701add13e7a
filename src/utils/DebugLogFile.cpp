#include "utils/DebugLogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel
{

namespace
{
// "YYYYMMDD_HHMMSS" after the prefix names the run.
constexpr int stampLength = 15;

juce::String runStampOf (const juce::File& logFile)
{
    return logFile.getFileName().substring ((int) std::strlen (DebugLogFile::namePrefix)).substring (0, stampLength);
}
} // namespace

std::unique_ptr<DebugLogFile> DebugLogFile::open (const juce::File& folder, const juce::File& fallbackFolder,
                                                  const juce::String& fileName, juce::int64 rotationBytes)
{
    for (const auto& candidate : { folder, fallbackFolder })
    {
        if (candidate == juce::File() || ! makePrivateFolder (candidate))
            continue;

        const auto logFile = candidate.getChildFile (fileName);
        removeOlderRuns (candidate, logFile);
        const auto fd = openForAppending (logFile);

        if (fd < 0)
            return nullptr;

        return std::unique_ptr<DebugLogFile> (new DebugLogFile (logFile, fd, rotationBytes));
    }

    return nullptr;
}

bool DebugLogFile::makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (! folder.getParentDirectory().isDirectory())
        (void) folder.getParentDirectory().createDirectory();

    (void) ::mkdir (path.toRawUTF8(), 0700);

    // Checked and narrowed through one descriptor, so the folder cannot be swapped in between.
    const auto dir = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (dir < 0)
        return false; // missing, not a folder, or a link

    struct stat info
    {
    };
    auto isPrivate = ::fstat (dir, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid();

    if (isPrivate && (info.st_mode & 0077) != 0)
        isPrivate = ::fchmod (dir, 0700) == 0;

    ::close (dir);
    return isPrivate;
}

juce::File DebugLogFile::previousFileOf (const juce::File& logFile)
{
    return logFile.getSiblingFile (logFile.getFileNameWithoutExtension() + ".previous.txt");
}

int DebugLogFile::openForAppending (const juce::File& logFile)
{
    const auto fd = ::open (logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return -1;

    // A hard link would let the log write into a file that also lives somewhere else.
    struct stat info
    {
    };

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1)
    {
        ::close (fd);
        return -1;
    }

    return fd;
}

void DebugLogFile::removeOlderRuns (const juce::File& folder, const juce::File& current)
{
    const auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String (namePrefix) + "*.txt");

    std::set<juce::String> stamps { runStampOf (current) };

    for (const auto& f : files)
        stamps.insert (runStampOf (f));

    // The stamp is year-first and zero-padded, so the newest runs sort last.
    std::set<juce::String> kept;

    for (auto stamp = stamps.rbegin(); stamp != stamps.rend() && (int) kept.size() < runsKept; ++stamp)
        kept.insert (*stamp);

    for (const auto& f : files)
        if (f != current && kept.count (runStampOf (f)) == 0)
            (void) f.deleteFile();
}

DebugLogFile::DebugLogFile (juce::File logFile, int descriptor, juce::int64 rotationLimit)
    : file (std::move (logFile))
    , rotationBytes (rotationLimit)
    , fd (descriptor)
{
    struct stat info
    {
    };

    if (::fstat (fd, &info) == 0)
        bytesInFile = (juce::int64) info.st_size;
}

DebugLogFile::~DebugLogFile()
{
    flush();

    if (fd >= 0)
        ::close (fd);
}

void DebugLogFile::write (const char* data, size_t size)
{
    if (fd < 0 || size == 0)
        return;

    const auto pending = bytesInFile + (juce::int64) buffered;

    if (pending > 0 && pending + (juce::int64) size > rotationBytes)
        rotate();

    if (buffered + size > buffer.size())
        flush();

    size = std::min (size, buffer.size());
    std::memcpy (buffer.data() + buffered, data, size);
    buffered += size;
}

void DebugLogFile::flush()
{
    size_t done = 0;

    while (fd >= 0 && done < buffered)
    {
        const auto written = ::write (fd, buffer.data() + done, buffered - done);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            break; // a full disk loses these lines, not the process

        done += (size_t) written;
        bytesInFile += (juce::int64) written;
    }

    buffered = 0;
}

void DebugLogFile::rotate()
{
    flush();

    if (fd >= 0)
        ::close (fd);

    (void) std::rename (file.getFullPathName().toRawUTF8(), previousFileOf (file).getFullPathName().toRawUTF8());

    fd = openForAppending (file);
    bytesInFile = 0;
}

} // namespace ostrel
