#include "utils/DebugLog.h"
#include "utils/DebugLogFile.h"
#include "utils/DebugLogWriter.h"

#include <cstdarg>
#include <cstdio>

namespace ostrel
{

DebugLog& DebugLog::get()
{
    static DebugLog instance { defaultFolder(), fallbackFolder() };
    return instance;
}

DebugLog::DebugLog (juce::File logFolder, juce::File fallbackLogFolder, juce::int64 rotationLimit)
    : folder (std::move (logFolder))
    , fallback (std::move (fallbackLogFolder))
    , rotationBytes (rotationLimit)
{
}

DebugLog::~DebugLog()
{
    // Stopped while the writer is still whole: a juce::Thread stopped from its base destructor would
    // run on a half-destroyed object.
    shutdownSafe();
}

juce::File DebugLog::defaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("KorvaneLogs");
}

juce::File DebugLog::fallbackFolder()
{
#if JUCE_MAC
    const auto caches = juce::File ("~/Library/Caches");
#else
    const auto caches = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
#endif
    return caches.getChildFile ("KorvaneLogs");
}

juce::File DebugLog::resolveLogFile() const
{
    return folder.getChildFile (juce::String (DebugLogFile::namePrefix) + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S") + ".txt");
}

void DebugLog::initialise()
{
    if (initialised.exchange (true))
        return;

    {
        const juce::ScopedLock sl (streamLock);
        file = DebugLogFile::open (folder, fallback, resolveLogFile().getFileName(), rotationBytes);
    }

    startThread();
    log ("DebugLog", "Initialised");
}

void DebugLog::startThread()
{
    const juce::ScopedLock sl (writerLock);
    stopWriter();
    writer = std::make_unique<DebugLogWriter> (*this);
    writer->startThread();
}

void DebugLog::stopThread()
{
    // Processors destroyed on two threads at once both stop the process-wide log: the second
    // waits here until the first has finished with the writer.
    const juce::ScopedLock sl (writerLock);
    stopWriter();
}

void DebugLog::stopWriter()
{
    if (writer == nullptr)
        return;

    // Woken at once, the writer ends within one bounded drain. It is waited for however long that
    // takes: a thread killed by force dies wherever it was (the stream lock held, or inside a wait
    // on an object about to be freed), and on a loaded machine 200 ms can pass before it even runs.
    writer->signalThreadShouldExit();
    writerWake.signal();
    (void) writer->waitForThreadToExit (-1);
    writer.reset();
}

void DebugLog::shutdownSafe()
{
    stopThread();

    const juce::ScopedLock sl (streamLock);
    file.reset();
    initialised.store (false, std::memory_order_release);
}

juce::File DebugLog::getLogFile() const
{
    const juce::ScopedLock sl (streamLock);
    return file != nullptr ? file->getFile() : juce::File();
}

void DebugLog::log (const char* category, const char* message) noexcept
{
    if (const auto index = claimSlot())
    {
        ring[*index % ringSize].entry.copyText (category, message);
        publishSlot (*index);
    }
}

void DebugLog::logf (const char* category, const char* format, ...) noexcept
{
    char buffer[Entry::messageSize];
    va_list args;
    va_start (args, format);
    std::vsnprintf (buffer, sizeof (buffer), format != nullptr ? format : "", args);
    va_end (args);
    log (category, buffer);
}

std::optional<std::uint64_t> DebugLog::claimSlot() noexcept
{
    if (! initialised.load (std::memory_order_acquire))
        return std::nullopt;

    auto w = writeIndex.load (std::memory_order_relaxed);

    // Sequentially consistent, as is the writer's look at the index after raising writerAsleep: either
    // the writer sees this claim and does not sleep, or publishSlot sees the flag raised.
    do
    {
        if (w + 1 - readIndex.load (std::memory_order_acquire) >= ringSize)
            return std::nullopt; // full: the newest entry is dropped
    } while (! writeIndex.compare_exchange_weak (w, w + 1, std::memory_order_seq_cst, std::memory_order_relaxed));

    return w;
}

void DebugLog::publishSlot (std::uint64_t index) noexcept
{
    ring[index % ringSize].ready.store (true, std::memory_order_release);

    // Only the first entry after a quiet spell pays for a wake-up. A stream of them is gathered by the
    // writer's own timed waits, unless it comes fast enough to half fill the ring meanwhile.
    const auto wakeAsleepWriter = writerAsleep.load (std::memory_order_seq_cst) && writerAsleep.exchange (false, std::memory_order_seq_cst);

    if (wakeAsleepWriter || index - readIndex.load (std::memory_order_relaxed) == ringSize / 2)
        writerWake.signal();
}

void DebugLog::waitForEntries() noexcept
{
    writerAsleep.store (true, std::memory_order_seq_cst);

    // An entry claimed before the flag went up is not signalled for: one still being filled in is
    // looked for again after a short wait.
    if (writeIndex.load (std::memory_order_seq_cst) != readIndex.load (std::memory_order_relaxed))
    {
        writerAsleep.store (false, std::memory_order_relaxed);
        writerWake.wait (batchIntervalMs);
        return;
    }

    writerWake.wait();
    writerAsleep.store (false, std::memory_order_relaxed);
}

bool DebugLog::popEntry (Entry& entry) noexcept
{
    const auto r = readIndex.load (std::memory_order_relaxed);

    if (r == writeIndex.load (std::memory_order_acquire))
        return false;

    // A producer may have claimed the slot and not yet filled it; the next pass picks it up.
    auto& slot = ring[r % ringSize];

    if (! slot.ready.load (std::memory_order_acquire))
        return false;

    entry = slot.entry;
    slot.ready.store (false, std::memory_order_relaxed);
    readIndex.store (r + 1, std::memory_order_release);
    return true;
}

void DebugLog::writeLine (const Entry& entry)
{
    // Bytes go out as they came in: no re-encoding of what the caller logged.
    char line[Entry::lineCapacity];
    const auto length = entry.formatLine (line);

    const juce::ScopedLock sl (streamLock);

    if (file != nullptr)
        file->write (line, length);
}

void DebugLog::flushFile()
{
    const juce::ScopedLock sl (streamLock);

    if (file != nullptr)
        file->flush();
}

} // namespace ostrel
