#include "dsp/LoudspeakerLayout.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace ostrel
{

namespace
{
struct Nominal
{
    const char* name;
    double azimuth, elevation;
};

// Nominal positions of the usual channel names (the back pair's depends on the layout, see below).
constexpr Nominal nominal[] {
    { "FL", 30, 0 },
    { "FR", -30, 0 },
    { "FC", 0, 0 },
    { "FLC", 15, 0 },
    { "FRC", -15, 0 },
    { "BC", 180, 0 },
    { "SL", 90, 0 },
    { "SR", -90, 0 },
    { "WL", 60, 0 },
    { "WR", -60, 0 },
    { "SDL", 90, 0 },
    { "SDR", -90, 0 },
    { "DL", 30, 0 },
    { "DR", -30, 0 },
    { "TC", 0, 90 },
    { "TFL", 30, 45 },
    { "TFC", 0, 45 },
    { "TFR", -30, 45 },
    { "TBL", 135, 45 },
    { "TBC", 180, 45 },
    { "TBR", -135, 45 },
    { "TSL", 90, 45 },
    { "TSR", -90, 45 },
    { "BFL", 45, -30 },
    { "BFC", 0, -30 },
    { "BFR", -45, -30 },
};

constexpr double surroundWeight = 1.41;
constexpr double surroundFromDegrees = 60.0, surroundToDegrees = 120.0, surroundBelowDegrees = 30.0;
} // namespace

LoudspeakerLayout LoudspeakerLayout::fromNames (const std::vector<std::string>& names)
{
    const auto has = [&] (const char* name) { return std::find (names.begin(), names.end(), name) != names.end(); };
    const auto backAzimuth = has ("SL") || has ("SR") ? 150.0 : 110.0;

    LoudspeakerLayout layout;

    for (const auto& name : names)
    {
        Loudspeaker loudspeaker { name };

        if (name == "LFE" || name == "LFE2")
            loudspeaker.lowFrequency = true;
        else if (name == "BL" || name == "BR")
            loudspeaker.azimuthDegrees = name == "BL" ? backAzimuth : -backAzimuth;
        else if (const auto* known = std::find_if (std::begin (nominal), std::end (nominal), [&] (const Nominal& n) { return name == n.name; }); known != std::end (nominal))
            loudspeaker = { name, known->azimuth, known->elevation, false, 1 };

        layout.loudspeakers.push_back (loudspeaker);
    }

    return layout;
}

LoudspeakerLayout LoudspeakerLayout::dualMono()
{
    LoudspeakerLayout layout;
    layout.loudspeakers.push_back ({ "FL+FR", 30.0, 0.0, false, 2 });
    return layout;
}

double LoudspeakerLayout::weightAt (const Loudspeaker& loudspeaker)
{
    if (loudspeaker.lowFrequency)
        return 0.0;

    const auto side = std::abs (loudspeaker.azimuthDegrees);
    const auto surround = side >= surroundFromDegrees && side <= surroundToDegrees && loudspeaker.elevationDegrees < surroundBelowDegrees;
    return loudspeaker.copies * (surround ? surroundWeight : 1.0);
}

std::vector<double> LoudspeakerLayout::loudnessWeights() const
{
    std::vector<double> weights;

    for (const auto& loudspeaker : loudspeakers)
        weights.push_back (weightAt (loudspeaker));

    return weights;
}

} // namespace ostrel
