#pragma once

// Loudness computed the slow, exact way, to judge the meters by: every channel K-weighted in double
// precision with the standard's filters, the weighted power summed into running totals, and any window
// of any length ending at any sample read from them.

#include "dsp/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ostrel::test
{

class IdealLoudness
{
public:
    /** Weighs every channel of the audio (by `weights`, 1 where none is given). */
    IdealLoudness (const juce::AudioBuffer<float>& audio, double sampleRate, const std::vector<double>& weights = {})
        : totals ((size_t) audio.getNumSamples() + 1, 0.0)
    {
        const auto weighting = LoudnessMeter::makeKWeighting (sampleRate);
        const auto* high = weighting.highPass->getRawCoefficients();
        const auto* shelf = weighting.shelf->getRawCoefficients();
        std::vector<double> power ((size_t) audio.getNumSamples(), 0.0);

        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const auto weight = (size_t) c < weights.size() ? weights[(size_t) c] : 1.0;
            double hx1 = 0, hx2 = 0, hy1 = 0, hy2 = 0, sx1 = 0, sx2 = 0, sy1 = 0, sy2 = 0;

            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                const double x = audio.getSample (c, i);
                const auto y = high[0] * x + high[1] * hx1 + high[2] * hx2 - high[3] * hy1 - high[4] * hy2;
                hx2 = hx1, hx1 = x, hy2 = hy1, hy1 = y;
                const auto z = shelf[0] * y + shelf[1] * sx1 + shelf[2] * sx2 - shelf[3] * sy1 - shelf[4] * sy2;
                sx2 = sx1, sx1 = y, sy2 = sy1, sy1 = z;
                power[(size_t) i] += weight * z * z;
            }
        }

        for (size_t i = 0; i < power.size(); ++i)
            totals[i + 1] = totals[i] + power[i];
    }

    int size() const noexcept { return (int) totals.size() - 1; }

    /** The loudness of the `length` samples that end before sample `end` (fewer at the start). */
    double window (int end, int length) const
    {
        const auto start = std::max (0, end - length);
        return loudnessOf ((totals[(size_t) end] - totals[(size_t) start]) / std::max (1, end - start));
    }

    /** The loudest full window of `length` samples, ending at any sample. */
    double loudest (int length) const
    {
        double best = -std::numeric_limits<double>::infinity();

        for (int end = length; end <= size(); ++end)
            best = std::max (best, window (end, length));

        return best;
    }

    static double loudnessOf (double meanSquare) { return 10.0 * std::log10 (std::max (meanSquare, 1.0e-30)) - 0.691; }

private:
    std::vector<double> totals;
};

} // namespace ostrel::test
