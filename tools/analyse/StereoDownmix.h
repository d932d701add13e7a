#pragma once

#include <string>
#include <vector>

/**
    The usual stereo downmix of a file's channels, for the plug-in (a stereo effect) to play: front
    left and right as they are, the centre and the surrounds on their sides at -3 dB, the LFE left out.
    Mono plays on both sides, as on a stereo track; stereo passes unchanged. Any thread.
*/
class StereoDownmix
{
public:
    /** From each channel's position ("FL", "FC", "LFE", "SL", ...); unknown positions go to both sides
        at -6 dB. */
    explicit StereoDownmix (const std::vector<std::string>& channelNames);

    /** Mixes numFrames frames of every channel into left and right. */
    void apply (const float* const* channels, float* left, float* right, int numFrames) const;

    /** True when it does more than pass two channels (or one on both sides) through. */
    bool mixes() const noexcept { return leftGains.size() > 2; }

private:
    std::vector<float> leftGains, rightGains;
};
