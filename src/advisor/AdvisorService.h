#pragma once

#include "advisor/RuleEngine.h"

#include <functional>

namespace ostrel
{

struct SharedState;

/** Runs the rule engine on request and hands the notes to the registered callback.

    No lock: setAdviceCallback and recompute must not run at the same time (message thread).
*/
class AdvisorService
{
public:
    using AdviceCallback = std::function<void (const std::vector<AdviceNote>&)>;

    /** Message thread. Kept for rules that will read live state; none does yet. */
    void setSharedState (const SharedState* state) { sharedState = state; }

    /** Message thread. Null until set. */
    const SharedState* getSharedState() const { return sharedState; }

    /** Message thread. Replaces any earlier callback. */
    void setAdviceCallback (AdviceCallback callback);

    /** Message thread. Evaluates the rules and calls the callback once, even with no notes;
        does nothing while no callback is set.
    */
    void recompute (const ProjectState& project);

    /** Message thread. Calls the callback once with no notes, if one is set. */
    void clear();

private:
    const SharedState* sharedState = nullptr;
    AdviceCallback adviceCallback;
    RuleEngine ruleEngine;
};

} // namespace ostrel
