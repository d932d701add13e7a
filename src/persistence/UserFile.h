#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ostrel
{

/**
    The per-user files this system reads (preferences, settings, the anonymous id, crash reports)
    can be damaged or planted by anyone who can write to the user's folders, and the framework reads
    its property files with a parser that recurses once per nesting level: a file nested deeply
    enough overflows the stack of whichever process loads it. So every such file is read here first,
    within a size cap and through SafeParse, and one that fails is moved aside under a clear name,
    never deleted, before the framework would read it. Message thread.
*/
class UserFile
{
public:
    /** The largest preferences or settings file taken; each holds a handful of short values. */
    static constexpr juce::int64 maxSettingsBytes = 1024 * 1024;

    enum ReadFlags
    {
        wholeFileOnly = 0,
        cutAtLastLine = 1, ///< a larger file is cut to the whole lines within maxBytes instead of refused
        followLinks = 2    ///< a symbolic link is followed (a user's own file may be one) instead of refused
    };

    /** The text of a regular file (a pipe or device is never opened), or nothing when it is missing,
        empty, larger than maxBytes (see cutAtLastLine) or not well-formed UTF-8. */
    static std::optional<juce::String> readText (const juce::File& file, juce::int64 maxBytes, int flags = wholeFileOnly);

    /** The file for a juce::PropertiesFile to open. A file that is there but is not a property file
        this system could have written (larger than maxBytes, not UTF-8, not an XML PROPERTIES
        element within SafeParse's limits, or a value the framework would parse too deeply when it
        saves) is set aside first, so the properties start from their defaults. Where it cannot be
        moved, an empty juce::File: nothing is then read or written. */
    static juce::File checkedPropertiesFile (const juce::File& file, juce::int64 maxBytes);

    /** Moves a damaged file to "<name>.damaged" beside it (or the next free name like it) and writes
        one warning with the reason to the debug log. False when it could not be moved. */
    static bool setAside (const juce::File& file, const char* reason);
};

} // namespace ostrel
