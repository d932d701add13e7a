// The per-user settings file that holds the e-mail address, in the test process's own home folder.

#include <gtest/gtest.h>

#include "services/UserSettings.h"

using ostrel::UserSettings;

TEST (UserSettings, StoresTheAddressInTheSettingsFileAndKeepsTheKeyWhenCleared)
{
    auto& settings = UserSettings::instance();
    const auto file = settings.getSettingsFile();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_TRUE (file.isAChildOf (home)) << "tests must run with a temporary home: " << home.getFullPathName();
    EXPECT_EQ (file.getFileName(), "Korvane.settings");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Korvane");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory().getFileName(), "Halvorn Labs");

    // Stored as given, read back without the blanks around it.
    ASSERT_TRUE (settings.setEmailForUpdates ("  someone@example.org ").wasOk());
    EXPECT_EQ (settings.getEmailForUpdates(), "someone@example.org");

    const auto stored = [&file] {
        const auto xml = juce::parseXML (file);
        auto* value = xml != nullptr ? xml->getChildByAttribute ("name", "user.emailForUpdates") : nullptr;
        return value != nullptr ? std::optional<juce::String> (value->getStringAttribute ("val")) : std::nullopt;
    };
    EXPECT_EQ (stored(), std::optional<juce::String> ("  someone@example.org "));

    ASSERT_TRUE (settings.clearEmailForUpdates().wasOk());
    EXPECT_TRUE (settings.getEmailForUpdates().isEmpty());
    EXPECT_EQ (stored(), std::optional<juce::String> (juce::String()));
}
