#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ostrel
{

/** Any thread. The value, or the fallback when it is NaN or infinite. */
inline float finiteOr (float value, float fallback = 0.0f) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** The loudest sample measured as audio: +60 dBFS. No converter and no sensible mix bus comes near it,
    so anything beyond is a broken file or plug-in; and a pass of such samples, squared and summed, stays
    far inside the float range every meter computes in. */
constexpr float largestAudioSample = 1000.0f;

/** Samples that are not audio, counted: NaN or infinite, or finite but beyond largestAudioSample. */
struct InvalidSamples
{
    std::int64_t nonFinite = 0;
    std::int64_t outOfRange = 0;
};

/** Any thread; never allocates. Replaces every sample that is not audio by silence (0), counting each.
    Blocks of audio cost one branch-free scan. */
inline void silenceInvalidSamples (float* samples, int numSamples, InvalidSamples& counted) noexcept
{
    // On the magnitude's bits, compared as integers, infinity and NaN lie above every finite value.
    const auto magnitudeBits = [] (float value) {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits & 0x7fffffffu;
    };
    const auto limit = magnitudeBits (largestAudioSample);
    constexpr std::uint32_t infinityBits = 0x7f800000u;
    std::uint32_t found = 0;

    for (int i = 0; i < numSamples; ++i)
        found |= (std::uint32_t) (magnitudeBits (samples[i]) > limit);

    if (found == 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto bits = magnitudeBits (samples[i]);

        if (bits <= limit)
            continue;

        ++(bits >= infinityBits ? counted.nonFinite : counted.outOfRange);
        samples[i] = 0.0f;
    }
}

/** Any thread but the audio thread. Writes a developer diagnostic the first time its flag is seen
    clear: for warnings that would otherwise repeat on every block. */
inline void reportOnce (std::atomic<bool>& reported, const char* message)
{
    if (! reported.exchange (true))
        juce::Logger::outputDebugString (message);
}

} // namespace ostrel
