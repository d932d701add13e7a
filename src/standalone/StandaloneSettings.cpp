#include "standalone/StandaloneSettings.h"

#include "persistence/UserFile.h"
#include "state/Base64State.h"

namespace ostrel
{

namespace
{
// The framework's standalone window keeps its input switch under this key, muted when it is absent.
constexpr auto muteInputKey = "shouldMuteInput";

// The plug-in's state, as Base64State text, which the framework's window decodes without a bound.
constexpr auto pluginStateKey = "filterState";

// The plug-in's state, the device setup and a few switches.
juce::int64 maxFileBytes()
{
    return (juce::int64) Base64State::maxTextBytes() + UserFile::maxSettingsBytes;
}
} // namespace

StandaloneSettings::StandaloneSettings()
    : file (UserFile::checkedPropertiesFile (fileOptions().getDefaultFile(), maxFileBytes()), fileOptions())
{
    defaults.setValue (muteInputKey, false);
    file.setFallbackPropertySet (&defaults);

    // A plug-in state the window could not decode safely: the whole file is kept aside and the
    // Standalone starts from its defaults.
    if (const auto state = file.getValue (pluginStateKey); state.isNotEmpty() && ! Base64State::decode (state.toRawUTF8(), state.getNumBytesAsUTF8()).has_value())
    {
        if (UserFile::setAside (file.getFile(), "a plug-in state that cannot be decoded"))
            file.clear();
        else
            file.removeValue (pluginStateKey);
    }
}

juce::PropertiesFile::Options StandaloneSettings::fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#endif
    return options;
}

} // namespace ostrel
