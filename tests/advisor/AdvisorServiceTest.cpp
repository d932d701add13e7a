#include "advisor/AdvisorService.h"
#include "core/OstrelState.h"

#include <gtest/gtest.h>

namespace ostrel
{
namespace
{
struct Recorder
{
    AdvisorService::AdviceCallback callback()
    {
        return [this] (const std::vector<AdviceNote>& notes) {
            ++calls;
            last = notes;
        };
    }

    int calls = 0;
    std::vector<AdviceNote> last;
};

TEST (AdvisorServiceTest, RecomputeWithoutCallbackDoesNothing)
{
    AdvisorService service;
    ProjectState project;
    service.recompute (project);
    service.clear();
    SUCCEED();
}

TEST (AdvisorServiceTest, RecomputeCallsBackOnceEvenWithNoNotes)
{
    AdvisorService service;
    Recorder recorder;
    service.setAdviceCallback (recorder.callback());

    ProjectState project;
    service.recompute (project);
    EXPECT_EQ (recorder.calls, 1);
    ASSERT_EQ (recorder.last.size(), 1u);
    EXPECT_EQ (recorder.last[0].ruleId, "rules/basic/no_markers");

    project.addMarker (1.0, "Intro", {});
    service.recompute (project);
    EXPECT_EQ (recorder.calls, 2);
    EXPECT_TRUE (recorder.last.empty());
}

TEST (AdvisorServiceTest, ClearSendsAnEmptyListAndANewCallbackReplacesTheOld)
{
    AdvisorService service;
    Recorder first, second;
    ProjectState project;

    service.setAdviceCallback (first.callback());
    service.recompute (project);
    service.clear();
    EXPECT_EQ (first.calls, 2);
    EXPECT_TRUE (first.last.empty());

    service.setAdviceCallback (second.callback());
    service.recompute (project);
    EXPECT_EQ (first.calls, 2);
    EXPECT_EQ (second.calls, 1);
}

TEST (AdvisorServiceTest, KeepsTheSharedStateAddress)
{
    AdvisorService service;
    EXPECT_EQ (service.getSharedState(), nullptr);

    const SharedState shared;
    service.setSharedState (&shared);
    EXPECT_EQ (service.getSharedState(), &shared);
}

} // namespace
} // namespace ostrel
