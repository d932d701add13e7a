#include "advisor/RuleEngine.h"

namespace ostrel
{
namespace
{
// The usual span of dance-music tempos; both limits themselves count as inside.
constexpr double typicalMinBpm = 60.0;
constexpr double typicalMaxBpm = 180.0;

constexpr int adviceLevel = 1;
constexpr float noMarkersWeight = 0.6f;
constexpr float bpmRangeWeight = 0.5f;

AdviceNote makeNote (const char* ruleId, const char* title, const char* body, float weight)
{
    AdviceNote note;
    note.title = title;
    note.body = body;
    note.level = adviceLevel;
    note.weight = weight;
    note.barRange = { 0, 0 };
    note.ruleId = ruleId;
    return note;
}
} // namespace

std::vector<AdviceNote> RuleEngine::evaluate (const ProjectState& project) const
{
    std::vector<AdviceNote> notes;

    if (project.getMarkersNode().getNumChildren() == 0)
        notes.push_back (makeNote ("rules/basic/no_markers",
                                   "Add arrangement markers",
                                   "Drop a few markers so Ostrel can keep track of your song structure.",
                                   noMarkersWeight));

    if (const auto bpm = project.getBpm(); bpm < typicalMinBpm || bpm > typicalMaxBpm)
        notes.push_back (makeNote ("rules/basic/bpm_range",
                                   "Check tempo",
                                   "The BPM looks far outside typical dance ranges; confirm the project tempo before mixing.",
                                   bpmRangeWeight));

    return notes;
}

} // namespace ostrel
