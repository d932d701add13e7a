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

DeliveryTarget::Verdict DeliveryTarget::judge (const ostrel::MeterReadouts& programme) const
{
    using namespace ostrel;
    const auto integrated = readings::integrated.of (programme);
    const auto truePeak = readings::maxTruePeak.of (programme);

    Verdict verdict { name, {} };

    if (integrated > lufs + toleranceLu)
        verdict.failures.push_back ({ &readings::integrated, integrated, lufs + toleranceLu, lufs - integrated });
    else if (integrated < lufs - toleranceLu)
        verdict.failures.push_back ({ &readings::integrated, integrated, lufs - toleranceLu, lufs - integrated });

    if (truePeak > maxTruePeakDb)
        verdict.failures.push_back ({ &readings::maxTruePeak, truePeak, maxTruePeakDb, maxTruePeakDb - truePeak });

    return verdict;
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
        list.add (object);
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("target", target);
    object->setProperty ("pass", passes());
    object->setProperty ("failures", list);
    return object;
}

juce::String DeliveryTarget::Verdict::describe() const
{
    if (passes())
        return "pass";

    juce::StringArray reasons;

    for (const auto& failure : failures)
    {
        if (failure.rule == &ostrel::readings::integrated)
            reasons.add ((failure.gainDb < 0.0 ? "too loud, gain " : "too quiet, gain ") + juce::String (failure.gainDb, 1) + " dB");
        else
            reasons.add ("true peak " + juce::String (-failure.gainDb, 1) + " dB over");
    }

    return "fail: " + reasons.joinIntoString ("; ");
}
