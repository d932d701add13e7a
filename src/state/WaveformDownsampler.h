#pragma once

#include <vector>

namespace ostrel
{

/** The vocabulary of waveform downsampling. */
struct WaveformDownsampler
{
    /** Bucket minima and maxima in time order, one entry of each per bucket. */
    struct MinMaxEnvelope
    {
        std::vector<float> mins;
        std::vector<float> maxs;
    };
};

} // namespace ostrel
