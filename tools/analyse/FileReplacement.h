#pragma once

#include <juce_core/juce_core.h>

/**
    Replaces a file the way a crash cannot damage it: the new contents are written to a file beside it
    (same folder, so the same file system), synced, given the original's permissions and owner, and
    renamed over it; the folder is synced after. Until commit succeeds the original is untouched, and a
    replacement that is dropped removes its file.
*/
class FileReplacement
{
public:
    explicit FileReplacement (const juce::File& original);
    ~FileReplacement();

    /** Why the file may not be replaced (not a regular file, or read-only), or empty when it may. */
    static juce::String checkWritable (const juce::File& file);

    /** Where the new contents go: a hidden file beside the original whose name ends as the original's. */
    const juce::File& getFile() const noexcept { return replacement; }

    /** Syncs the new file, gives it the original's permissions and puts it in the original's place: an
        error, or empty when it is there. */
    juce::String commit();

private:
    juce::File original, replacement;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (FileReplacement)
};
