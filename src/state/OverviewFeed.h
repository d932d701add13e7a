#pragma once

namespace ostrel
{

/** The vocabulary of a downsampled waveform overview. */
struct OverviewFeed
{
    /** One column of a downsampled waveform: its lowest and highest sample, and a third value that
        the session store does not read. */
    struct Bucket
    {
        float min = 0.0f;
        float max = 0.0f;
        float value = 0.0f;
    };
};

} // namespace ostrel
