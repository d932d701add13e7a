#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{

/** One piece of advice about the project, produced by a rule. */
struct AdviceNote
{
    juce::String title;                    ///< short headline
    juce::String body;                     ///< one-sentence explanation
    juce::StringArray listA, listB, listC; ///< further text; no rule fills them yet
    int level = 0;
    float weight = 0.0f;
    juce::Range<int> barRange; ///< bars the note refers to
    juce::String ruleId;       ///< e.g. "rules/basic/no_markers"
};

} // namespace ostrel
