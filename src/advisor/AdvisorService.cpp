#include "advisor/AdvisorService.h"

namespace ostrel
{

void AdvisorService::setAdviceCallback (AdviceCallback callback)
{
    adviceCallback = std::move (callback);
}

void AdvisorService::recompute (const ProjectState& project)
{
    if (adviceCallback)
        adviceCallback (ruleEngine.evaluate (project));
}

void AdvisorService::clear()
{
    if (adviceCallback)
        adviceCallback ({});
}

} // namespace ostrel
