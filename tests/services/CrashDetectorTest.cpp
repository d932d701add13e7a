// Crash reports on disk: which folder is pending, what its files say, and files that try to hurt.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "services/CrashDetector.h"
#include "services/CrashFingerprint.h"

#include <sys/stat.h>

#include <functional>
#include <string>

namespace
{
using ostrel::CrashDetector;
using ostrel::CrashInfo;

// Every report folder gets this modification time unless a test passes another, so the detection
// cut-offs in the first test are written as offsets from it: 60 s earlier for "old", one
// millisecond either side for the boundary.
constexpr juce::int64 baseTimeMs = 1700000000000; // 2023-11-14
// Passed to every detector and appended by fingerprintOf, so every expected fingerprint in these
// tests depends on it.
const juce::String version = "2.2.0";

/** A reports root in a temporary folder, with helpers to lay out report folders. */
struct ReportsRoot : public ::testing::Test
{
    // The temporary folder also holds paths outside the reports root: a missing root, the folder a
    // link points to, and the "outside" folder of hostile targets.
    ostrel::test::TempFolder temp;
    juce::File root = temp.file ("CrashReports");

    // An ASSERT in SetUp ends the test before the body runs, so no case runs against a root that
    // could not be made.
    void SetUp() override { ASSERT_TRUE (root.createDirectory()); }

    /** A report folder holding the given files, last modified at the given time. */
    juce::File report (const juce::String& name, std::initializer_list<std::pair<const char*, std::string>> files, juce::int64 modifiedMs = baseTimeMs)
    {
        // The name may climb out of the root ("../elsewhere"), which lets a test place a folder
        // beside the root and link to it.
        auto folder = root.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory());

        for (const auto& [fileName, bytes] : files)
        {
            const auto file = folder.getChildFile (fileName);
            // Empty contents go through create() so a zero-byte marker file such as .sent or .skip
            // still exists on disk.
            EXPECT_TRUE (bytes.empty() ? file.create().wasOk() : file.replaceWithData (bytes.data(), bytes.size()));
        }

        // The time is set after the files are written, because adding entries to a folder moves
        // its modification time.
        EXPECT_TRUE (folder.setLastModificationTime (juce::Time (modifiedMs)));
        return folder;
    }

    // A fresh detector on each call, so nothing from an earlier detection carries over; sinceMs 0
    // lets every folder count.
    ostrel::CrashDetectionResult detect (juce::int64 sinceMs = 0) const { return CrashDetector (sinceMs, version, root).detectPendingCrash(); }

    // Folders made here all get baseTimeMs, so tests delete each folder before the next call;
    // otherwise several folders would tie for newest.
    CrashInfo only (const juce::String& name, std::initializer_list<std::pair<const char*, std::string>> files)
    {
        const auto folder = report (name, files);
        const auto result = detect();
        EXPECT_TRUE (result.hasCrash);
        EXPECT_EQ (result.info.reportFolder, folder);
        return result.info;
    }
};

// Rebuilds the fingerprint input a JSON report is expected to use: type, top function and version
// joined by "|".
juce::String fingerprintOf (const juce::String& type, const juce::String& topFunction)
{
    return ostrel::crashFingerprint (type + "|" + topFunction + "|" + version);
}
} // namespace

TEST_F (ReportsRoot, PicksTheNewestUnmarkedFolderSinceTheLastLaunch)
{
    // A root that does not exist gives no crash rather than an error.
    EXPECT_FALSE (CrashDetector (0, version, temp.file ("missing")).detectPendingCrash().hasCrash);
    EXPECT_FALSE (detect().hasCrash) << "an empty root";

    // "old" and "new" are the only plain folders, so "new" must win even though the hidden, sent
    // and skipped folders are a minute newer.
    report ("old", { { "stack.txt", "old crash" } }, baseTimeMs - 60000);
    report ("new", { { "stack.txt", "new crash" } }, baseTimeMs);
    report (".hidden", { { "stack.txt", "hidden crash" } }, baseTimeMs + 60000);
    report ("sent", { { "stack.txt", "sent crash" }, { ".sent", "" } }, baseTimeMs + 60000);
    report ("skipped", { { "stack.txt", "skipped crash" }, { ".skip", "" } }, baseTimeMs + 60000);

    // A linked folder is not a report: markers written through it could land anywhere.
    const auto elsewhere = report ("../elsewhere", { { "stack.txt", "linked crash" } }, baseTimeMs + 60000);
    // The link named "linked" sits inside the root and is newer than "new", so picking "new" shows
    // links are passed over.
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("linked"), true));

    struct Case
    {
        juce::int64 sinceMs;
        const char* expectedMessage; // nullptr: no crash
    };

    // The boundary is strict: a folder modified exactly at sinceMs is ignored, one millisecond
    // later is picked.
    const Case cases[] = {
        { 0, "new crash" },                  // every folder counts, the newest wins
        { -5, "new crash" },                 // so does a negative time
        { baseTimeMs - 60001, "new crash" }, // both are newer
        { baseTimeMs - 1, "new crash" },     // only the newest is
        { baseTimeMs, nullptr },             // a folder exactly as old as the launch predates it
        { baseTimeMs + 1, nullptr },         // everything predates the launch
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sinceMs);
        const auto result = detect (c.sinceMs);
        // ASSERT stops this case before info is read when the crash flag is wrong.
        ASSERT_EQ (result.hasCrash, c.expectedMessage != nullptr);

        if (result.hasCrash)
        {
            EXPECT_EQ (result.info.message, c.expectedMessage);
            // The reported time is the folder's modification time, not the time the detector ran.
            EXPECT_EQ (result.info.reportTimeMs, baseTimeMs);
        }
    }
}

TEST_F (ReportsRoot, OnlyTheNewestFolderIsReadEvenWhenItHoldsNothing)
{
    // The older folder's usable metadata is never used: only the newest folder is read, and it is
    // empty, so every field falls back to its default.
    report ("older", { { "summary.json", R"({"exception_type":"SIGSEGV","message":"bad access"})" } }, baseTimeMs - 1000);
    const auto info = only ("newest", {});

    EXPECT_EQ (info.exceptionType, "UnknownCrash");
    EXPECT_EQ (info.message, "Crash detected without metadata");
    EXPECT_EQ (info.summary, "Crash detected (no metadata)");
    EXPECT_TRUE (info.frames.empty());
    EXPECT_EQ (info.fingerprint, "6495d87495cf7cfa"); // of "Crash detected (no metadata)2.2.0"
}

TEST_F (ReportsRoot, ReadsTheFirstUsableMetadataFileInNameOrder)
{
    // Each call makes a single folder named name and returns the exception type the detector read
    // from it.
    const auto typeOf = [this] (const juce::String& name, std::initializer_list<std::pair<const char*, std::string>> files) {
        return only (name, files).exceptionType;
    };

    // summary.json is read ahead of report.json, although "report" sorts first alphabetically.
    EXPECT_EQ (typeOf ("a", { { "report.json", R"({"type":"FromReport"})" }, { "summary.json", R"({"type":"FromSummary"})" } }), "FromSummary");
    // Deleted so the next folder is the only candidate; they all share one modification time.
    root.getChildFile ("a").deleteRecursively();

    // An empty summary.json is not usable, and exception.json is tried ahead of report.json.
    EXPECT_EQ (typeOf ("b", { { "summary.json", "" }, { "exception.json", R"({"type":"FromException"})" }, { "report.json", R"({"type":"FromReport"})" } }),
               "FromException");
    root.getChildFile ("b").deleteRecursively();

    // Text that does not parse as JSON is skipped the same way as an empty file.
    EXPECT_EQ (typeOf ("c", { { "summary.json", "{not json" }, { "crash.json", R"({"type":"FromCrash"})" } }), "FromCrash");
    root.getChildFile ("c").deleteRecursively();

    // No metadata that parses: the stack file.
    EXPECT_EQ (typeOf ("d", { { "metadata.json", "[1, 2" }, { "stacktrace.txt", "boom" } }), "NativeCrash");
}

TEST_F (ReportsRoot, JsonFieldsFollowTheirFallbacks)
{
    struct Case
    {
        const char* name;
        std::string json;
        const char* type;
        const char* message;
        const char* topFunction;
    };

    // Each field has ordered keys: exception_type, type, signal; message, value, reason. Empty
    // strings fall through to the next key, and in a root array each field comes from the first
    // object that has it, so the type and the message may come from different objects.
    const Case cases[] = {
        { "top-level keys", R"({"exception_type":"SIGSEGV","type":"ignored","message":"bad access","value":"ignored"})", "SIGSEGV", "bad access", "SIGSEGV" },
        { "second-choice keys", R"({"type":"SIGBUS","value":"misaligned"})", "SIGBUS", "misaligned", "SIGBUS" },
        { "third-choice keys", R"({"signal":"SIGABRT","reason":"abort() called"})", "SIGABRT", "abort() called", "SIGABRT" },
        { "empty text falls through", R"({"exception_type":"","type":"Typed","message":"","value":"Valued"})", "Typed", "Valued", "Typed" },
        { "nested exception", R"({"exception":{"type":"std::bad_alloc","value":"out of memory","frames":[{"function":"allocate"}]}})",
          "std::bad_alloc", "out of memory", "allocate" },
        { "nested message key", R"({"exception":{"type":"T","message":"from message"}})", "T", "from message", "T" },
        { "nested stacktrace", R"({"exception":{"type":"T","stacktrace":{"frames":[{"symbol":"sym"}]}}})", "T", "Crash without message", "sym" },
        { "top-level frames", R"({"type":"T","frames":[{"file":"/a/b/c.cpp"}]})", "T", "Crash without message", "c.cpp" },
        { "top-level stacktrace", R"({"type":"T","stacktrace":{"frames":["main.cpp:run"]}})", "T", "Crash without message", "run" },
        { "second object supplies the type", R"([{"message":"first"},{"exception_type":"Second","message":"second"}])", "Second", "first", "Second" },
        { "defaults", R"({"unrelated":true})", "UnknownException", "Crash without message", "UnknownException" },
        { "no objects", R"([1, "text", null])", "UnknownException", "Crash without message", "UnknownException" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto info = only (c.name, { { "summary.json", c.json } });
        EXPECT_EQ (info.exceptionType, c.type);
        EXPECT_EQ (info.message, c.message);
        // With no frame the top function is the exception type itself, as the "defaults" and
        // "second-choice keys" rows show.
        EXPECT_EQ (info.topFrameFunction(), c.topFunction);
        EXPECT_EQ (info.summary, juce::String (c.type) + ": " + c.message);
        // The fingerprint therefore changes with the type, the top function or the version.
        EXPECT_EQ (info.fingerprint, fingerprintOf (c.type, c.topFunction));
        root.getChildFile (c.name).deleteRecursively();
    }
}

TEST_F (ReportsRoot, JsonFramesKeepTheirFieldsAndStopAtTwenty)
{
    juce::String frames;

    // Thirty frames named f0 to f29, except index 3, which has only a line number.
    for (int i = 0; i < 30; ++i)
        frames << (i > 0 ? "," : "") << (i == 3 ? R"({"lineno":7})" : R"({"function":"f)" + juce::String (i) + "\"}");

    // Frame 3 names nothing and is dropped, but counts toward the first twenty looked at.
    auto info = only ("thirty", { { "summary.json", R"({"exception":{"type":"T","frames":[)" + frames.toStdString() + "]}}" } });
    // Only the first twenty entries (f0 to f19) are looked at; dropping index 3 leaves 19.
    ASSERT_EQ (info.frames.size(), 19u);
    // Position 3 holds f4 because the nameless frame left no gap.
    EXPECT_EQ (info.frames[3].function, "f4");
    EXPECT_EQ (info.frames.back().function, "f19");
    root.getChildFile ("thirty").deleteRecursively();

    // Mixed spellings: function or symbol, filename or file, lineno or line (here the string
    // "34"), in_app or inApp as a boolean, string or number, a bare "file:function" string, and a
    // bare number.
    info = only ("fields", { { "summary.json", R"({"frames":[
        {"function":"first","filename":"C:\\src\\engine.cpp","lineno":12},
        {"symbol":"fromSymbol","file":"/Users/someone/src/view.cpp","line":"34","in_app":true},
        {"function":"third","inApp":"false"},
        {"filename":"only/a/file.cpp"},
        "lib.cpp:fromText",
        42,
        {"function":"last","in_app":0}]})" } });

    // Seven entries in, six out: the bare 42 names nothing and is dropped.
    ASSERT_EQ (info.frames.size(), 6u);
    // Both Windows and POSIX paths are cut to the last file name in JSON frames.
    const std::tuple<const char*, const char*, int, bool> expected[] = {
        { "first", "engine.cpp", 12, true }, // position 0 is in the app unless it says otherwise
        { "fromSymbol", "view.cpp", 34, true },
        { "third", "", 0, false },
        { "file.cpp", "file.cpp", 0, false }, // no function: the file name stands in
        { "fromText", "lib.cpp", 0, false },  // a text frame; the number is skipped
        { "last", "", 0, false },
    };

    for (size_t i = 0; i < info.frames.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& [function, filename, line, inApp] = expected[i];
        EXPECT_EQ (info.frames[i].function, function);
        EXPECT_EQ (info.frames[i].filename, filename);
        EXPECT_EQ (info.frames[i].lineNumber, line);
        EXPECT_EQ (info.frames[i].inApp, inApp);
    }

    // Several exceptions in a root array still give at most twenty frames in all.
    juce::String many = "[";

    // Three exceptions of twenty frames each, sixty in all, in one root array.
    for (int e = 0; e < 3; ++e)
    {
        many << (e > 0 ? "," : "") << R"({"exception":{"type":"T","frames":[)";

        for (int i = 0; i < 20; ++i)
            many << (i > 0 ? "," : "") << R"({"function":"e)" << e << "f" << i << "\"}";

        many << "]}}";
    }

    root.getChildFile ("fields").deleteRecursively();
    info = only ("many", { { "summary.json", (many + "]").toStdString() } });
    // The cap of twenty counts frames across all exceptions, not per exception.
    EXPECT_EQ (info.frames.size(), 20u);
}

TEST_F (ReportsRoot, StackTextGivesANativeCrash)
{
    // Leading and trailing spaces and the carriage return are trimmed. A line splits at a colon
    // into file and function, but a colon at the very start leaves the whole line as the function.
    const std::string stack = "  /Users/someone/dev/Engine.cpp:renderBlock  \r\n"
                              "Host:processReplacing\n"
                              "\n"
                              ":leadingColon\n"
                              "noColonAtAll\n";
    auto info = only ("stack", { { "stack.txt", stack } });

    EXPECT_EQ (info.exceptionType, "NativeCrash");
    // The message is the first line, trimmed.
    EXPECT_EQ (info.message, "/Users/someone/dev/Engine.cpp:renderBlock");
    EXPECT_EQ (info.summary, info.message);
    ASSERT_EQ (info.frames.size(), 6u);                                   // blank lines count here, the one after the last line feed too
    EXPECT_EQ (info.frames[0].filename, "/Users/someone/dev/Engine.cpp"); // text frames keep their folders
    EXPECT_EQ (info.frames[0].function, "renderBlock");
    EXPECT_EQ (info.frames[1].function, "processReplacing");
    EXPECT_EQ (info.frames[2].function, "");
    EXPECT_EQ (info.frames[3].function, ":leadingColon");
    EXPECT_EQ (info.frames[3].filename, "");
    EXPECT_EQ (info.frames[4].function, "noColonAtAll");
    EXPECT_EQ (info.frames[5].function, "");
    // Text frames are never marked in the app, even at position 0, unlike JSON frames.
    EXPECT_FALSE (info.frames[0].inApp);
    // The fingerprint uses the function of the first frame, not the whole first line.
    EXPECT_EQ (info.fingerprint, fingerprintOf ("NativeCrash", "renderBlock"));
    root.getChildFile ("stack").deleteRecursively();

    // An empty first line gives an empty message, and the summary then falls back to the type.
    info = only ("blank first line", { { "stack.log", "\nsecond line\n" } });
    EXPECT_EQ (info.message, "");
    EXPECT_EQ (info.summary, "NativeCrash");
    root.getChildFile ("blank first line").deleteRecursively();

    std::string lines;

    for (int i = 0; i < 25; ++i)
        lines += "frame" + std::to_string (i) + "\n";

    // Twenty-five lines still give twenty frames: text stacks share the JSON cap.
    info = only ("long", { { "stack.txt", lines } });
    EXPECT_EQ (info.frames.size(), 20u);
}

TEST_F (ReportsRoot, TrimsAtTheLimitAndOnePastIt)
{
    struct Case
    {
        int length, limit, expectedLength;
        bool cut;
    };

    // At the limit the text is kept whole; one over, it is cut to limit - 3 characters plus "...",
    // so 81 into 80 gives 77 x's and the dots.
    const Case cases[] = { { 80, 80, 80, false }, { 81, 80, 80, true }, { 120, 120, 120, false }, { 121, 120, 120, true }, { 130, 120, 120, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " into " + juce::String (c.limit));
        const auto text = juce::String::repeatedString ("x", c.length);
        // Surrounding spaces and the line feed are trimmed before the length is measured, so they
        // never cause a cut.
        const auto result = CrashDetector::truncate ("  " + text + "\n", c.limit);
        EXPECT_EQ (result.length(), c.expectedLength);
        EXPECT_EQ (result.endsWith ("..."), c.cut);

        if (c.cut)
        {
            EXPECT_EQ (result, juce::String::repeatedString ("x", c.limit - 3) + "...");
        }
    }

    // In a report: a 130-character first line is the message and summary of 117 + "...".
    const auto info = only ("long line", { { "stack.txt", std::string (130, 'm') + "\n" + std::string (100, 'f') } });
    // The message limit here is 120: 117 characters plus "...".
    EXPECT_EQ (info.summary, juce::String::repeatedString ("m", 117) + "...");
    // Frame functions are cut at 80: the 100-character second line becomes 77 characters plus
    // "...".
    EXPECT_EQ (info.frames[1].function, juce::String::repeatedString ("f", 77) + "...");
}

TEST_F (ReportsRoot, MarkersEndAReportAndNeverRecreateAVanishedFolder)
{
    const auto folder = report ("crash", { { "stack.txt", "boom" } });
    auto info = detect().info;

    // markSent writes an empty .sent file, which makes the detector pass the folder over from then
    // on.
    ASSERT_TRUE (CrashDetector::markSent (info));
    EXPECT_TRUE (folder.getChildFile (".sent").existsAsFile());
    EXPECT_EQ (folder.getChildFile (".sent").getSize(), 0);
    EXPECT_FALSE (detect().hasCrash);

    report ("other", { { "stack.txt", "boom" } });
    info = detect().info;
    // .skip works the same way for a report the user chose not to send.
    ASSERT_TRUE (CrashDetector::markSkipped (info));
    EXPECT_TRUE (info.reportFolder.getChildFile (".skip").existsAsFile());
    EXPECT_FALSE (detect().hasCrash);

    ASSERT_TRUE (info.reportFolder.deleteRecursively());
    // Once the folder is gone both markers fail and neither recreates it; 545 checks that no
    // folder came back.
    EXPECT_FALSE (CrashDetector::markSent (info));
    EXPECT_FALSE (CrashDetector::markSkipped (info));
    EXPECT_FALSE (info.reportFolder.exists());
}

TEST_F (ReportsRoot, HostileFilesFallThroughWithoutHangingOrCrashing)
{
    // A folder outside the root holding a valid JSON file and a named pipe, used as link targets
    // below.
    const auto outside = temp.file ("outside");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("valid.json").replaceWithText (R"({"type":"Outside"})"));
    // Opening a FIFO for reading blocks until a writer appears, so a detector that opened it would
    // hang; every case must move on instead.
    ASSERT_EQ (::mkfifo (outside.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600), 0);

    std::string deep;

    for (int i = 0; i < 5000; ++i)
        deep += "[";

    // The payload alone is maxJsonBytes long, so with the wrapping keys the file is over the
    // limit.
    const auto oversize = R"({"type":"Big","message":")" + std::string ((size_t) CrashDetector::maxJsonBytes, 'x') + "\"}";

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> plant; // puts the hostile file into the folder
    };

    // The bytes are captured by value so each planting lambda still owns its data when the loop
    // runs it.
    const auto json = [] (const char* fileName, std::string bytes) {
        return [fileName, bytes] (const juce::File& folder) { folder.getChildFile (fileName).replaceWithData (bytes.data(), bytes.size()); };
    };

    // A summary.json that is too big, too deep, has a line number outside int range or bad UTF-8
    // is dropped whole; a link, a pipe or a folder is refused even when it points at valid JSON.
    const Case cases[] = {
        { "oversize", json ("summary.json", oversize) },
        { "deep nesting", json ("summary.json", deep) },
        { "line 1e400", json ("summary.json", R"({"type":"Huge","frames":[{"function":"f","lineno":1e400}]})") },
        { "line -1e400", json ("summary.json", R"({"type":"Huge","frames":[{"function":"f","line":-1e400}]})") },
        { "line past int", json ("summary.json", R"({"type":"Huge","frames":[{"function":"f","lineno":3000000000}]})") },
        { "line of digits", json ("summary.json", R"({"type":"Huge","frames":[{"function":"f","lineno":"99999999999999999999999"}]})") },
        { "bad UTF-8", json ("summary.json", "{\"type\":\"Bad\xff\xfe\",\"message\":\"\xc3\x28\"}") },
        { "link to a good file", [&] (const juce::File& f) { outside.getChildFile ("valid.json").createSymbolicLink (f.getChildFile ("summary.json"), true); } },
        { "pipe", [] (const juce::File& f) { ::mkfifo (f.getChildFile ("summary.json").getFullPathName().toRawUTF8(), 0600); } },
        { "link to a pipe", [&] (const juce::File& f) { outside.getChildFile ("pipe").createSymbolicLink (f.getChildFile ("summary.json"), true); } },
        { "folder", [] (const juce::File& f) { f.getChildFile ("summary.json").createDirectory(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // report.json is the fallback; the hostile file is planted as summary.json, which is tried
        // first.
        const auto folder = report (c.name, { { "report.json", R"({"type":"Fallback"})" } });
        c.plant (folder);
        EXPECT_EQ (detect().info.exceptionType, "Fallback") << "the next metadata file is read";
        folder.deleteRecursively();
    }

    // The stack files are held to the same rules, and the next one is tried.
    const Case stackCases[] = {
        { "stack link to a pipe", [&] (const juce::File& f) { outside.getChildFile ("pipe").createSymbolicLink (f.getChildFile ("stack.txt"), true); } },
        { "stack pipe", [] (const juce::File& f) { ::mkfifo (f.getChildFile ("stack.txt").getFullPathName().toRawUTF8(), 0600); } },
        { "stack bad UTF-8", json ("stack.txt", "\xff\xfe broken:frame\n") },
    };

    for (const auto& c : stackCases)
    {
        SCOPED_TRACE (c.name);
        // stacktrace.txt is the fallback: the planted stack.txt is tried first and must be passed
        // over.
        const auto folder = report (c.name, { { "stacktrace.txt", "next:frame" } });
        c.plant (folder);
        // "frame" can only come from the fallback's "next:frame", so this shows the planted file
        // was not used.
        EXPECT_EQ (detect().info.topFrameFunction(), "frame");
        folder.deleteRecursively();
    }

    // Only the head of a huge stack file is read.
    const auto huge = "top:frame\n" + std::string ((size_t) CrashDetector::maxStackBytes * 4, 'z');
    // Only the first maxStackBytes are read, and the first line still becomes the message and top
    // frame.
    const auto info = only ("huge stack", { { "stack.txt", huge } });
    EXPECT_EQ (info.message, "top:frame");
    EXPECT_EQ (info.topFrameFunction(), "frame");
}
