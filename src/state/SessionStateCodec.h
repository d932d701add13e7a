#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace ostrel
{

/** The session blob the host stores for the processor, as pure functions: UTF-8 JSON text of one
    object holding the project under "ostrel_state" and the property tree as XML text under "apvts".
    Any thread; nothing here touches shared state. */
struct SessionStateCodec
{
    /** The largest blob decoded. A session this system saves stays far below it (ProjectState's
        limits bound the project); a larger blob is refused whole before any of it is decoded. */
    static constexpr size_t maxBlobBytes = 16 * 1024 * 1024;

    /** What the blob's JSON may hold, checked before it is parsed: its values (a project of
        ProjectState::maxMarkers markers takes five per marker) and its longest string (the
        property tree's XML text, a few hundred bytes in a session). */
    static constexpr size_t maxItems = 100000;
    static constexpr size_t maxStringBytes = 1024 * 1024;

    /** The property tree holds four elements and a few short properties in a session; a larger
        one is not restored, so what is saved again stays small. */
    static constexpr size_t maxPropertyTreeBytes = 64 * 1024;
    static constexpr int maxPropertyTreeElements = 256;

    /** What a blob holds. */
    struct Contents
    {
        juce::var project;            ///< the "ostrel_state" member; void when missing
        juce::ValueTree propertyTree; ///< invalid unless the blob held a tree of the expected type
    };

    /** The blob's text (multi-line JSON, at most 15 decimal places). */
    static juce::String encode (const juce::var& project, const juce::ValueTree& propertyTree);

    /** The contents of a blob, or nothing when the bytes are not a JSON object in well-formed UTF-8
        within the limits above.
        Only a tree whose root is of treeType, within the property tree's limits, is taken: any other
        root is not a saved property store. */
    static std::optional<Contents> decode (const void* data, size_t size, const juce::Identifier& treeType);

    /** Sessions from older versions kept an on/off switch for the spectrogram, as a property of the
        root or as a child whose "id" names it; the spectrogram is always on now. Removes both, at any
        depth. */
    static void removeLegacySpectrogramEnabledFromApvtsState (juce::ValueTree tree);
};

} // namespace ostrel
