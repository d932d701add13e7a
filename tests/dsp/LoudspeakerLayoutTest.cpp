// Loudness weights by loudspeaker position: each layout's channels placed where the standard layouts
// put them (azimuth and elevation written out here), and the weights the rule gives for those
// positions computed here, against what the layout weighs by.

#include "dsp/LoudspeakerLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
struct Placed
{
    std::string name;
    double azimuth, elevation;
    bool lowFrequency = false;
};

/** 1.41 from 60 to 120 degrees to either side below 30 degrees up, the LFE left out, 1 elsewhere. */
double ruleFor (const Placed& p)
{
    if (p.lowFrequency)
        return 0.0;

    return std::abs (p.azimuth) >= 60.0 && std::abs (p.azimuth) <= 120.0 && p.elevation < 30.0 ? 1.41 : 1.0;
}

struct LayoutCase
{
    const char* label;
    std::vector<Placed> channels;
};
} // namespace

TEST (LoudspeakerLayout, WeighsEveryChannelByItsLoudspeakersPosition)
{
    const Placed fl { "FL", 30, 0 }, fr { "FR", -30, 0 }, fc { "FC", 0, 0 }, lfe { "LFE", 0, 0, true };
    const std::vector<LayoutCase> cases {
        { "5.1, surrounds declared as back", { fl, fr, fc, lfe, { "BL", 110, 0 }, { "BR", -110, 0 } } },
        { "5.1, surrounds declared as side", { fl, fr, fc, lfe, { "SL", 110, 0 }, { "SR", -110, 0 } } },
        { "7.1", { fl, fr, fc, lfe, { "BL", 150, 0 }, { "BR", -150, 0 }, { "SL", 90, 0 }, { "SR", -90, 0 } } },
        { "4 channels undeclared (4.0, as the decoder assumes them)", { fl, fr, fc, { "BC", 180, 0 } } },
        { "quad", { fl, fr, { "BL", 110, 0 }, { "BR", -110, 0 } } },
        { "5.1.4", { fl, fr, fc, lfe, { "SL", 110, 0 }, { "SR", -110, 0 }, { "TFL", 30, 45 }, { "TFR", -30, 45 }, { "TBL", 135, 45 }, { "TBR", -135, 45 } } },
        { "7.1.2 with top sides", { fl, fr, fc, lfe, { "BL", 150, 0 }, { "BR", -150, 0 }, { "SL", 90, 0 }, { "SR", -90, 0 }, { "TSL", 90, 45 }, { "TSR", -90, 45 } } },
        { "wide pair", { fl, fr, { "WL", 60, 0 }, { "WR", -60, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        std::vector<std::string> names;
        std::vector<double> expected;

        for (const auto& channel : c.channels)
        {
            names.push_back (channel.name);
            expected.push_back (ruleFor (channel));
        }

        EXPECT_EQ (ostrel::LoudspeakerLayout::fromNames (names).loudnessWeights(), expected);
    }
}

TEST (LoudspeakerLayout, CountsAMonoChannelOnTwoLoudspeakersTwiceAndPlacesUnknownNamesInFront)
{
    EXPECT_EQ (ostrel::LoudspeakerLayout::dualMono().loudnessWeights(), (std::vector<double> { 2.0 }));
    EXPECT_EQ (ostrel::LoudspeakerLayout::fromNames ({ "FL", "FR", "USR63", "" }).loudnessWeights(), (std::vector<double> { 1.0, 1.0, 1.0, 1.0 }));
    EXPECT_TRUE (ostrel::LoudspeakerLayout::fromNames ({}).loudnessWeights().empty());
}
