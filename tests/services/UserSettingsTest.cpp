// The per-user settings file that holds the e-mail address, in the test process's own home folder.

#include <gtest/gtest.h>

#include "services/UserSettings.h"

using ostrel::UserSettings;

// The settings come from the process-wide instance. The test checks that its file lies under the
// test's home before anything is written to it.
TEST (UserSettings, StoresTheAddressInTheSettingsFileAndKeepsTheKeyWhenCleared)
{
    auto& settings = UserSettings::instance();
    const auto file = settings.getSettingsFile();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // ASSERT stops the test before the write below if the home folder is the real one.
    ASSERT_TRUE (file.isAChildOf (home)) << "tests must run with a temporary home: " << home.getFullPathName();
    EXPECT_EQ (file.getFileName(), "Korvane.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Korvane");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory().getFileName(), "Halvorn Labs");

    // Stored as given, read back without the blanks around it.
    ASSERT_TRUE (settings.setEmailForUpdates ("  someone@example.org ").wasOk());
    // The getter trims the surrounding blanks on read.
    EXPECT_EQ (settings.getEmailForUpdates(), "someone@example.org");

    // The lambda parses the file afresh on each call, so it sees what reached the disk. It returns
    // nullopt when the file does not parse or has no such entry, which keeps "key missing" apart
    // from "empty value".
    const auto stored = [&file] {
        const auto xml = juce::parseXML (file);
        auto* value = xml != nullptr ? xml->getChildByAttribute ("name", "user.emailForUpdates") : nullptr;
        return value != nullptr ? std::optional<juce::String> (value->getStringAttribute ("val")) : std::nullopt;
    };
    EXPECT_EQ (stored(), std::optional<juce::String> ("  someone@example.org "));

    ASSERT_TRUE (settings.clearEmailForUpdates().wasOk());
    EXPECT_TRUE (settings.getEmailForUpdates().isEmpty());
    // After clearing, the key is still on disk with an empty value rather than nullopt.
    EXPECT_EQ (stored(), std::optional<juce::String> (juce::String()));
}

TEST (UserSettings, ADamagedFileIsMovedAsideAndTheAddressStartsEmpty)
{
    // The settings as a new process finds them: nested 200 000 deep, past any thread's stack.
    UserSettings::deleteInstance();
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Halvorn Labs/Korvane/Korvane.settings");
    // 200 000 opening tags and only the outer closing tag.
    const auto damaged = "<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 200000) + "</PROPERTIES>";
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (damaged));

    auto& settings = UserSettings::instance();
    EXPECT_EQ (settings.getSettingsFile(), file);
    EXPECT_TRUE (settings.getEmailForUpdates().isEmpty());
    // The damaged file is moved aside under a ".damaged" name with its text unchanged.
    EXPECT_EQ (file.getSiblingFile ("Korvane.settings.damaged").loadFileAsString(), damaged);

    ASSERT_TRUE (settings.setEmailForUpdates ("someone@example.org").wasOk());
    EXPECT_EQ (settings.getEmailForUpdates(), "someone@example.org");
    EXPECT_TRUE (file.existsAsFile());

    // Deleting the instance again keeps later tests from reusing one whose folder is about to be
    // removed.
    UserSettings::deleteInstance();
    (void) file.getParentDirectory().deleteRecursively();
}
