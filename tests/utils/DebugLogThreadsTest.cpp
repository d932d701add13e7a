#include <gtest/gtest.h>

#include "RealtimeCheck.h"
#include "TestSupport.h"
#include "support/ProcessThreads.h"
#include "utils/DebugLog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using ostrel::DebugLog;

namespace
{
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

juce::Array<juce::File> logFilesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "Korvane_DebugLog_*.txt");
}

std::string lineOf (const DebugLog::Entry& entry)
{
    char line[DebugLog::Entry::lineCapacity];
    return { line, entry.formatLine (line) };
}

/** Polls until the condition holds or ten seconds pass; whether it held. */
template <typename Condition>
bool eventually (Condition&& condition)
{
    for (int waited = 0; waited < 10000; waited += 5)
    {
        if (condition())
            return true;

        juce::Thread::sleep (5);
    }

    return condition();
}

/** A started log whose writer has been stopped and whose ring has been drained, so tests own the ring. */
struct QuietLog
{
    ostrel::test::TempFolder temp;
    DebugLog log { temp.get() };

    QuietLog()
    {
        log.initialise();
        log.stopThread();

        DebugLog::Entry entry;
        while (log.popEntry (entry))
        {
        }
    }

    ~QuietLog() { log.shutdownSafe(); }
};
} // namespace

TEST (DebugLog, QueuesCopiedFormattedAndRecordedEntriesInTheirOrder)
{
    QuietLog quiet;
    const std::string longCategory (40, 'c'), longMessage (300, 'm');

    {
        // Texts that die right after the call are copied.
        const std::string category = "Preferences", path = "/home/someone/prefs.xml";
        quiet.log.log (longCategory.c_str(), longMessage.c_str());
        quiet.log.logf (category.c_str(), "moved aside to %s (%d)", path.c_str(), 3);
    }

    quiet.log.record ("CRASH", "site=%s detail=%s", "P_PROCESS_BLOCK_TOP", "processBlock start");
    quiet.log.record ("ProcessBlock", "block=%zu channels=%d samples=%d nonRealtime=%d", (size_t) 4096, 2, 512, 0);

    const std::string expected[] = {
        "[" + std::string (31, 'c') + "] " + std::string (255, 'm') + "\n",
        "[Preferences] moved aside to /home/someone/prefs.xml (3)\n",
        "[CRASH] site=P_PROCESS_BLOCK_TOP detail=processBlock start\n",
        "[ProcessBlock] block=4096 channels=2 samples=512 nonRealtime=0\n",
    };

    DebugLog::Entry entry;

    for (const auto& line : expected)
    {
        ASSERT_TRUE (quiet.log.popEntry (entry));
        EXPECT_EQ (lineOf (entry), line);
    }

    EXPECT_FALSE (quiet.log.popEntry (entry));
}

TEST (DebugLog, AcceptsAtMost1023WaitingEntries)
{
    QuietLog quiet;

    for (int i = 0; i < 1024; ++i)
        quiet.log.record ("Test", "entry %d", i);

    DebugLog::Entry entry;
    int drained = 0;
    std::string lastLine;

    while (quiet.log.popEntry (entry))
    {
        ++drained;
        lastLine = lineOf (entry);
    }

    EXPECT_EQ (drained, 1023);
    EXPECT_EQ (lastLine, "[Test] entry 1022\n");

    quiet.log.log ("Test", "after draining");
    ASSERT_TRUE (quiet.log.popEntry (entry));
    EXPECT_EQ (lineOf (entry), "[Test] after draining\n");
}

TEST (DebugLog, WritesOneFilePerStartWithBracketedLines)
{
    ostrel::test::TempFolder temp;
    const auto folder = temp.file ("not/yet/there");

    {
        DebugLog log (folder);
        log.log ("Early", "dropped before initialise");
        log.initialise();
        log.initialise();
        log.record ("CRASH", "site=%s detail=%s", "P_PREPARE_START", "prepareToPlay");
        log.logf ("Processor", "prepareToPlay sr=%.2f bs=%d", 48000.0, 512);
        juce::Thread::sleep (50);
        log.shutdownSafe();
        log.log ("Late", "accepted but never written");
    }

    const auto files = logFilesIn (folder);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(), std::regex (R"(Korvane_DebugLog_\d{8}_\d{6}\.txt)")));

    const auto lines = linesOf (files[0]);
    EXPECT_TRUE (lines.contains ("[DebugLog] Writer thread started"));
    EXPECT_TRUE (lines.contains ("[CRASH] site=P_PREPARE_START detail=prepareToPlay"));
    EXPECT_TRUE (lines.contains ("[Processor] prepareToPlay sr=48000.00 bs=512"));

    // One writer, one file: a second initialise writes nothing more.
    int initialisedLines = 0;
    for (const auto& line : lines)
        initialisedLines += line == "[DebugLog] Initialised" ? 1 : 0;
    EXPECT_EQ (initialisedLines, 1);

    const auto text = lines.joinIntoString ("\n");
    EXPECT_FALSE (text.contains ("dropped before initialise"));
    EXPECT_FALSE (text.contains ("Writer thread exiting"));
    EXPECT_FALSE (text.contains ("never written"));
}

TEST (DebugLog, ConcurrentProducersOnlyEverWriteWholeLines)
{
    ostrel::test::TempFolder temp;
    constexpr int numThreads = 4, perThread = 3000;

    {
        DebugLog log (temp.get());
        log.initialise();

        std::vector<std::thread> producers;

        // Half of them record, half format on the spot: the lines must not tell them apart. Paced a
        // little, so that no thread fills the ring on its own for long.
        for (int t = 0; t < numThreads; ++t)
            producers.emplace_back ([&log, t] {
                for (int i = 0; i < perThread; ++i)
                {
                    if (t % 2 == 0)
                        log.record ("T", "thread=%d entry=%d payload=%s", t, i, "0123456789abcdefghijklmnopqrstuvwxyz");
                    else
                        log.logf ("T", "thread=%d entry=%d payload=%s", t, i, "0123456789abcdefghijklmnopqrstuvwxyz");

                    if (i % 50 == 49)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });

        for (auto& producer : producers)
            producer.join();

        juce::Thread::sleep (100);
        log.shutdownSafe();
    }

    const auto files = logFilesIn (temp.get());
    ASSERT_EQ (files.size(), 1);

    const std::regex whole (R"(\[T\] thread=(\d) entry=(\d+) payload=0123456789abcdefghijklmnopqrstuvwxyz)");
    std::vector<int> lastEntry (numThreads, -1);
    int producedLines = 0;

    for (const auto& line : linesOf (files[0]))
    {
        if (line.startsWith ("[DebugLog]"))
            continue;

        std::smatch match;
        const auto text = line.toStdString();
        ASSERT_TRUE (std::regex_match (text, match, whole)) << text;

        // Entries of one thread keep their order, whatever was dropped in between.
        const auto thread = std::stoi (match[1]), entry = std::stoi (match[2]);
        EXPECT_GT (entry, lastEntry[(size_t) thread]);
        lastEntry[(size_t) thread] = entry;
        ++producedLines;
    }

    EXPECT_GT (producedLines, 0);
    EXPECT_LE (producedLines, numThreads * perThread);

    for (int t = 0; t < numThreads; ++t)
        EXPECT_GE (lastEntry[(size_t) t], 0) << "nothing written of thread " << t;
}

TEST (DebugLog, StopsItsWriterWhileProducersNeverPause)
{
    // Producers that never let the ring run dry, as an offline render does: the writer still sees
    // that it should stop, finishes its last lines and ends by itself, however slowly it runs.
    ostrel::test::TempFolder temp;
    std::atomic<bool> producing { true };
    std::vector<std::thread> producers;

    {
        DebugLog log (temp.get());
        log.initialise();

        for (int t = 0; t < 2; ++t)
            producers.emplace_back ([&log, &producing, t] {
                for (int i = 0; producing.load (std::memory_order_relaxed); ++i)
                    log.record ("CRASH", "site=%s detail=%d/%d", "P_PROCESS_BLOCK_TOP", t, i);
            });

        juce::Thread::sleep (200);
        log.shutdownSafe();

        // Stopped: later entries are dropped and nothing more is written.
        const auto size = logFilesIn (temp.get())[0].getSize();
        juce::Thread::sleep (50);
        EXPECT_EQ (logFilesIn (temp.get())[0].getSize(), size);

        producing = false;
        for (auto& producer : producers)
            producer.join();
    }

    const auto files = logFilesIn (temp.get());
    ASSERT_EQ (files.size(), 1);
    const auto text = files[0].loadFileAsString();
    EXPECT_TRUE (text.endsWith ("\n"));

    for (const auto& line : linesOf (files[0]))
        EXPECT_TRUE (line.startsWith ("[DebugLog] ") || line.startsWith ("[CRASH] site=P_PROCESS_BLOCK_TOP detail=")) << line;
}

TEST (DebugLog, ShutDownFromTwoThreadsAtOnceStopsTheWriterOnce)
{
    // Two plug-in instances (or two files in a batch analysis) destroyed at the same moment both
    // shut the process-wide log down.
    for (int round = 0; round < 20; ++round)
    {
        ostrel::test::TempFolder temp;
        DebugLog log (temp.get());
        log.initialise();
        log.log ("Processor", "before the shutdown");

        std::atomic<int> ready { 0 };
        const auto shutDown = [&] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            log.shutdownSafe();
        };

        std::thread first (shutDown), second (shutDown);
        first.join();
        second.join();

        const auto files = logFilesIn (temp.get());
        ASSERT_EQ (files.size(), 1);
        EXPECT_TRUE (linesOf (files[0]).contains ("[Processor] before the shutdown"));
    }
}

TEST (DebugLog, OpensAgainAfterAShutdown)
{
    // The last plug-in instance closes the log; one made afterwards opens it again.
    ostrel::test::TempFolder temp;
    DebugLog log (temp.get());
    log.initialise();
    log.log ("Instance", "first");
    log.shutdownSafe();
    log.log ("Instance", "between");
    log.initialise();
    log.log ("Instance", "second");
    log.shutdownSafe();

    juce::StringArray lines;
    for (const auto& file : logFilesIn (temp.get()))
        lines.addArray (linesOf (file));

    EXPECT_TRUE (lines.contains ("[Instance] first"));
    EXPECT_FALSE (lines.contains ("[Instance] between"));
    EXPECT_TRUE (lines.contains ("[Instance] second"));
}

TEST (DebugLog, TwoStartsInDifferentSecondsMakeTwoFilesThatSortByTime)
{
    ostrel::test::TempFolder temp;

    for (int run = 0; run < 2; ++run)
    {
        DebugLog log (temp.get());
        log.initialise();
        log.logf ("Run", "%d", run);
        log.shutdownSafe();

        if (run == 0)
            juce::Thread::sleep (1100);
    }

    auto files = logFilesIn (temp.get());
    ASSERT_EQ (files.size(), 2);

    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    names.sort (false);

    EXPECT_TRUE (linesOf (temp.file (names[0])).contains ("[Run] 0"));
    EXPECT_TRUE (linesOf (temp.file (names[1])).contains ("[Run] 1"));
}

TEST (DebugLog, ProducersNeitherAllocateNorLockWhetherTheWriterSleepsOrNot)
{
    ostrel::test::TempFolder temp;
    DebugLog log (temp.get());
    log.initialise();

    const auto logFile = log.getLogFile();
    ASSERT_TRUE (eventually ([&] { return linesOf (logFile).contains ("[DebugLog] Writer thread started"); }));

    // The first entry of each burst finds the writer asleep and wakes it; the rest find it awake.
    int allocations = 0, locks = 0;
    std::thread audio ([&] {
        for (int burst = 0; burst < 5; ++burst)
        {
            {
                const ostrel::test::RealtimeCheck check;

                for (int i = 0; i < 100; ++i)
                {
                    log.record ("CRASH", "site=%s detail=%s", "P_PROCESS_BLOCK_TOP", "processBlock start");
                    log.record ("ProcessBlock", "block=%zu samples=%d", (size_t) i, 512);
                }

                log.log ("LevelMetrics", "pushBlock invalid input");
                allocations += check.allocations();
                locks += check.locks();
            }

            juce::Thread::sleep (3 * DebugLog::batchIntervalMs);
        }
    });

    audio.join();
    log.shutdownSafe();
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_TRUE (linesOf (logFile).contains ("[CRASH] site=P_PROCESS_BLOCK_TOP detail=processBlock start"));
}

#if JUCE_LINUX
namespace
{
using ostrel::test::threadsNamed;

/** How often the thread has gone to sleep of its own accord. */
juce::int64 sleepsOf (const juce::String& threadId)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/task/" + threadId + "/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("voluntary_ctxt_switches:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}
} // namespace

TEST (DebugLog, TheWriterSleepsWhileNothingIsLoggedAndWritesAStreamInBatches)
{
    ostrel::test::TempFolder temp;
    const auto writersBefore = threadsNamed ("KorvaneLog");
    DebugLog log (temp.get());
    log.initialise();

    juce::String writer;
    ASSERT_TRUE (eventually ([&] {
        for (const auto& id : threadsNamed ("KorvaneLog"))
            if (writersBefore.count (id) == 0)
                writer = id;

        return writer.isNotEmpty();
    }));

    const auto logFile = log.getLogFile();
    ASSERT_TRUE (eventually ([&] { return linesOf (logFile).contains ("[DebugLog] Writer thread started"); }));

    // Nothing is logged for a while: the writer does not wake to look.
    juce::Thread::sleep (50);
    const auto idleFrom = sleepsOf (writer);
    juce::Thread::sleep (300);
    EXPECT_LE (sleepsOf (writer) - idleFrom, 1);

    // A breadcrumb a millisecond: the writer wakes once per batch, not once per entry, and the last
    // one reaches the disk with nothing logged after it.
    constexpr int streamed = 200;
    const auto streamFrom = sleepsOf (writer);

    for (int i = 0; i < streamed; ++i)
    {
        log.record ("CRASH", "site=%s detail=%d", "STREAM", i);
        juce::Thread::sleep (1);
    }

    EXPECT_TRUE (eventually ([&] { return linesOf (logFile).contains ("[CRASH] site=STREAM detail=199"); }));
    EXPECT_LT (sleepsOf (writer) - streamFrom, streamed / 4);
    log.shutdownSafe();
}
#endif

namespace
{
juce::int64 bytesIn (const juce::Array<juce::File>& files)
{
    juce::int64 total = 0;
    for (const auto& f : files)
        total += f.getSize();
    return total;
}

int modeOf (const juce::File& folder)
{
    struct stat info
    {
    };
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

/** The log file names the next few seconds can give a log started now. */
juce::StringArray namesForTheNextSeconds (int seconds)
{
    juce::StringArray names;
    const auto now = juce::Time::getCurrentTime();

    for (int s = 0; s <= seconds; ++s)
        names.add ("Korvane_DebugLog_" + (now + juce::RelativeTime::seconds (s)).formatted ("%Y%m%d_%H%M%S") + ".txt");

    return names;
}

constexpr auto crashChildRole = "debuglog-crash";

/** Logs a breadcrumb, says so, and waits to be killed. */
int crashChild (const juce::StringArray& args)
{
    DebugLog log { juce::File (args[0]) };
    log.initialise();
    log.record ("CRASH", "site=%s detail=%s", "CHILD_LAST", "the step before the crash");
    std::puts ("logged");
    std::fflush (stdout);
    juce::Thread::sleep (60000);
    return 0;
}

const bool crashChildRegistered = ostrel::test::registerChildRole (crashChildRole, &crashChild);
} // namespace

TEST (DebugLog, AnHourOfSmallBlocksStaysWithinTwoFilesOfTheRotationSize)
{
    // The breadcrumbs of every 64-sample block at 48 kHz for an hour, as the processor and the level
    // metrics engine write them: about 680 MB of lines.
    ostrel::test::TempFolder temp;
    const std::string block = "[CRASH] site=P_PROCESS_BLOCK_TOP detail=processBlock start\n"
                              "[CRASH] site=LVL_ENQUEUE_START detail=pushBlock\n"
                              "[CRASH] site=LVL_FIFO_WRITE detail=writing mono samples\n"
                              "[CRASH] site=P_PROCESS_BEFORE_METRICS_ENQUEUE detail=About to enqueue to LevelMetricsEngine\n";
    constexpr int blocksPerHour = 48000 / 64 * 3600;
    juce::int64 written = 0;
    juce::File current;

    {
        const auto file = ostrel::DebugLogFile::open (temp.get(), {}, "Korvane_DebugLog_20240101_120000.txt", ostrel::DebugLogFile::defaultRotationBytes);
        ASSERT_NE (file, nullptr);
        current = file->getFile();

        for (int b = 0; b < blocksPerHour; ++b)
        {
            file->write (block.data(), block.size());
            written += (juce::int64) block.size();
        }
    }

    const auto files = logFilesIn (temp.get());
    EXPECT_GT (written, 600 * 1024 * 1024);
    EXPECT_EQ (files.size(), 2);
    EXPECT_TRUE (ostrel::DebugLogFile::previousFileOf (current).existsAsFile());
    EXPECT_LE (bytesIn (files), 2 * ostrel::DebugLogFile::defaultRotationBytes);

    for (const auto& f : files)
        EXPECT_LE (f.getSize(), ostrel::DebugLogFile::defaultRotationBytes) << f.getFileName();

    // Whole blocks of lines on both sides of the rotation, ending with the last one written.
    const auto text = current.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("[CRASH] site=P_PROCESS_BLOCK_TOP"));
    EXPECT_TRUE (text.endsWith ("detail=About to enqueue to LevelMetricsEngine\n"));
    EXPECT_EQ (text.length() % (int) block.size(), 0);
}

TEST (DebugLog, TheLastBreadcrumbBeforeACrashIsOnDisk)
{
    ostrel::test::TempFolder temp;
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (ostrel::test::childRoleCommand (crashChildRole, { temp.get().getFullPathName() })));

    // Exactly the length of "logged\n": the read waits until it has all of it.
    char said[8] = {};
    ASSERT_EQ (child.readProcessOutput (said, 7), 7);
    ASSERT_STREQ (said, "logged\n");

    // The writer, woken by the breadcrumb, writes it out at once; then the process dies without any
    // clean-up.
    juce::Thread::sleep (1500);
    ASSERT_TRUE (child.kill());
    ASSERT_TRUE (child.waitForProcessToFinish (10000));

    const auto files = logFilesIn (temp.get());
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (linesOf (files[0]).contains ("[CRASH] site=CHILD_LAST detail=the step before the crash"));
}

TEST (DebugLog, NeverWritesThroughALinkOrIntoSomeoneElsesFolder)
{
    ostrel::test::TempFolder temp;
    const auto fallback = temp.file ("own cache/KorvaneLogs");
    const auto elsewhere = temp.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto victim = elsewhere.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("untouched"));

    const auto startAndStop = [&] (const juce::File& folder) {
        DebugLog log (folder, fallback);
        log.initialise();
        log.log ("Test", "a line");
        const auto used = log.getLogFile();
        log.shutdownSafe();
        return used;
    };

    {
        SCOPED_TRACE ("the folder is a link to another folder");
        const auto link = temp.file ("linked");
        ASSERT_TRUE (elsewhere.createSymbolicLink (link, true));
        EXPECT_TRUE (startAndStop (link).isAChildOf (fallback));
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        EXPECT_EQ (modeOf (fallback), 0700);
    }

    if (::geteuid() == 0)
    {
        SCOPED_TRACE ("the folder belongs to another user");
        const auto foreign = temp.file ("foreign");
        ASSERT_TRUE (foreign.createDirectory());
        ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_TRUE (startAndStop (foreign).isAChildOf (fallback));
        EXPECT_EQ (foreign.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }

    {
        SCOPED_TRACE ("a link or a second name is planted at the file's name");
        for (const auto* kind : { "symbolic", "hard" })
        {
            const auto folder = temp.file (juce::String ("planted-") + kind);
            ASSERT_TRUE (folder.createDirectory());

            for (const auto& name : namesForTheNextSeconds (3))
            {
                const auto path = folder.getChildFile (name).getFullPathName();
                ASSERT_EQ (juce::String (kind) == "hard" ? ::link (victim.getFullPathName().toRawUTF8(), path.toRawUTF8())
                                                         : ::symlink (victim.getFullPathName().toRawUTF8(), path.toRawUTF8()),
                           0);
            }

            EXPECT_EQ (startAndStop (folder), juce::File()) << kind;
            EXPECT_EQ (victim.loadFileAsString(), "untouched") << kind;
        }
    }

    {
        SCOPED_TRACE ("an own folder that others could read is made private");
        const auto open = temp.file ("open");
        ASSERT_TRUE (open.createDirectory());
        ASSERT_EQ (::chmod (open.getFullPathName().toRawUTF8(), 0755), 0);
        EXPECT_TRUE (startAndStop (open).isAChildOf (open));
        EXPECT_EQ (modeOf (open), 0700);
        EXPECT_EQ (modeOf (logFilesIn (open)[0]), 0600);
    }
}

TEST (DebugLog, RemovesTheLogsOfAllButTheNewestRunsAtStart)
{
    ostrel::test::TempFolder temp;

    // 25 earlier runs, a day apart in 2001, some with a rotated file; and a file that is not a log.
    juce::StringArray stamps;
    for (int day = 1; day <= 25; ++day)
    {
        const auto stamp = juce::String::formatted ("200101%02d_120000", day);
        stamps.add (stamp);
        ASSERT_TRUE (temp.file ("Korvane_DebugLog_" + stamp + ".txt").replaceWithText ("old run\n"));

        if (day % 2 == 0)
        {
            ASSERT_TRUE (temp.file ("Korvane_DebugLog_" + stamp + ".previous.txt").replaceWithText ("older part\n"));
        }
    }
    ASSERT_TRUE (temp.file ("notes.txt").replaceWithText ("keep me"));

    {
        DebugLog log (temp.get());
        log.initialise();
        log.shutdownSafe();
    }

    // This run and the 19 newest before it remain, each with its rotated file.
    for (int day = 1; day <= 25; ++day)
    {
        const auto kept = day > 6;
        EXPECT_EQ (temp.file ("Korvane_DebugLog_" + stamps[day - 1] + ".txt").existsAsFile(), kept) << day;

        if (day % 2 == 0)
        {
            EXPECT_EQ (temp.file ("Korvane_DebugLog_" + stamps[day - 1] + ".previous.txt").existsAsFile(), kept) << day;
        }
    }

    EXPECT_EQ (logFilesIn (temp.get()).size(), 19 + 9 + 1);
    EXPECT_TRUE (temp.file ("notes.txt").existsAsFile());
}
