#pragma once

#include "core/RealtimeSignal.h"
#include "utils/DebugLogEntry.h"
#include "utils/DebugLogFile.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace ostrel
{

class DebugLogWriter;

/**
    Process-wide text log that any thread may write to, the audio thread included. An entry is
    put into a fixed ring without locking, allocating or touching the disk; the DebugLogWriter
    thread drains the ring into one file per process start. Mostly used for crash breadcrumbs:
    category "CRASH", message "site=... detail=...", recorded unformatted (record) so that the audio
    thread can leave them on every block.

    The writer sleeps while nothing is logged. The first entry after a quiet spell wakes it (the
    only time a producer makes a system call); while entries keep coming it writes them in batches,
    one every batchIntervalMs, and flushes each batch, so the last breadcrumbs before a crash are
    on disk within a few tens of milliseconds.

    What reaches the disk is bounded and private (DebugLogFile): the folder belongs to this user
    only, the file rotates at a fixed size and old runs are removed.
*/
class DebugLog
{
public:
    using Entry = DebugLogEntry;

    static constexpr std::uint64_t ringSize = 1024;

    /** How long the writer gathers a stream of entries before writing them out. */
    static constexpr int batchIntervalMs = 20;

    /** The log that lives in "KorvaneLogs" inside the temporary folder. Any thread. */
    static DebugLog& get();

    /** A log writing into the given folder, or into the fallback folder when the first is a link or
        not this user's; the process-wide one uses defaultFolder() and fallbackFolder(). */
    explicit DebugLog (juce::File logFolder, juce::File fallbackLogFolder = {},
                       juce::int64 rotationBytes = DebugLogFile::defaultRotationBytes);
    ~DebugLog();

    /** "KorvaneLogs" in the temporary folder. */
    static juce::File defaultFolder();

    /** "KorvaneLogs" in the user's own cache folder. */
    static juce::File fallbackFolder();

    /** Opens this run's file and starts the writer. Only the first call after construction or a
        shutdown has any effect. Message thread. */
    void initialise();

    /** This run's log file in the log folder: "Korvane_DebugLog_" + local time stamp + ".txt". Where the
        folder is refused, the same name is used in the fallback folder (getLogFile). */
    juce::File resolveLogFile() const;

    /** The file this run writes to (in the log folder or the fallback), or an empty juce::File when
        none could be opened safely. */
    juce::File getLogFile() const;

    /** Creates and starts a new writer, replacing any earlier one. */
    void startThread();

    /** Stops and destroys the writer: wakes it and waits until it has ended, never killing it. */
    void stopThread();

    /** Stops the writer, then flushes and closes the file; later entries are dropped until initialise
        opens the log again. */
    void shutdownSafe();

    /** Any thread, real-time safe: queues a copy of both texts, or drops it when the ring is full. */
    void log (const char* category, const char* message) noexcept;

    /** Any thread, real-time safe: formats into a 256-byte stack buffer, then queues a copy. For
        texts that may not outlive the call; a breadcrumb is cheaper through record. */
    void logf (const char* category, const char* format, ...) noexcept
#if defined(__GNUC__)
        __attribute__ ((format (printf, 3, 4)))
#endif
        ;

    /** Any thread, real-time safe and cheap: queues the category, the printf format and the
        arguments (integers, floating point, texts) as they are, for the writer to format; drops the
        entry when the ring is full. The category, the format and every text argument must live as
        long as the process: string literals. */
    template <typename... Args>
    void record (const char* category, const char* format, Args... args) noexcept
    {
        if (const auto index = claimSlot())
        {
            ring[*index % ringSize].entry.record (category, format, args...);
            publishSlot (*index);
        }
    }

    /** The writer thread (the single consumer). */
    bool popEntry (Entry& entry) noexcept;

    bool isInitialised() const noexcept
    {
        return initialised.load (std::memory_order_acquire);
    }

private:
    friend class DebugLogWriter;

    /** Any thread, lock-free: the index of a slot of this producer's, or none when the ring is full
        or the log not started. Several producers may claim at once. */
    std::optional<std::uint64_t> claimSlot() noexcept;

    /** The claiming producer, once the slot is filled in: hands it to the writer, waking it when it
        sleeps, or when the ring is half full. */
    void publishSlot (std::uint64_t index) noexcept;

    /** The writer thread: sleeps until a producer publishes an entry (or the writer is stopped). */
    void waitForEntries() noexcept;

    void writeLine (const Entry& entry);
    void flushFile();
    void stopWriter();

    struct Slot
    {
        Entry entry;
        std::atomic<bool> ready { false };
    };

    const juce::File folder, fallback;
    const juce::int64 rotationBytes;
    std::array<Slot, ringSize> ring;

    // Monotonic counts of claimed and drained slots (the slot is the count modulo the ring size);
    // they never wrap in practice, so a producer's compare-and-swap cannot succeed on a stale value.
    std::atomic<std::uint64_t> writeIndex { 0 };
    std::atomic<std::uint64_t> readIndex { 0 };
    std::atomic<bool> initialised { false };

    // Raised by the writer just before it sleeps; the producer that takes it down wakes it.
    std::atomic<bool> writerAsleep { false };
    RealtimeSignal writerWake;

    juce::CriticalSection streamLock;
    std::unique_ptr<DebugLogFile> file;

    // Held while the writer is created, stopped or destroyed; never by the writer itself.
    juce::CriticalSection writerLock;
    std::unique_ptr<DebugLogWriter> writer;

    JUCE_DECLARE_NON_COPYABLE (DebugLog)
};

} // namespace ostrel
