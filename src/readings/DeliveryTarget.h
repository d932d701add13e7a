#pragma once

#include "core/OstrelState.h"
#include "readings/Readings.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace ostrel
{

/**
    A delivery target: an integrated loudness with a tolerance and a true-peak ceiling, one of the
    presets or a custom one. The window and korvane-analyse judge a programme by the same rules.
*/
struct DeliveryTarget
{
    /** How a programme fared against a target. */
    struct Verdict
    {
        /** A rule the programme broke: its reading, the value measured, the limit crossed, and the gain
            change in dB that meets it (for loudness, the gain that reaches the target itself). A
            loudness gain that would lift the true peak over the ceiling also says how much peak
            reduction (limiting) the target then needs. */
        struct Failure
        {
            const Reading* rule = nullptr;
            double measured = 0.0;
            double limit = 0.0;
            double gainDb = 0.0;
            double peakReductionDb = 0.0; ///< > 0 when the gain would take the true peak over the ceiling
        };

        juce::String target;
        bool measurable = true; ///< false for silence, less than one 400 ms block, or too many samples that were not audio
        std::vector<Failure> failures;
        double gainDb = 0.0; ///< the gain that brings the integrated loudness to the target's, failing or not

        /** The true-peak reduction (limiting) the target needs, > 0 when the true peak would cross
            the ceiling: after the gain that brings a loudness out of tolerance to the target, or as
            it is when the loudness is within tolerance. */
        double peakReductionDb = 0.0;

        bool passes() const noexcept { return measurable && failures.empty(); }

        /** Whether the programme broke the rule of this reading. */
        bool fails (const Reading& rule) const noexcept;

        /** As a report shows it: the target's name, "pass", "measurable" when it is not, and each
            failure with its rule's key. */
        juce::var toJson() const;

        /** For people: "pass", "not measurable", or "fail: " and what failed ("too quiet, gain
            9.0 dB, peak reduction after the gain 2.2 dB; true peak 1.3 dB over"). */
        juce::String describe() const;

        /** What describe() says of one failure, phrase by phrase ("too quiet", "gain 9.0 dB", "peak
            reduction after the gain 2.2 dB"; "true peak 1.3 dB over"), for a view that shows
            them on lines of their own in the same words. */
        static juce::StringArray phrasesOf (const Failure& failure);
    };

    juce::String name;
    double lufs = 0.0;
    double toleranceLu = 0.0;
    double maxTruePeakDb = 0.0;

    /** The presets: streaming, ebu-r128, atsc-a85, podcast. */
    static const std::vector<DeliveryTarget>& presets();

    /** A preset by name, or nothing. */
    static std::optional<DeliveryTarget> named (const juce::String& name);

    /** A custom target; nothing unless every value is finite and the tolerance is not negative. */
    static std::optional<DeliveryTarget> custom (double lufs, double toleranceLu, double maxTruePeakDb);

    /** The presets with their values and sources, one per line, for the help text. */
    static juce::String describePresets();

    /** "-14 LUFS ±1 LU, ≤ -1 dBTP". */
    juce::String describeValues() const;

    /** "-14 LUFS". */
    juce::String describeLoudness() const;

    /** For people: "Streaming", "EBU R 128", "ATSC A/85", "Podcast" or "Custom". */
    juce::String title() const;

    /** As saved in sessions and preferences: a preset's name, "custom:LUFS:TOLERANCE:TRUEPEAK", or
        empty for no target. */
    static juce::String toText (const std::optional<DeliveryTarget>& target);

    /** Reads toText's text back; anything unknown or damaged reads as no target. */
    static std::optional<DeliveryTarget> fromText (const juce::String& text);

    /** Judges a programme's integrated loudness and maximum true peak. */
    Verdict judge (const MeterReadouts& programme) const;
};

} // namespace ostrel
