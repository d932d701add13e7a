#include "readings/DeliveryTarget.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{

namespace
{
struct Preset
{
    const char* name;
    const char* title;
    double lufs, toleranceLu, maxTruePeakDb;
    const char* source;
};

constexpr Preset presetTable[] = {
    { "streaming", "Streaming", -14.0, 1.0, -1.0, "the level the large music streaming services normalise to" },
    { "ebu-r128", "EBU R 128", -23.0, 0.5, -1.0, "EBU R 128, broadcast programmes" },
    { "atsc-a85", "ATSC A/85", -24.0, 2.0, -2.0, "ATSC A/85, US television" },
    { "podcast", "Podcast", -16.0, 1.0, -1.0, "spoken-word podcasts" },
};

constexpr auto customName = "custom";

// The meters take a sample that is not audio (NaN, infinite, beyond +60 dBFS) as silence, so a programme
// with such samples is judged on what remains. Up to one sample in a thousand may go: had they been as
// loud as the rest, the integrated loudness would read at most 0.005 LU low, far inside the tightest
// tolerance (0.5 LU), and a damaged stretch up to 3.6 s in an hour (0.18 s in a three-minute song) still
// passes. More means the file lacks audio the verdict would have to vouch for.
constexpr double maxInvalidSampleShare = 0.001;

bool tooManyInvalidSamples (const MeterReadouts& programme)
{
    const auto invalid = (double) (programme.nonFiniteSamples + programme.outOfRangeSamples);
    return invalid > maxInvalidSampleShare * (double) programme.programmeSamples;
}

juce::String number (double value)
{
    const auto text = juce::String (value, std::abs (value - std::round (value)) < 1.0e-9 ? 0 : 1);
    return value < 0.0 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + text.substring (1) : text;
}
} // namespace

const std::vector<DeliveryTarget>& DeliveryTarget::presets()
{
    static const auto list = [] {
        std::vector<DeliveryTarget> targets;

        for (const auto& p : presetTable)
            targets.push_back ({ p.name, p.lufs, p.toleranceLu, p.maxTruePeakDb });

        return targets;
    }();

    return list;
}

std::optional<DeliveryTarget> DeliveryTarget::named (const juce::String& name)
{
    for (const auto& target : presets())
        if (target.name == name)
            return target;

    return std::nullopt;
}

std::optional<DeliveryTarget> DeliveryTarget::custom (double lufs, double toleranceLu, double maxTruePeakDb)
{
    if (! (std::isfinite (lufs) && std::isfinite (toleranceLu) && std::isfinite (maxTruePeakDb)) || toleranceLu < 0.0)
        return std::nullopt;

    return DeliveryTarget { customName, lufs, toleranceLu, maxTruePeakDb };
}

juce::String DeliveryTarget::describePresets()
{
    juce::String text;

    for (const auto& p : presetTable)
        text << juce::String().paddedRight (' ', 21) << juce::String (p.name).paddedRight (' ', 11) << juce::String (p.lufs, 0)
             << " LUFS +/-" << juce::String (p.toleranceLu) << " LU, <= " << juce::String (p.maxTruePeakDb, 0) << " dBTP: "
             << p.source << "\n";

    return text;
}

juce::String DeliveryTarget::describeLoudness() const
{
    return number (lufs) + " LUFS";
}

juce::String DeliveryTarget::describeValues() const
{
    return describeLoudness() + " " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + number (toleranceLu) + " LU, "
           + juce::String (juce::CharPointer_UTF8 ("\xe2\x89\xa4")) + " " + number (maxTruePeakDb) + " dBTP";
}

juce::String DeliveryTarget::title() const
{
    for (const auto& p : presetTable)
        if (name == p.name)
            return p.title;

    return "Custom";
}

juce::String DeliveryTarget::toText (const std::optional<DeliveryTarget>& target)
{
    if (! target.has_value())
        return {};

    if (target->name != customName)
        return target->name;

    return juce::StringArray { customName, juce::String (target->lufs), juce::String (target->toleranceLu), juce::String (target->maxTruePeakDb) }
        .joinIntoString (":");
}

std::optional<DeliveryTarget> DeliveryTarget::fromText (const juce::String& text)
{
    const auto fields = juce::StringArray::fromTokens (text.trim(), ":", {});

    if (fields.size() != 4 || fields[0] != customName)
        return named (text.trim());

    // Each value must be a whole number, so that a damaged one is refused rather than read as 0.
    const auto read = [] (const juce::String& field) {
        return field.isNotEmpty() && field.containsOnly ("+-.0123456789eE") ? field.getDoubleValue() : std::nan ("");
    };

    return custom (read (fields[1]), read (fields[2]), read (fields[3]));
}

DeliveryTarget::Verdict DeliveryTarget::judge (const MeterReadouts& programme) const
{
    const auto integrated = readings::integrated.shown (programme);
    const auto truePeak = readings::maxTruePeak.shown (programme);

    Verdict verdict;
    verdict.target = name;

    // Silence, or less than one 400 ms block: nothing a gain could bring to the target. Nor a
    // programme the meters heard too little of.
    if (std::isnan (integrated) || std::isnan (truePeak) || tooManyInvalidSamples (programme))
    {
        verdict.measurable = false;
        return verdict;
    }

    const auto gain = lufs - integrated;
    const auto peakReduction = std::max (0.0, truePeak + gain - maxTruePeakDb);
    verdict.gainDb = gain;

    // Within tolerance the programme needs no gain: only a true peak over the ceiling as it is.
    verdict.peakReductionDb = std::max (0.0, truePeak - maxTruePeakDb);

    if (integrated > lufs + toleranceLu)
        verdict.failures.push_back ({ &readings::integrated, integrated, lufs + toleranceLu, gain, peakReduction });
    else if (integrated < lufs - toleranceLu)
        verdict.failures.push_back ({ &readings::integrated, integrated, lufs - toleranceLu, gain, peakReduction });

    if (! verdict.failures.empty())
        verdict.peakReductionDb = peakReduction;

    if (truePeak > maxTruePeakDb)
        verdict.failures.push_back ({ &readings::maxTruePeak, truePeak, maxTruePeakDb, maxTruePeakDb - truePeak, 0.0 });

    return verdict;
}

bool DeliveryTarget::Verdict::fails (const Reading& rule) const noexcept
{
    return std::any_of (failures.begin(), failures.end(), [&rule] (const Failure& failure) { return failure.rule == &rule; });
}

juce::var DeliveryTarget::Verdict::toJson() const
{
    juce::Array<juce::var> list;

    for (const auto& failure : failures)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("rule", failure.rule->key);
        object->setProperty ("measured", failure.measured);
        object->setProperty ("limit", failure.limit);
        object->setProperty ("gainDb", failure.gainDb);

        if (failure.peakReductionDb > 0.0)
            object->setProperty ("peakReductionDb", failure.peakReductionDb);

        list.add (object);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("target", target);
    object->setProperty ("pass", passes());

    if (! measurable)
        object->setProperty ("measurable", false);

    object->setProperty ("failures", list);
    return object;
}

juce::StringArray DeliveryTarget::Verdict::phrasesOf (const Failure& failure)
{
    if (failure.rule != &readings::integrated)
        return { "true peak " + juce::String (-failure.gainDb, 1) + " dB over" };

    juce::StringArray phrases { failure.gainDb < 0.0 ? "too loud" : "too quiet", "gain " + juce::String (failure.gainDb, 1) + " dB" };

    // Named as what the gain brings: the peak as it is may well be under the ceiling.
    if (failure.peakReductionDb > 0.0)
        phrases.add ("peak reduction after the gain " + juce::String (failure.peakReductionDb, 1) + " dB");

    return phrases;
}

juce::String DeliveryTarget::Verdict::describe() const
{
    if (! measurable)
        return "not measurable";

    if (passes())
        return "pass";

    juce::StringArray reasons;

    for (const auto& failure : failures)
        reasons.add (phrasesOf (failure).joinIntoString (", "));

    return "fail: " + reasons.joinIntoString ("; ");
}

} // namespace ostrel
