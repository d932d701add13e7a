#pragma once

#include "core/OstrelState.h"
#include "readings/Readings.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** A delivery target: an integrated loudness with a tolerance and a true-peak ceiling. */
class DeliveryTarget
{
public:
    /** How a programme fared against a target. */
    struct Verdict
    {
        /** A rule the programme broke: its reading, the value measured, the limit crossed, and the
            gain change in dB that meets it (for loudness, the gain that reaches the target itself). */
        struct Failure
        {
            const ostrel::Reading* rule = nullptr;
            double measured = 0.0;
            double limit = 0.0;
            double gainDb = 0.0;
        };

        juce::String target;
        std::vector<Failure> failures;

        bool passes() const noexcept { return failures.empty(); }

        /** As a report shows it: the target's name, "pass", and each failure with its rule's key. */
        juce::var toJson() const;

        /** For people: "pass", or "fail: " and what failed ("too quiet, gain 9.0 dB"). */
        juce::String describe() const;
    };

    juce::String name;
    double lufs = 0.0;
    double toleranceLu = 0.0;
    double maxTruePeakDb = 0.0;

    /** One of the built-in targets by name, or nothing. */
    static std::optional<DeliveryTarget> named (const juce::String& name);

    /** The built-in targets with their values and sources, one per line, for the help text. */
    static juce::String describeBuiltIns();

    /** Judges a programme's integrated loudness and maximum true peak. */
    Verdict judge (const ostrel::MeterReadouts& programme) const;
};
