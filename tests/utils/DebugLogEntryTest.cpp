// What the writer makes of an entry: recorded ones read as printf would have written them on the
// spot, copied ones as they were given, both cut to their fields.

#include <gtest/gtest.h>

#include "utils/DebugLogEntry.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using ostrel::DebugLogEntry;

namespace
{
std::string lineOf (const DebugLogEntry& entry)
{
    char line[DebugLogEntry::lineCapacity];
    const auto length = entry.formatLine (line);
    EXPECT_EQ (length, std::strlen (line));
    return { line, length };
}

std::string messageOf (const DebugLogEntry& entry)
{
    char message[DebugLogEntry::messageSize];
    return { message, entry.formatMessage (message) };
}

template <typename... Args>
std::string recorded (const char* format, Args... args)
{
    DebugLogEntry entry;
    entry.record ("Test", format, args...);
    return messageOf (entry);
}

template <typename... Args>
void expectAsPrintf (const char* format, Args... args)
{
    char printed[DebugLogEntry::messageSize];
    std::snprintf (printed, sizeof (printed), format, args...);
    EXPECT_EQ (recorded (format, args...), printed) << format;
}
} // namespace

TEST (DebugLogEntry, RecordedEntriesReadAsPrintfWouldHaveWrittenThem)
{
    // The processor's and the level engine's own lines first.
    expectAsPrintf ("site=%s detail=%s", "P_PROCESS_BLOCK_TOP", "processBlock start");
    expectAsPrintf ("block=%zu channels=%d samples=%d nonRealtime=%d", (size_t) 1 << 40, 2, 512, 0);
    expectAsPrintf ("prepareToPlay sr=%.2f bs=%d", 44100.0, 480);

    // Flags, widths and precisions are kept; the stored argument brings its own length.
    expectAsPrintf ("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42);
    expectAsPrintf ("%x %X %#o %u %hu %lu", 255u, 3054u, 8u, 4000000000u, (unsigned short) 65535, ULONG_MAX);
    expectAsPrintf ("%lld %llu %ld %hhd %i", LLONG_MIN, ULLONG_MAX, LONG_MIN, (signed char) -7, -1);
    expectAsPrintf ("%c%c %e %g", 'o', 'k', 1234.5, 0.0001);
    expectAsPrintf ("%10.3f %a %G", -3.14159, 1.0, 1.0e-20);
    expectAsPrintf ("%f %f %.1f", INFINITY, -INFINITY, 0.25f);
    expectAsPrintf ("%.3s|%8s|%-8s|%s", "abcdef", "ab", "ab", "");
    expectAsPrintf ("100%% sure, %d%%", 99);
    EXPECT_EQ (recorded ("no conversions at all"), "no conversions at all");
}

TEST (DebugLogEntry, RecordedEntriesNeverReadPastWhatTheyHold)
{
    struct Case
    {
        const char* what;
        std::string message, expected;
    };

    const Case cases[] = {
        { "a conversion without an argument stays as written", recorded ("a=%d b=%d", 1), "a=1 b=%d" },
        { "arguments beyond the conversions are left out", recorded ("a=%d", 1, 2, 3), "a=1" },
        { "an argument of another kind is written as what it is", recorded ("%d %s %f %c %p", 2.5, 7, 3u, "x", 4), "2.5 7 3 x 4" },
        { "a conversion that needs more is written as it stands", recorded ("%*d %n %q", 5, 6), "%*d %n %q" },
        { "a format that ends mid-conversion", recorded ("x=%5", 1) + recorded ("100%"), "x=%5100%" },
        { "a null text", recorded ("[%s]", (const char*) nullptr), "[(null)]" },
        { "a null format", recorded (nullptr, 1), "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.message, c.expected) << c.what;
}

TEST (DebugLogEntry, LinesAreCutToTheFieldsOfTheirCategoryAndMessage)
{
    const std::string longCategory (40, 'c'), longMessage (300, 'm'), site (200, 's'), detail (200, 'd');
    const auto cut = "[" + std::string (31, 'c') + "] ";

    DebugLogEntry entry;
    entry.copyText (longCategory.c_str(), longMessage.c_str());
    EXPECT_EQ (lineOf (entry), cut + std::string (255, 'm') + "\n");

    // A recorded message is cut where formatting into the same field would have cut it.
    entry.record (longCategory.c_str(), "site=%s detail=%s", site.c_str(), detail.c_str());
    EXPECT_EQ (lineOf (entry), cut + ("site=" + site + " detail=" + detail).substr (0, 255) + "\n");

    entry.copyText (nullptr, nullptr);
    EXPECT_EQ (lineOf (entry), "[] \n");
}

TEST (DebugLogEntry, AReusedEntryKeepsNothingOfItsLastUse)
{
    // Ring slots are filled again and again, by either kind.
    DebugLogEntry entry;
    entry.record ("CRASH", "a=%d b=%d", 1, 2);
    EXPECT_EQ (lineOf (entry), "[CRASH] a=1 b=2\n");

    entry.copyText ("Copied", "text");
    EXPECT_EQ (lineOf (entry), "[Copied] text\n");

    entry.record ("CRASH", "a=%d b=%d", 3);
    EXPECT_EQ (lineOf (entry), "[CRASH] a=3 b=%d\n");
    EXPECT_STREQ (entry.getCategory(), "CRASH");
}
