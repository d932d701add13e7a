#pragma once

#include <string>
#include <vector>

namespace ostrel
{

/** Where a programme's channels play: each channel's loudspeaker by its short name (FL, FR, FC, LFE, BL,
    BR, SL, SR, TFL and the rest of the usual set), at its nominal position, and the BS.1770 weight of
    its loudness that follows from that position: 1.41 for a loudspeaker 60 to 120 degrees to either
    side and less than 30 degrees up, 0 for a low-frequency channel, 1 for every other.

    The back pair (BL, BR) stands at 110 degrees, as the surrounds of 5.1 and quadraphony do, unless the
    layout also has a side pair, as 7.1 does: then the sides stand at 90 and the backs at 150. A name it
    does not know stands in front. Any thread; a value type.
*/
class LoudspeakerLayout
{
public:
    struct Loudspeaker
    {
        std::string name;
        double azimuthDegrees = 0.0;   ///< 0 ahead, positive to the left, up to 180 behind
        double elevationDegrees = 0.0; ///< 0 at ear height, positive above
        bool lowFrequency = false;
        int copies = 1; ///< loudspeakers that play the channel alike (a mono channel on a pair: 2)
    };

    /** The layout of these channel names, in channel order. */
    static LoudspeakerLayout fromNames (const std::vector<std::string>& names);

    /** One channel played alike on the front pair, as a mono file heard on two loudspeakers. */
    static LoudspeakerLayout dualMono();

    const std::vector<Loudspeaker>& getLoudspeakers() const noexcept { return loudspeakers; }

    /** Each channel's loudness weight, in channel order. */
    std::vector<double> loudnessWeights() const;

    /** The weight of one channel by its loudspeakers' position. */
    static double weightAt (const Loudspeaker& loudspeaker);

private:
    std::vector<Loudspeaker> loudspeakers;
};

} // namespace ostrel
