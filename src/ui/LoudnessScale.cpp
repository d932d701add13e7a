#include "ui/LoudnessScale.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{

namespace
{
// The plain scale, in LUFS: the quietest programme worth drawing up to full scale.
constexpr double plainLowLufs = -60.0;
constexpr double plainHighLufs = 0.0;

// Marks fall on these steps (LU); the EBU scales step in threes, as their printed scales do.
constexpr double plainSteps[] = { 1.0, 2.0, 5.0, 10.0, 20.0, 30.0 };
constexpr double ebuSteps[] = { 1.0, 3.0, 6.0, 9.0, 18.0, 27.0 };
} // namespace

LoudnessScale::LoudnessScale (Mode modeToUse, std::optional<double> targetLufs)
    : mode (modeToUse)
    , reference (targetLufs.value_or (defaultReferenceLufs))
{
}

juce::Range<double> LoudnessScale::rangeLufs() const noexcept
{
    switch (mode)
    {
        case Mode::ebuPlus9:
            return { reference - 18.0, reference + 9.0 };
        case Mode::ebuPlus18:
            return { reference - 36.0, reference + 18.0 };
        case Mode::lufs:
        case Mode::lu:
            break;
    }

    return { plainLowLufs, plainHighLufs };
}

juce::String LoudnessScale::unit() const
{
    return isRelative() ? "LU" : "LUFS";
}

juce::String LoudnessScale::nameOf (Mode m)
{
    switch (m)
    {
        case Mode::lu:
            return "LU";
        case Mode::ebuPlus9:
            return "EBU +9";
        case Mode::ebuPlus18:
            return "EBU +18";
        case Mode::lufs:
            break;
    }

    return "LUFS";
}

LoudnessScale::Mode LoudnessScale::next (Mode m) noexcept
{
    switch (m)
    {
        case Mode::lufs:
            return Mode::lu;
        case Mode::lu:
            return Mode::ebuPlus9;
        case Mode::ebuPlus9:
            return Mode::ebuPlus18;
        case Mode::ebuPlus18:
            break;
    }

    return Mode::lufs;
}

juce::String LoudnessScale::toText (Mode m)
{
    switch (m)
    {
        case Mode::lu:
            return "lu";
        case Mode::ebuPlus9:
            return "ebu9";
        case Mode::ebuPlus18:
            return "ebu18";
        case Mode::lufs:
            break;
    }

    return "lufs";
}

LoudnessScale::Mode LoudnessScale::fromText (const juce::String& text)
{
    for (const auto m : { Mode::lu, Mode::ebuPlus9, Mode::ebuPlus18 })
        if (text == toText (m))
            return m;

    return Mode::lufs;
}

float LoudnessScale::toY (double lufs, float top, float bottom) const noexcept
{
    const auto range = rangeLufs();

    // std::clamp keeps NaN as NaN (nothing drawn) and pins infinities to an end.
    const auto proportion = std::clamp ((lufs - range.getStart()) / range.getLength(), 0.0, 1.0);
    return bottom - (float) proportion * (bottom - top);
}

std::vector<double> LoudnessScale::marks (float height, float minSpacing) const
{
    const auto range = rangeLufs();
    const auto& steps = mode == Mode::ebuPlus9 || mode == Mode::ebuPlus18 ? ebuSteps : plainSteps;
    auto step = steps[std::size (steps) - 1];

    for (const auto candidate : steps)
    {
        if ((double) height * candidate / range.getLength() >= (double) minSpacing)
        {
            step = candidate;
            break;
        }
    }

    // Counted from the unit's zero, so that the marks read as round numbers in that unit.
    const auto zero = isRelative() ? reference : 0.0;
    std::vector<double> result;

    for (auto k = std::ceil ((range.getStart() - zero) / step - 1.0e-9); zero + k * step <= range.getEnd() + 1.0e-9; k += 1.0)
        result.push_back (zero + k * step);

    return result;
}

juce::String LoudnessScale::markLabel (double lufs) const
{
    const auto value = juce::roundToInt (toShown (lufs));
    return isRelative() && value > 0 ? "+" + juce::String (value) : juce::String (value);
}

} // namespace ostrel
