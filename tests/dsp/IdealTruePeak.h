#pragma once

// The ideal band-limited reconstruction that true-peak readings are judged against: a long windowed sinc
// (Kaiser, 256 samples each side) in double precision, evaluated at 16 points per sample wherever the
// peak can be.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace ostrel::test
{

inline double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 60 && term > 1.0e-15 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

class IdealReconstruction
{
public:
    static constexpr int halfLength = 256;
    static constexpr int pointsPerSample = 16;

    IdealReconstruction()
    {
        constexpr double beta = 10.0;

        for (int p = 0; p < pointsPerSample; ++p)
        {
            auto& kernel = kernels[(size_t) p];
            kernel.resize (2 * halfLength);

            // Point n + p/16 takes samples n - halfLength + 1 ... n + halfLength.
            for (int m = -halfLength + 1; m <= halfLength; ++m)
            {
                const auto t = (double) p / pointsPerSample - m;
                const auto sinc = t == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
                const auto ratio = t / (halfLength + 1.0);
                kernel[(size_t) (m + halfLength - 1)] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / besselI0 (beta);
            }
        }
    }

    /** The reconstruction at sample n plus p/16 (samples outside the signal count as zero). */
    double at (const std::vector<double>& x, int n, int p) const
    {
        if (p == 0)
            return n >= 0 && n < (int) x.size() ? x[(size_t) n] : 0.0;

        const auto& kernel = kernels[(size_t) p];
        const auto first = std::max (0, n - halfLength + 1);
        const auto last = std::min ((int) x.size() - 1, n + halfLength);
        double sum = 0.0;

        for (int i = first; i <= last; ++i)
            sum += x[(size_t) i] * kernel[(size_t) (i - n + halfLength - 1)];

        return sum;
    }

    /** The largest magnitude of the reconstruction. A signal band-limited to half the rate cannot bend
        faster than a sine there (Bernstein), so the top lies within an eighth of a sample of a point of a
        four-times grid that reads at least 0.92 of the grid's largest: only around those is the finer
        grid needed. */
    double peak (const std::vector<double>& x) const
    {
        std::vector<std::pair<int, int>> points; // (sample, sixteenth) on the coarse grid, with their values
        std::vector<double> values;
        double coarse = 0.0;

        for (int n = -halfLength; n < (int) x.size() + halfLength; ++n)
            for (int p = 0; p < pointsPerSample; p += 4)
            {
                const auto v = std::abs (at (x, n, p));
                points.emplace_back (n, p);
                values.push_back (v);
                coarse = std::max (coarse, v);
            }

        double best = coarse;

        for (size_t i = 0; i < points.size(); ++i)
        {
            if (values[i] < 0.9 * coarse)
                continue;

            const auto centre = points[i].first * pointsPerSample + points[i].second;

            for (int offset = -3; offset <= 3; ++offset)
            {
                const auto position = centre + offset;
                const auto n = (int) std::floor ((double) position / pointsPerSample);
                best = std::max (best, std::abs (at (x, n, position - n * pointsPerSample)));
            }
        }

        return best;
    }

private:
    std::array<std::vector<double>, pointsPerSample> kernels;
};

} // namespace ostrel::test
