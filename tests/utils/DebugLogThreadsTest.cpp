#include <gtest/gtest.h>

#include "TestSupport.h"
#include "utils/DebugLog.h"

#include <regex>
#include <thread>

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

TEST (DebugLog, TruncatesCategoryAndMessageToTheirFields)
{
    QuietLog quiet;
    const std::string longCategory (40, 'c'), longMessage (300, 'm');

    quiet.log.log (longCategory.c_str(), longMessage.c_str());
    quiet.log.logf ("CRASH", "site=%s detail=%s", std::string (200, 's').c_str(), std::string (200, 'd').c_str());

    DebugLog::Entry entry;
    ASSERT_TRUE (quiet.log.popEntry (entry));
    EXPECT_EQ (std::string (entry.category), std::string (31, 'c'));
    EXPECT_EQ (std::string (entry.message), std::string (255, 'm'));

    ASSERT_TRUE (quiet.log.popEntry (entry));
    EXPECT_EQ (std::strlen (entry.message), 255u);
    EXPECT_EQ (std::string (entry.message).substr (0, 10), "site=sssss");
}

TEST (DebugLog, AcceptsAtMost1023WaitingEntries)
{
    QuietLog quiet;

    for (int i = 0; i < 1024; ++i)
        quiet.log.logf ("Test", "entry %d", i);

    DebugLog::Entry entry;
    int drained = 0;
    std::string lastMessage;

    while (quiet.log.popEntry (entry))
    {
        ++drained;
        lastMessage = entry.message;
    }

    EXPECT_EQ (drained, 1023);
    EXPECT_EQ (lastMessage, "entry 1022");

    quiet.log.log ("Test", "after draining");
    ASSERT_TRUE (quiet.log.popEntry (entry));
    EXPECT_STREQ (entry.message, "after draining");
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
        log.logf ("CRASH", "site=%s detail=%s", "P_PREPARE_START", "prepareToPlay");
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

        for (int t = 0; t < numThreads; ++t)
            producers.emplace_back ([&log, t] {
                for (int i = 0; i < perThread; ++i)
                    log.logf ("T", "thread=%d entry=%d payload=%s", t, i, "0123456789abcdefghijklmnopqrstuvwxyz");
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
