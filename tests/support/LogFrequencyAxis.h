#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace ostrel::test
{

/** Where a frequency sits on the analysers' log axis, from 0 at 20 Hz to 1 at half the sample rate.
    Worked out here, not taken from the views, so a test checks them against it. */
inline double logFrequencyPosition (double frequency, double sampleRate)
{
    return std::log10 (frequency / 20.0) / std::log10 (sampleRate * 0.5 / 20.0);
}

/** The index of the largest value: the brightest row of a spectrogram column. */
inline int indexOfLargest (const std::vector<float>& values)
{
    return (int) (std::max_element (values.begin(), values.end()) - values.begin());
}

} // namespace ostrel::test
