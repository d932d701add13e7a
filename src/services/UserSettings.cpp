#include "services/UserSettings.h"

#include "persistence/UserFile.h"

namespace ostrel
{

namespace
{
const juce::String emailKey = "user.emailForUpdates";
} // namespace

JUCE_IMPLEMENT_SINGLETON (UserSettings)

UserSettings& UserSettings::instance()
{
    return *getInstance();
}

UserSettings::UserSettings()
{
    // Only the user's own file: the framework's settings shared by all users would be one more file to trust.
    const auto options = makeOptions();

    if (const auto file = UserFile::checkedPropertiesFile (options.getDefaultFile(), UserFile::maxSettingsBytes); file != juce::File())
        settings = std::make_unique<juce::PropertiesFile> (file, options);
}

UserSettings::~UserSettings()
{
    clearSingletonInstance();
}

juce::PropertiesFile::Options UserSettings::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Korvane";
    options.filenameSuffix = "settings";
    options.folderName = "Halvorn Labs/Korvane";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 50;
    return options;
}

juce::PropertiesFile* UserSettings::getUserSettingsFile()
{
    return settings.get();
}

juce::String UserSettings::getEmailForUpdates()
{
    if (auto* file = getUserSettingsFile())
        return file->getValue (emailKey).trim();

    return {};
}

juce::Result UserSettings::setEmailForUpdates (const juce::String& email)
{
    return store (email);
}

juce::Result UserSettings::clearEmailForUpdates()
{
    return store ({});
}

juce::Result UserSettings::store (const juce::String& email)
{
    auto* file = getUserSettingsFile();

    if (file == nullptr)
        return juce::Result::fail ("There is no settings file");

    file->setValue (emailKey, email);

    // The file is saved now, not 50 ms later, so what the user is told is what is on disk.
    if (! file->saveIfNeeded())
        return juce::Result::fail ("Could not save the settings file");

    return juce::Result::ok();
}

juce::File UserSettings::getSettingsFile()
{
    if (auto* file = getUserSettingsFile())
        return file->getFile();

    return {};
}

} // namespace ostrel
