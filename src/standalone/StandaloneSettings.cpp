#include "standalone/StandaloneSettings.h"

namespace ostrel
{

namespace
{
// The framework's standalone window keeps its input switch under this key, muted when it is absent.
constexpr auto muteInputKey = "shouldMuteInput";
} // namespace

StandaloneSettings::StandaloneSettings()
    : file (fileOptions())
{
    defaults.setValue (muteInputKey, false);
    file.setFallbackPropertySet (&defaults);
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
