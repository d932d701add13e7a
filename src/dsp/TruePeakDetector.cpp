#include "dsp/TruePeakDetector.h"

#include "core/NonFinite.h"
#include "utils/Diagnostics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ostrel
{

namespace
{
// The hold falls by 0.995 per 2048 frames at 48 kHz (about 1.02 dB per second), whatever the rate and
// the size of the blocks it is given.
constexpr double kHoldDecayPerReferenceBlock = 0.995;
constexpr double kReferenceBlockSeconds = 2048.0 / 48000.0;

// Kaiser window shapes: the first stage stays flat within 0.01 dB to 0.48 of the sample rate and leaves the
// images of what lies below that more than 66 dB down; the second stays flat to 0.3 of its own rate, above
// the quarter that the first leaves, with images more than 77 dB down.
constexpr double kFirstStageBeta = 6.0;
constexpr double kSecondStageBeta = 8.0;

// The oversampled points are searched in groups: the largest of each comes from a vectorised scan, and
// only groups that reach the candidate level are looked at point by point.
constexpr int kPointsPerGroup = 64;

// A signal limited to half the sample rate bends no faster than a sine there (Bernstein's inequality), so
// its top lies within an eighth of a sample of a point that reads at least 0.923 of it: only points above
// this fraction of the largest can lead to a higher peak between points (0.9 leaves room for the
// filter's transition band).
constexpr float kCandidateFraction = 0.9f;

// +360 dBFS: no real signal, and far enough below the float range that neither the filters nor the square
// of a slope in parabolicPeak can overflow. A chunk beyond it reads its largest sample.
constexpr float kLargestInterpolated = 1.0e18f;

constexpr float kPeakFloor = 1.0e-12f;
constexpr float kFloorDb = -100.0f;

float toDb (float gain)
{
    return juce::Decibels::gainToDecibels (std::max (gain, kPeakFloor), kFloorDb);
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 50 && term > 1.0e-12 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

/** The outer half of a Kaiser-windowed sinc that interpolates halfway between two samples, normalised to
    unit gain at 0 Hz. Tap k of `taps` sits k - (taps - 1) / 2 samples from the point it interpolates. */
template <size_t half>
void designHalfSampleInterpolator (std::array<float, half>& coefficients, double beta)
{
    const auto taps = 2.0 * (double) half;
    std::array<double, half> h {};
    double sum = 0.0;

    for (size_t k = 0; k < half; ++k)
    {
        const auto t = (double) k - (taps - 1.0) / 2.0;
        const auto x = juce::MathConstants<double>::pi * t;
        const auto ratio = t / (taps / 2.0);
        h[k] = std::sin (x) / x * besselI0 (beta * std::sqrt (1.0 - ratio * ratio)) / besselI0 (beta);
        sum += 2.0 * h[k];
    }

    for (size_t k = 0; k < half; ++k)
        coefficients[k] = (float) (h[k] / sum);
}

/** out[j] = the point halfway between in[j + half - 1] and in[j + half], for j < n, from the symmetric
    filter's outer half h. A few taps at a time go over the whole output: every output is a sum of its own,
    so nothing waits for a previous addition and the loop runs as wide as the vector unit. */
template <int half>
inline __attribute__ ((always_inline)) void interpolateHalfway (const float* in, float* __restrict out, int n, const float* h)
{
    constexpr int taps = 2 * half;
    constexpr int group = half % 4 == 0 ? 4 : 2;
    static_assert (half % group == 0, "taps are taken in whole groups");
    std::fill_n (out, n, 0.0f);

    for (int t = 0; t < half; t += group)
    {
        for (int j = 0; j < n; ++j)
        {
            float sum = 0.0f;

            for (int g = 0; g < group; ++g)
                sum += h[t + g] * (in[j + t + g] + in[j + taps - 1 - t - g]);

            out[j] += sum;
        }
    }
}

// The interpolators are most of the detector's cost. Where the compiler can, they also come in a
// 256-bit vector form that the loader picks on processors that have it (the same arithmetic, wider).
// Not under ThreadSanitizer: the loader runs the instrumented picker before the sanitizer has started.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__ELF__) && ! defined(__SANITIZE_THREAD__)
#define OSTREL_WIDE_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
#define OSTREL_WIDE_VECTOR_CLONES
#endif

OSTREL_WIDE_VECTOR_CLONES void interpolateFirstStage (const float* in, float* out, int n, const float* h)
{
    interpolateHalfway<TruePeakDetector::firstStageTaps / 2> (in, out, n, h);
}

OSTREL_WIDE_VECTOR_CLONES void interpolateSecondStage (const float* in, float* out, int n, const float* h)
{
    interpolateHalfway<TruePeakDetector::secondStageTaps / 2> (in, out, n, h);
}

/** Interleaves `samples` (delayed by `delay`) with the points halfway between them. */
void interleave (const float* samples, int delay, const float* mids, int n, float* out)
{
    for (int j = 0; j < n; ++j)
    {
        out[2 * j] = samples[j + delay];
        out[2 * j + 1] = mids[j];
    }
}

/** True when any sample is NaN or infinite (an exponent of all ones); branch-free so it vectorises. */
bool anyNonFinite (const float* samples, int n)
{
    std::uint32_t found = 0;

    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (std::uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
    }

    return found != 0;
}

float absolutePeak (const float* samples, int n)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, n);
    return std::max (-range.getStart(), range.getEnd());
}

/** The top of the parabola through a local maximum of |y| and its neighbours, when they share its sign. */
float parabolicPeak (float before, float at, float after)
{
    if (at < 0.0f)
    {
        before = -before;
        at = -at;
        after = -after;
    }

    const auto curvature = before - 2.0f * at + after;

    if (before < 0.0f || after < 0.0f || curvature >= 0.0f)
        return at;

    const auto slope = after - before;
    return at - slope * slope / (8.0f * curvature);
}
} // namespace

void TruePeakDetector::prepare (double newSampleRate, int blockSize, int numChannels)
{
    sampleRate = std::max (1.0, newSampleRate);
    channels = std::clamp (numChannels, 1, maxChannels);
    const auto block = std::max (1, blockSize);
    oversamplingFactor = 4;
    maxInput = std::max (block * oversamplingFactor * 2, block * 4);

    designHalfSampleInterpolator (firstCoefficients, kFirstStageBeta);
    designHalfSampleInterpolator (secondCoefficients, kSecondStageBeta);
    channelPeaks.assign ((size_t) channels, 0.0f);
    oversamplerReady = false;

    try
    {
        states.assign ((size_t) channels, ChannelState {});

        for (auto& state : states)
        {
            state.firstHistory.assign (firstStageTaps - 1, 0.0f);
            state.secondHistory.assign (secondStageTaps - 1, 0.0f);
        }

        firstInput.assign ((size_t) (firstStageTaps - 1 + maxInput), 0.0f);
        firstMids.assign ((size_t) maxInput, 0.0f);
        secondInput.assign ((size_t) (secondStageTaps - 1 + 2 * maxInput), 0.0f);
        secondMids.assign ((size_t) (2 * maxInput), 0.0f);
        upsampled.assign ((size_t) (2 + 4 * maxInput), 0.0f);
        groupPeaks.assign ((size_t) ((2 + 4 * maxInput) / kPointsPerGroup + 1), 0.0f);
        oversamplerReady = true;
    }
    catch (const std::bad_alloc&)
    {
        states.clear(); // processBlock falls back to a plain sample-peak scan
    }

    reset();

    Diagnostics::write ("TruePeakDetector prepared: sr=" + juce::String (sampleRate) + " block=" + juce::String (block) + " maxInput=" + juce::String (maxInput) + " channels=" + juce::String (channels));
}

void TruePeakDetector::reset()
{
    for (auto& state : states)
        resetChannel (state);

    std::fill (channelPeaks.begin(), channelPeaks.end(), 0.0f);
    overallPeak = lastBlockPeak = lastBlockReconstructedPeak = 0.0f;
}

void TruePeakDetector::resetChannel (ChannelState& state)
{
    std::fill (state.firstHistory.begin(), state.firstHistory.end(), 0.0f);
    std::fill (state.secondHistory.begin(), state.secondHistory.end(), 0.0f);
    state.lastPoints = {};
}

void TruePeakDetector::processBlock (const juce::AudioBuffer<float>& block)
{
    const auto n = block.getNumSamples();
    const auto c = block.getNumChannels();

    if (n <= 0 || c <= 0 || channels <= 0)
        return;

    const auto decay = (float) std::pow (kHoldDecayPerReferenceBlock, n / (kReferenceBlockSeconds * sampleRate));

    if (! oversamplerReady)
    {
        processWithoutOversampler (block, decay);
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    float blockPeak = 0.0f, reconstructedPeak = 0.0f;

    // Every detector channel is measured: a mono block fills both, so both holds read alike.
    for (int j = 0; j < channels; ++j)
    {
        const auto* input = block.getReadPointer (std::min (j, c - 1));
        float points = 0.0f, samples = 0.0f;

        for (int start = 0; start < n; start += maxInput)
        {
            float chunkSamples = 0.0f;
            const auto chunkPoints = measureChunk (states[(size_t) j], input + start, std::min (maxInput, n - start), chunkSamples);

            if (chunkPoints < 0.0f)
            {
                static std::atomic<bool> reported { false };
                reportOnce (reported, "TruePeakDetector: non-finite channel peak detected, clamping to 0");
                continue;
            }

            points = std::max (points, chunkPoints);
            samples = std::max (samples, chunkSamples);
        }

        // The interpolators delay the signal; the block's own samples keep the hold at or above them now.
        const auto peak = std::max (points, samples);
        channelPeaks[(size_t) j] = std::max (decay * channelPeaks[(size_t) j], peak);
        blockPeak = std::max (blockPeak, peak);
        reconstructedPeak = std::max (reconstructedPeak, points);
    }

    if (! std::isfinite (blockPeak) || blockPeak < 0.0f)
    {
        static std::atomic<bool> reported { false };
        reportOnce (reported, "TruePeakDetector: non-finite overall peak detected, clamping to 0");
        blockPeak = reconstructedPeak = 0.0f;
    }

    overallPeak = std::max (decay * overallPeak, blockPeak);
    lastBlockPeak = blockPeak;
    lastBlockReconstructedPeak = reconstructedPeak;
}

float TruePeakDetector::measureChunk (ChannelState& state, const float* input, int numSamples, float& samplePeak)
{
    // A non-finite sample, or one so large that the arithmetic could overflow, would stay in the
    // interpolators' history; start them afresh instead.
    samplePeak = anyNonFinite (input, numSamples) ? -1.0f : absolutePeak (input, numSamples);

    if (samplePeak < 0.0f || samplePeak > kLargestInterpolated)
    {
        resetChannel (state);
        return samplePeak;
    }

    constexpr int firstHistory = firstStageTaps - 1;
    constexpr int secondHistory = secondStageTaps - 1;
    const auto k = numSamples;

    // First stage: the input with the points halfway between its samples, at twice the rate.
    std::copy (state.firstHistory.begin(), state.firstHistory.end(), firstInput.begin());
    std::copy (input, input + k, firstInput.begin() + firstHistory);
    interpolateFirstStage (firstInput.data(), firstMids.data(), k, firstCoefficients.data());

    std::copy (state.secondHistory.begin(), state.secondHistory.end(), secondInput.begin());
    interleave (firstInput.data(), firstStageTaps / 2 - 1, firstMids.data(), k, secondInput.data() + secondHistory);
    std::copy (firstInput.begin() + k, firstInput.begin() + k + firstHistory, state.firstHistory.begin());

    // Second stage: the same again at twice that rate. The two points carried over from the last chunk come
    // first, so a maximum on the boundary is still compared with both neighbours.
    interpolateSecondStage (secondInput.data(), secondMids.data(), 2 * k, secondCoefficients.data());
    upsampled[0] = state.lastPoints[0];
    upsampled[1] = state.lastPoints[1];
    interleave (secondInput.data(), secondStageTaps / 2 - 1, secondMids.data(), 2 * k, upsampled.data() + 2);
    std::copy (secondInput.begin() + 2 * k, secondInput.begin() + 2 * k + secondHistory, state.secondHistory.begin());

    const auto total = 2 + 4 * k;
    state.lastPoints = { upsampled[(size_t) total - 2], upsampled[(size_t) total - 1] };

    const auto* y = upsampled.data();
    const auto numGroups = (total + kPointsPerGroup - 1) / kPointsPerGroup;
    float largestPoint = 0.0f;

    for (int g = 0; g < numGroups; ++g)
    {
        const auto first = g * kPointsPerGroup;
        groupPeaks[(size_t) g] = absolutePeak (y + first, std::min (kPointsPerGroup, total - first));
        largestPoint = std::max (largestPoint, groupPeaks[(size_t) g]);
    }

    auto peak = largestPoint;
    const auto threshold = kCandidateFraction * largestPoint;

    for (int g = 0; g < numGroups; ++g)
    {
        if (groupPeaks[(size_t) g] < threshold)
            continue;

        // The very first and last points lack a neighbour; the last is looked at with the next chunk.
        const auto end = std::min ((g + 1) * kPointsPerGroup, total - 1);

        for (int i = std::max (1, g * kPointsPerGroup); i < end; ++i)
        {
            const auto a = std::abs (y[i]);

            if (a >= threshold && a >= std::abs (y[i - 1]) && a > std::abs (y[i + 1]))
                peak = std::max (peak, parabolicPeak (y[i - 1], y[i], y[i + 1]));
        }
    }

    return peak;
}

void TruePeakDetector::processWithoutOversampler (const juce::AudioBuffer<float>& block, float decay)
{
    static std::atomic<bool> reported { false };
    reportOnce (reported, "TruePeakDetector: oversampler unavailable, falling back to peak scan");

    const auto lastChannel = block.getNumChannels() - 1;
    float largest = 0.0f;

    for (int j = 0; j < channels; ++j)
    {
        const auto* samples = block.getReadPointer (std::min (j, lastChannel));
        const auto n = block.getNumSamples();
        const auto peak = anyNonFinite (samples, n) ? 0.0f : absolutePeak (samples, n);
        channelPeaks[(size_t) j] = peak;
        largest = std::max (largest, peak);
    }

    overallPeak = std::max (decay * overallPeak, largest);
    lastBlockPeak = lastBlockReconstructedPeak = largest;
}

float TruePeakDetector::getTruePeakDbOverall() const
{
    return toDb (overallPeak);
}

float TruePeakDetector::getLastBlockTruePeakDb() const
{
    return toDb (lastBlockPeak);
}

float TruePeakDetector::getLastBlockReconstructedPeakDb() const
{
    return toDb (lastBlockReconstructedPeak);
}

float TruePeakDetector::getTruePeakDbPerChannel (int channel) const
{
    if (channel < 0 || channel >= (int) channelPeaks.size())
        return kFloorDb;

    return toDb (channelPeaks[(size_t) channel]);
}

} // namespace ostrel
