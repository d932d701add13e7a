#pragma once

#include "state/ProjectState.h"

namespace ostrel
{

/** Writes a ProjectState to an arrangement file (its JSON form on one line) and reads it back.

    No state of its own; the caller keeps the ProjectState off other threads meanwhile (message thread).
*/
class ArrPersistence
{
public:
    /** Message thread. Creates missing parent folders, then replaces the file's contents. */
    juce::Result saveToFile (const ProjectState& state, const juce::File& file) const;

    /** Message thread. On any failure the state is left as it was. */
    juce::Result loadFromFile (ProjectState& state, const juce::File& file) const;
};

} // namespace ostrel
