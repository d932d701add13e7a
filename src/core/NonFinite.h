#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>

namespace ostrel
{

/** Any thread. The value, or the fallback when it is NaN or infinite. */
inline float finiteOr (float value, float fallback = 0.0f) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** Any thread but the audio thread. Writes a developer diagnostic the first time its flag is seen
    clear: for warnings that would otherwise repeat on every block. */
inline void reportOnce (std::atomic<bool>& reported, const char* message)
{
    if (! reported.exchange (true))
        juce::Logger::outputDebugString (message);
}

} // namespace ostrel
