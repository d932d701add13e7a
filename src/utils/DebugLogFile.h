#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace ostrel
{

/**
    The debug log's open file. It keeps what reaches the disk bounded and out of other users' reach:

    - the folder must be a real folder (not a link) owned by this user, and is made private (0700);
      a folder that is a link or belongs to someone else is refused;
    - the file is never opened through a link, and must be a regular file of this user's with no
      other name;
    - at a fixed size the file is rotated: it becomes the run's ".previous.txt" file (replacing an
      older one) and a fresh file is started, so one run never holds more than two files;
    - logs of earlier runs beyond the newest few are removed when a run starts.

    Lines are buffered and reach the disk on flush(), when the buffer fills, at rotation and on
    destruction. Only the DebugLogWriter thread (and start and shutdown) use it, under the log's
    stream lock.
*/
class DebugLogFile
{
public:
    static constexpr juce::int64 defaultRotationBytes = 8 * 1024 * 1024;
    static constexpr int runsKept = 20;
    static constexpr const char* namePrefix = "Korvane_DebugLog_";

    /** Opens the file for appending in the first of the two folders that can be made private;
        null when neither can, or when the file cannot be opened safely. Removes the logs of older
        runs from that folder beyond the newest runsKept. */
    static std::unique_ptr<DebugLogFile> open (const juce::File& folder, const juce::File& fallbackFolder,
                                               const juce::String& fileName, juce::int64 rotationBytes);

    /** Creates the folder (0700) if it is missing; true if it is a private folder of this user's
        afterwards. A folder of this user's with wider permissions is narrowed to 0700. */
    static bool makePrivateFolder (const juce::File& folder);

    /** The file a rotated log is kept in: "<name>.previous.txt". */
    static juce::File previousFileOf (const juce::File& logFile);

    /** Flushes and closes. */
    ~DebugLogFile();

    /** Queues bytes; a line is never split across a rotation. */
    void write (const char* data, size_t size);

    /** Hands what is buffered to the operating system. */
    void flush();

    const juce::File& getFile() const noexcept { return file; }

private:
    DebugLogFile (juce::File logFile, int descriptor, juce::int64 rotationBytes);

    static int openForAppending (const juce::File& logFile);
    static void removeOlderRuns (const juce::File& folder, const juce::File& current);
    void rotate();

    const juce::File file;
    const juce::int64 rotationBytes;
    int fd = -1;
    juce::int64 bytesInFile = 0;
    std::array<char, 32768> buffer {};
    size_t buffered = 0;

    JUCE_DECLARE_NON_COPYABLE (DebugLogFile)
};

} // namespace ostrel
