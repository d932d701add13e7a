// The per-user preferences, on real files in the test process's own home folder.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "services/Preferences.h"

using ostrel::Preferences;
using ostrel::SpectrogramColourMode;

namespace
{
/** The user's preferences file, removed (with its lock and any file moved aside) before and after each test. */
struct PreferencesFile : public ::testing::Test
{
    const juce::File file = Preferences::resolvePreferencesFile();

    void SetUp() override { removeAll(); }
    void TearDown() override { removeAll(); }

    void removeAll() const { (void) file.getParentDirectory().deleteRecursively(); }

    void write (const juce::String& values) const
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n"));
    }

    /** The stored value of each key, in the file's own order. */
    juce::StringPairArray stored() const
    {
        juce::StringPairArray values;

        if (const auto xml = juce::parseXML (file))
            for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
                values.set (value->getStringAttribute ("name"), value->getStringAttribute ("val"));

        return values;
    }
};

juce::String value (const char* key, const char* text)
{
    return "  <VALUE name=\"" + juce::String (key) + "\" val=\"" + juce::String (text) + "\"/>\n";
}
} // namespace

TEST (SpectrogramColourModeText, ReadsLenientlyAndWritesTheThreeWords)
{
    const std::pair<const char*, SpectrogramColourMode> reads[] = {
        { "heat", SpectrogramColourMode::heat },
        { " heat ", SpectrogramColourMode::heat },
        { "MIDNIGHT", SpectrogramColourMode::midnight },
        { "\tMidnight\n", SpectrogramColourMode::midnight },
        { "classic", SpectrogramColourMode::classic },
        { "Classic", SpectrogramColourMode::classic },
        { "", SpectrogramColourMode::classic },
        { "foo", SpectrogramColourMode::classic },
        { "heat2", SpectrogramColourMode::classic },
    };

    for (const auto& [text, mode] : reads)
        EXPECT_EQ (ostrel::spectrogramColourModeFromString (text), mode) << "'" << text << "'";

    EXPECT_EQ (ostrel::spectrogramColourModeToString (SpectrogramColourMode::classic), "classic");
    EXPECT_EQ (ostrel::spectrogramColourModeToString (SpectrogramColourMode::heat), "heat");
    EXPECT_EQ (ostrel::spectrogramColourModeToString (SpectrogramColourMode::midnight), "midnight");
    EXPECT_EQ (ostrel::spectrogramColourModeToString ((SpectrogramColourMode) 7), "classic");
}

TEST_F (PreferencesFile, LivesInTheUsersApplicationDataFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_TRUE (file.isAChildOf (home)) << "tests must run with a temporary home: " << home.getFullPathName();
    EXPECT_EQ (file, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Halvorn Labs/Korvane/preferences.properties"));
}

TEST_F (PreferencesFile, WithoutAFileReadsTheDefaultsAndWritesNothing)
{
    {
        Preferences preferences;
        const auto state = preferences.getState();
        EXPECT_TRUE (state.telemetryEnabled);
        EXPECT_FALSE (state.crashAutoSend);
        EXPECT_EQ (state.lastLaunchTimeMs, 0);
        EXPECT_TRUE (state.distinctId.isEmpty());
        EXPECT_EQ (state.spectrogramColourMode, SpectrogramColourMode::classic);

        // Setting what is already there changes nothing.
        EXPECT_TRUE (preferences.setCrashAutoSend (false, true).wasOk());
        EXPECT_TRUE (preferences.setTelemetryEnabled (true, true).wasOk());
        EXPECT_TRUE (preferences.flush().wasOk());
    }

    EXPECT_FALSE (file.getParentDirectory().exists());
}

TEST_F (PreferencesFile, ReadsEachKeyWithItsDefault)
{
    const auto validId = juce::String ("0f8fad5b-d9cb-469f-a165-70867728950e");

    struct Case
    {
        juce::String values;
        bool telemetry, autoSend;
        juce::int64 launch;
        juce::String id;
        SpectrogramColourMode mode;
    };

    const Case cases[] = {
        // Only a leading integer counts as a switch; missing keys take their defaults.
        { value ("telemetry.enabled", "0") + value ("crash.autoSend", "1"), false, true, 0, {}, SpectrogramColourMode::classic },
        { value ("telemetry.enabled", "true") + value ("crash.autoSend", "true"), false, false, 0, {}, SpectrogramColourMode::classic },
        { value ("telemetry.enabled", "2") + value ("crash.autoSend", " 1"), true, true, 0, {}, SpectrogramColourMode::classic },
        { value ("crash.autoSend", ""), true, false, 0, {}, SpectrogramColourMode::classic },
        // The launch time is the leading integer, 0 when there is none.
        { value ("lastLaunchTimeMs", "1700000000123"), true, false, 1700000000123, {}, SpectrogramColourMode::classic },
        { value ("lastLaunchTimeMs", "12abc"), true, false, 12, {}, SpectrogramColourMode::classic },
        { value ("lastLaunchTimeMs", ""), true, false, 0, {}, SpectrogramColourMode::classic },
        { value ("lastLaunchTimeMs", "x"), true, false, 0, {}, SpectrogramColourMode::classic },
        // Colour modes as the colour-mode reader reads them.
        { value ("spectrogram.colourMode", " heat "), true, false, 0, {}, SpectrogramColourMode::heat },
        { value ("spectrogram.colourMode", "MIDNIGHT"), true, false, 0, {}, SpectrogramColourMode::midnight },
        { value ("spectrogram.colourMode", "foo"), true, false, 0, {}, SpectrogramColourMode::classic },
        // Only a dashed UUID is an id.
        { value ("identity.distinctId", validId.toRawUTF8()), true, false, 0, validId, SpectrogramColourMode::classic },
        { value ("identity.distinctId", "test"), true, false, 0, {}, SpectrogramColourMode::classic },
        { value ("identity.distinctId", "0f8fad5bd9cb469fa16570867728950e"), true, false, 0, {}, SpectrogramColourMode::classic },
        { value ("identity.distinctId", "0f8fad5b-d9cb-469f-a165-70867728950g"), true, false, 0, {}, SpectrogramColourMode::classic },
        { value ("identity.distinctId", "0f8fad5b-d9cb-469f-a165-70867728950e "), true, false, 0, {}, SpectrogramColourMode::classic },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.values.toStdString());
        write (c.values);
        const auto state = Preferences().getState();
        EXPECT_EQ (state.telemetryEnabled, c.telemetry);
        EXPECT_EQ (state.crashAutoSend, c.autoSend);
        EXPECT_EQ (state.lastLaunchTimeMs, c.launch);
        EXPECT_EQ (state.distinctId, c.id);
        EXPECT_EQ (state.spectrogramColourMode, c.mode);
    }
}

TEST_F (PreferencesFile, StoresAllFiveKeysInTheFrameworksLayout)
{
    {
        Preferences preferences;
        EXPECT_TRUE (preferences.setTelemetryEnabled (false, false).wasOk());
        EXPECT_TRUE (preferences.setCrashAutoSend (true, false).wasOk());
        EXPECT_TRUE (preferences.setLastLaunchTimeMs (1700000000123, false).wasOk());
        EXPECT_TRUE (preferences.setSpectrogramColourMode (SpectrogramColourMode::midnight, false).wasOk());
        EXPECT_FALSE (file.exists()); // nothing is written before a flush
    }

    // The destructor wrote what was pending.
    const auto values = stored();
    EXPECT_EQ (values["telemetry.enabled"], "0");
    EXPECT_EQ (values["crash.autoSend"], "1");
    EXPECT_EQ (values["lastLaunchTimeMs"], "1700000000123");
    EXPECT_EQ (values["spectrogram.colourMode"], "midnight");

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));

    // Usage data is off, so no id was made; with it on again, one is, and the file keeps all five.
    {
        Preferences preferences;
        EXPECT_TRUE (preferences.ensureDistinctId (true).wasOk());
        EXPECT_TRUE (preferences.getDistinctId().isEmpty());
        EXPECT_TRUE (preferences.setTelemetryEnabled (true, true).wasOk());
        EXPECT_TRUE (preferences.ensureDistinctId (true).wasOk());
        EXPECT_TRUE (Preferences::isDashedUuid (preferences.getDistinctId()));
    }

    const auto all = stored();
    EXPECT_EQ (all.size(), 5);
    EXPECT_EQ (all["telemetry.enabled"], "1");
    EXPECT_TRUE (Preferences::isDashedUuid (all["identity.distinctId"]));

    const auto reread = Preferences().getState();
    EXPECT_TRUE (reread.telemetryEnabled);
    EXPECT_TRUE (reread.crashAutoSend);
    EXPECT_EQ (reread.lastLaunchTimeMs, 1700000000123);
    EXPECT_EQ (reread.distinctId, all["identity.distinctId"]);
    EXPECT_EQ (reread.spectrogramColourMode, SpectrogramColourMode::midnight);
}

TEST_F (PreferencesFile, KeepsItsDistinctIdAndReplacesJunk)
{
    Preferences preferences;
    ASSERT_TRUE (preferences.ensureDistinctId (true).wasOk());
    const auto id = preferences.getDistinctId();
    EXPECT_TRUE (Preferences::isDashedUuid (id));
    EXPECT_EQ (id, id.toLowerCase());
    EXPECT_EQ (id[14], '4'); // version 4

    ASSERT_TRUE (preferences.ensureDistinctId (true).wasOk());
    EXPECT_EQ (preferences.getDistinctId(), id);
    EXPECT_EQ (Preferences().getDistinctId(), id);

    // Something that is not a dashed UUID is not kept.
    write (value ("identity.distinctId", "not-an-id"));
    Preferences fresh;
    EXPECT_TRUE (fresh.getDistinctId().isEmpty());
    ASSERT_TRUE (fresh.ensureDistinctId (true).wasOk());
    EXPECT_TRUE (Preferences::isDashedUuid (fresh.getDistinctId()));
    EXPECT_NE (fresh.getDistinctId(), id);
    EXPECT_EQ (stored()["identity.distinctId"], fresh.getDistinctId());
}

TEST_F (PreferencesFile, TwoWindowsKeepBothSetsOfChanges)
{
    // Both windows load the same file; each changes its own keys, the older one closes last.
    Preferences older, newer;
    ASSERT_TRUE (older.setCrashAutoSend (true, true).wasOk());
    ASSERT_TRUE (older.setSpectrogramColourMode (SpectrogramColourMode::heat, true).wasOk());

    // The newer window withdraws the consent the older one gave, and picks another colour map.
    newer.load();
    ASSERT_TRUE (newer.isCrashAutoSendEnabled());
    ASSERT_TRUE (newer.setCrashAutoSend (false, true).wasOk());
    ASSERT_TRUE (newer.setTelemetryEnabled (false, true).wasOk());

    // The older one writes only what it changed since: its launch time.
    ASSERT_TRUE (older.setLastLaunchTimeMs (42, true).wasOk());

    const auto values = stored();
    EXPECT_EQ (values["crash.autoSend"], "0");
    EXPECT_EQ (values["telemetry.enabled"], "0");
    EXPECT_EQ (values["spectrogram.colourMode"], "heat");
    EXPECT_EQ (values["lastLaunchTimeMs"], "42");

    // And the older window now sees what the newer one chose.
    EXPECT_FALSE (older.isCrashAutoSendEnabled());
    EXPECT_FALSE (older.isTelemetryEnabled());
}

TEST_F (PreferencesFile, WindowsInSeveralProcessesNeverLoseAWrite)
{
    // Each child sets a launch time of its own and a switch of its own, many times, at once.
    constexpr int children = 3;
    juce::OwnedArray<juce::ChildProcess> processes;

    for (int i = 0; i < children; ++i)
    {
        auto* process = processes.add (new juce::ChildProcess());
        ASSERT_TRUE (process->start (ostrel::test::childRoleCommand ("preferences-writer", { juce::String (i) })));
    }

    for (auto* process : processes)
    {
        EXPECT_TRUE (process->waitForProcessToFinish (60000));
        EXPECT_EQ (process->getExitCode(), 0u) << process->readAllProcessOutput();
    }

    // The last write of every child is there: 0 switches telemetry off, 1 auto-send on, 2 picks heat.
    const auto state = Preferences().getState();
    EXPECT_FALSE (state.telemetryEnabled);
    EXPECT_TRUE (state.crashAutoSend);
    EXPECT_EQ (state.spectrogramColourMode, SpectrogramColourMode::heat);
}

TEST_F (PreferencesFile, MovesADamagedFileAsideBeforeReadingIt)
{
    // Cut short; and 280 KB nested 40 000 deep, which the framework's parser would overflow any stack on.
    const juce::String damaged[] = {
        "<PROPERTIES><VALUE name=\"crash.autoSend\" val=\"1\"",
        "<PROPERTIES><VALUE name=\"crash.autoSend\">" + juce::String::repeatedString ("<a>", 40000) + juce::String::repeatedString ("</a>", 40000) + "</VALUE></PROPERTIES>",
    };

    for (const auto& text : damaged)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));

        Preferences preferences;
        EXPECT_FALSE (preferences.isCrashAutoSendEnabled());
        EXPECT_EQ (file.getSiblingFile ("preferences.properties.damaged").loadFileAsString(), text);

        // The next write starts a fresh file.
        ASSERT_TRUE (preferences.setLastLaunchTimeMs (7, true).wasOk());
        EXPECT_EQ (stored()["lastLaunchTimeMs"], "7");
        removeAll();
    }
}

TEST_F (PreferencesFile, ReportsAWriteThatFailedAndKeepsTheChange)
{
    // A file where the preferences folder should be: nothing can be written, not even by root.
    const auto folder = file.getParentDirectory();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    Preferences preferences;
    EXPECT_TRUE (preferences.setCrashAutoSend (true, true).failed());
    EXPECT_TRUE (preferences.isCrashAutoSendEnabled());

    // Once the way is clear, the pending change is written.
    ASSERT_TRUE (folder.deleteFile());
    EXPECT_TRUE (preferences.flush().wasOk());
    EXPECT_EQ (stored()["crash.autoSend"], "1");
}

namespace
{
int preferencesWriter (const juce::StringArray& args)
{
    // A window per round, each flipping this child's own key; the last round leaves the final value.
    const auto which = args[0].getIntValue();

    for (int round = 0; round <= 40; ++round)
    {
        const auto odd = round % 2 == 1;
        Preferences preferences;
        const auto result = which == 0   ? preferences.setTelemetryEnabled (odd, true)
                            : which == 1 ? preferences.setCrashAutoSend (! odd, true)
                                         : preferences.setSpectrogramColourMode (odd ? SpectrogramColourMode::midnight : SpectrogramColourMode::heat, true);

        if (result.failed())
            return 1;
    }

    return 0;
}

const bool writerRegistered = ostrel::test::registerChildRole ("preferences-writer", &preferencesWriter);
} // namespace
