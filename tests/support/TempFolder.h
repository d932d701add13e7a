#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::test
{

/** A fresh, uniquely named folder under the system temp folder, deleted with everything in it. */
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("korvane-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    TempFolder (const TempFolder&) = delete;
    TempFolder& operator= (const TempFolder&) = delete;

    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    const juce::File folder;
};

} // namespace ostrel::test
