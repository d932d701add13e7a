#include "utils/Diagnostics.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

// Set to 1 for this one file in the test build, so the framework is not compiled again for it.
#ifndef KORVANE_DIAGNOSTICS_DEFAULT
#define KORVANE_DIAGNOSTICS_DEFAULT 0
#endif

namespace ostrel
{

namespace
{
constexpr auto environmentVariable = "KORVANE_DIAGNOSTICS";

bool fromEnvironment() noexcept
{
    const auto* value = std::getenv (environmentVariable);

    if (value == nullptr || *value == '\0')
        return KORVANE_DIAGNOSTICS_DEFAULT != 0;

    return std::strcmp (value, "0") != 0;
}

// Read once, on first use: the environment does not change under a running process.
std::atomic<bool>& switchedOn() noexcept
{
    static std::atomic<bool> on { fromEnvironment() };
    return on;
}
} // namespace

bool Diagnostics::enabled() noexcept
{
    return switchedOn().load (std::memory_order_relaxed);
}

void Diagnostics::setEnabled (bool shouldBeEnabled) noexcept
{
    switchedOn().store (shouldBeEnabled, std::memory_order_relaxed);
}

void Diagnostics::write (const juce::String& line)
{
    if (enabled())
        juce::Logger::writeToLog (line);
}

} // namespace ostrel
