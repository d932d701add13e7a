#include "advisor/RuleEngine.h"

#include <gtest/gtest.h>

namespace ostrel
{
namespace
{
std::vector<std::string> ruleIds (const std::vector<AdviceNote>& notes)
{
    std::vector<std::string> ids;

    for (const auto& note : notes)
        ids.push_back (note.ruleId.toStdString());

    return ids;
}

TEST (RuleEngineTest, RulesFireAtTheirBoundaries)
{
    struct Case
    {
        double bpm;
        bool withMarker;
        std::vector<std::string> expected;
    };

    const Case cases[] = {
        { 120.0, false, { "rules/basic/no_markers" } },
        { 120.0, true, {} },
        { 59.9, true, { "rules/basic/bpm_range" } },
        { 60.0, true, {} },
        { 180.0, true, {} },
        { 180.1, true, { "rules/basic/bpm_range" } },
        { 40.0, true, { "rules/basic/bpm_range" } },
        { 200.0, false, { "rules/basic/no_markers", "rules/basic/bpm_range" } },
    };

    const RuleEngine engine;

    for (const auto& c : cases)
    {
        ProjectState project;
        project.setBpm (c.bpm);

        if (c.withMarker)
            project.addMarker (1.0, "Intro", {});

        EXPECT_EQ (ruleIds (engine.evaluate (project)), c.expected) << c.bpm << (c.withMarker ? " with marker" : "");
    }
}

TEST (RuleEngineTest, NotesCarryTheirFixedTexts)
{
    ProjectState project;
    project.setBpm (200.0);

    const auto notes = RuleEngine().evaluate (project);
    ASSERT_EQ (notes.size(), 2u);

    EXPECT_EQ (notes[0].title, "Add arrangement markers");
    EXPECT_EQ (notes[0].body, "Drop a few markers so Ostrel can keep track of your song structure.");
    EXPECT_FLOAT_EQ (notes[0].weight, 0.6f);

    EXPECT_EQ (notes[1].title, "Check tempo");
    EXPECT_EQ (notes[1].body, "The BPM looks far outside typical dance ranges; confirm the project tempo before mixing.");
    EXPECT_FLOAT_EQ (notes[1].weight, 0.5f);

    for (const auto& note : notes)
    {
        EXPECT_EQ (note.level, 1);
        EXPECT_EQ (note.barRange, juce::Range<int> (0, 0));
        EXPECT_TRUE (note.listA.isEmpty() && note.listB.isEmpty() && note.listC.isEmpty());
    }
}

TEST (RuleEngineTest, ClearedMarkersCountAsNone)
{
    ProjectState project;
    project.addMarker (1.0, "Intro", {});
    project.clearMarkers();

    EXPECT_EQ (ruleIds (RuleEngine().evaluate (project)), std::vector<std::string> { "rules/basic/no_markers" });
}

} // namespace
} // namespace ostrel
