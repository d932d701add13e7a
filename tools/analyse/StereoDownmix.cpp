#include "StereoDownmix.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float minus3dB = 0.70710678f;
constexpr float minus6dB = 0.5f;

bool isOneOf (const std::string& name, std::initializer_list<const char*> names)
{
    return std::any_of (names.begin(), names.end(), [&name] (const char* n) { return name == n; });
}
} // namespace

StereoDownmix::StereoDownmix (const std::vector<std::string>& channelNames)
{
    const auto count = std::max<size_t> (1, channelNames.size());
    leftGains.assign (count, 0.0f);
    rightGains.assign (count, 0.0f);

    if (count <= 2)
    {
        // Mono on both sides; stereo as it is.
        leftGains[0] = 1.0f;
        rightGains[count - 1] = 1.0f;
        return;
    }

    for (size_t c = 0; c < count; ++c)
    {
        const auto& name = channelNames[c];
        auto& left = leftGains[c];
        auto& right = rightGains[c];

        if (isOneOf (name, { "LFE", "LFE2" }))
            continue;

        if (isOneOf (name, { "FL", "FLC", "WL", "DL" }))
            left = 1.0f;
        else if (isOneOf (name, { "FR", "FRC", "WR", "DR" }))
            right = 1.0f;
        else if (name == "FC")
            left = right = minus3dB;
        else if (! name.empty() && name.back() == 'L')
            left = minus3dB; // side, back and height channels of the left
        else if (! name.empty() && name.back() == 'R')
            right = minus3dB;
        else
            left = right = minus6dB;
    }
}

void StereoDownmix::apply (const float* const* channels, float* left, float* right, int numFrames) const
{
    std::fill (left, left + numFrames, 0.0f);
    std::fill (right, right + numFrames, 0.0f);

    for (size_t c = 0; c < leftGains.size(); ++c)
    {
        for (int i = 0; i < numFrames; ++i)
        {
            left[i] += leftGains[c] * channels[c][i];
            right[i] += rightGains[c] * channels[c][i];
        }
    }
}
