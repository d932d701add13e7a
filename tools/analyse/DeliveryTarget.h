#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** A delivery target: an integrated loudness with a tolerance and a true-peak ceiling. */
class DeliveryTarget
{
public:
    juce::String name;
    double lufs = 0.0;
    double toleranceLu = 0.0;
    double maxTruePeakDb = 0.0;

    /** One of the built-in targets by name, or nothing. */
    static std::optional<DeliveryTarget> named (const juce::String& name);

    /** The built-in targets with their values and sources, one per line, for the help text. */
    static juce::String describeBuiltIns();

    /** Judges a report's summary (integratedLufs, maxTruePeakDb): an object with the target's name,
        "pass", and for each failed rule its measured value, its limit and the gain change in dB that
        would meet it (for loudness, the gain that reaches the target itself). */
    juce::var judge (const juce::var& summary) const;
};
