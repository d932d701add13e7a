#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{

/**
    The Standalone's settings file, named and placed as the framework's own standalone application
    names and places it (~/.config/Korvane.settings on Linux), over defaults that suit a meter: the
    audio input is on, because the meter plays nothing back and so has no feedback loop to guard
    against. A value the file holds wins over a default, so a choice the user saved is kept. A damaged
    file, or one holding a plug-in state that cannot be decoded within bounds, is moved aside before
    the framework reads it (UserFile), and the Standalone starts from its defaults. Message thread.
*/
class StandaloneSettings
{
public:
    /** Reads the file, if there is one. */
    StandaloneSettings();

    /** The file, for the framework's window, which reads and writes it; written again when this goes. */
    juce::PropertiesFile& getFile() noexcept { return file; }

    /** Where the file lives and how it is written. */
    static juce::PropertiesFile::Options fileOptions();

private:
    juce::PropertySet defaults; // the file's fallback, so it outlives the file
    juce::PropertiesFile file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSettings)
};

} // namespace ostrel
