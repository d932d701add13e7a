// Ramps through the history ring and the visualizer engine: a ramp that arrives whole, in order
// and once counts up by one from start to end.

#pragma once

#include "ui/VisualizerEngine.h"

#include <limits>
#include <numeric>
#include <vector>

namespace ostrel::test
{

inline void pushRamp (ostrel::audio::AudioRingBuffer& ring, float first, int count)
{
    std::vector<float> samples ((size_t) count);
    std::iota (samples.begin(), samples.end(), first);
    const float* channels[] = { samples.data() };
    ring.push (channels, 1, count);
}

inline ostrel::UiSnapshot snapshotAt (double sampleRate)
{
    ostrel::UiSnapshot snapshot;
    snapshot.sampleRate = sampleRate;
    return snapshot;
}

inline std::vector<float> history (const ostrel::VisualizerEngine& engine)
{
    return engine.getLatestTimeDomainBlock (std::numeric_limits<size_t>::max()).ring3;
}

/** The first place a run of values stops counting up by one, or -1. */
inline int firstBreak (const std::vector<float>& values)
{
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] != values[i - 1] + 1.0f)
            return (int) i;

    return -1;
}

} // namespace ostrel::test
