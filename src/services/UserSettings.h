#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace ostrel
{

/**
    The per-user settings file Korvane.settings in "Halvorn Labs/Korvane" (under Library/Application
    Support on macOS), holding the e-mail address the user may leave for product updates. The
    address is only ever stored here; nothing sends it anywhere. A damaged file is moved aside
    before it is read (UserFile). Process-wide. Message thread.
*/
class UserSettings : private juce::DeletedAtShutdown
{
public:
    /** Built on first use. Deleted when the framework shuts down (in a plug-in, when its last
        instance goes), while the message thread that its file's save timer needs still exists; a
        later use builds it again. */
    static UserSettings& instance();

    ~UserSettings() override;

    JUCE_DECLARE_SINGLETON (UserSettings, false)

    /** The stored address without surrounding white space; empty when absent or without a settings file. */
    juce::String getEmailForUpdates();

    /** Stores the text unchanged and saves the file at once; fails when it could not be saved. */
    juce::Result setEmailForUpdates (const juce::String& email);

    /** Stores an empty address (the key stays in the file) and saves at once; fails when it could not be saved. */
    juce::Result clearEmailForUpdates();

    /** The settings file, or an empty juce::File when there is none. */
    juce::File getSettingsFile();

private:
    UserSettings();

    static juce::PropertiesFile::Options makeOptions();
    juce::PropertiesFile* getUserSettingsFile();
    juce::Result store (const juce::String& email);

    std::unique_ptr<juce::PropertiesFile> settings; ///< null when a damaged file could not be moved aside

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};

} // namespace ostrel
