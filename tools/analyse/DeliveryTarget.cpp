#include "DeliveryTarget.h"

namespace
{
struct BuiltIn
{
    const char* name;
    double lufs, toleranceLu, maxTruePeakDb;
    const char* source;
};

constexpr BuiltIn builtIns[] = {
    { "streaming", -14.0, 1.0, -1.0, "the level the large music streaming services normalise to" },
    { "ebu-r128", -23.0, 0.5, -1.0, "EBU R 128, broadcast programmes" },
    { "atsc-a85", -24.0, 2.0, -2.0, "ATSC A/85, US television" },
};

juce::var failure (const char* rule, double measured, double limit, double gainDb)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("rule", rule);
    object->setProperty ("measured", measured);
    object->setProperty ("limit", limit);
    object->setProperty ("gainDb", gainDb);
    return object;
}
} // namespace

std::optional<DeliveryTarget> DeliveryTarget::named (const juce::String& name)
{
    for (const auto& b : builtIns)
        if (name == b.name)
            return DeliveryTarget { b.name, b.lufs, b.toleranceLu, b.maxTruePeakDb };

    return std::nullopt;
}

juce::String DeliveryTarget::describeBuiltIns()
{
    juce::String text;

    for (const auto& b : builtIns)
        text << juce::String().paddedRight (' ', 21) << juce::String (b.name).paddedRight (' ', 11) << juce::String (b.lufs, 0)
             << " LUFS +/-" << juce::String (b.toleranceLu) << " LU, <= " << juce::String (b.maxTruePeakDb, 0) << " dBTP: "
             << b.source << "\n";

    return text;
}

juce::var DeliveryTarget::judge (const juce::var& summary) const
{
    const auto integrated = (double) summary["integratedLufs"];
    const auto truePeak = (double) summary["maxTruePeakDb"];

    juce::Array<juce::var> failures;

    if (integrated > lufs + toleranceLu)
        failures.add (failure ("integratedLufs", integrated, lufs + toleranceLu, lufs - integrated));
    else if (integrated < lufs - toleranceLu)
        failures.add (failure ("integratedLufs", integrated, lufs - toleranceLu, lufs - integrated));

    if (truePeak > maxTruePeakDb)
        failures.add (failure ("maxTruePeakDb", truePeak, maxTruePeakDb, maxTruePeakDb - truePeak));

    auto* verdict = new juce::DynamicObject();
    verdict->setProperty ("target", name);
    verdict->setProperty ("pass", failures.isEmpty());
    verdict->setProperty ("failures", failures);
    return verdict;
}
