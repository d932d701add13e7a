#pragma once

#include "advisor/AdviceNote.h"
#include "state/ProjectState.h"

#include <vector>

namespace ostrel
{

/** Turns the project state into advice notes, one per rule that fires, in rule order. */
class RuleEngine
{
public:
    /** Message thread (it reads the project state). Never fails. */
    std::vector<AdviceNote> evaluate (const ProjectState& project) const;
};

} // namespace ostrel
