#include "readings/Readings.h"

#include "ui/Palette.h"

#include <cmath>
#include <limits>

namespace ostrel
{

namespace
{
constexpr float none = std::numeric_limits<float>::quiet_NaN();

// The live loudness under BS.1770's absolute gate holds no programme (a tail, a hiss): it reads
// "-inf", as silence does, so momentary and short-term never disagree about a quiet stretch.
constexpr float absoluteGateLufs = -70.0f;

/** The maximum true peak over the integrated loudness; NaN without either. */
double peakToLoudness (const MeterReadouts& r)
{
    if (r.maxTruePeakDb == noReadingDb || r.integratedLufs == noReadingDb)
        return std::numeric_limits<double>::quiet_NaN();

    return (double) r.maxTruePeakDb - (double) r.integratedLufs;
}
} // namespace

double Reading::shown (const MeterReadouts& readouts) const
{
    const auto value = of (readouts);
    return value == (double) noReading ? std::numeric_limits<double>::quiet_NaN() : value;
}

juce::String Reading::format (double value) const
{
    if (std::isnan (value) || value == (double) noReading)
        return "--";

    if (kind == ReadingKind::flag)
        return value != 0.0 ? "yes" : "no";

    // Whole, however large: the framework would write a million in six significant digits.
    if (kind == ReadingKind::count)
        return juce::String ((juce::int64) value);

    if (value <= (double) silenceFloor)
        return "-inf";

    // The framework would spell these "inf"; a meter shows that it has no reading.
    if (! std::isfinite (value))
        return "--";

    const auto text = juce::String (value, decimals, false);

    // A value that rounds to zero reads 0.0, never -0.0.
    return text.startsWithChar ('-') && text.containsOnly ("-0.") ? text.substring (1) : text;
}

namespace readings
{
using K = ReadingKind;

// clang-format off
    const Reading momentary         { "momentaryLufs",     "Momentary",     "LUFS M", "LUFS",     K::loudness, 1, absoluteGateLufs, noReadingDb, palette::loudness,     [] (const MeterReadouts& r) { return (double) r.momentaryLufs; } };
    const Reading shortTerm         { "shortTermLufs",     "Short-term",    "LUFS S", "LUFS",     K::loudness, 1, absoluteGateLufs, noReadingDb, palette::shortTermLoudness, [] (const MeterReadouts& r) { return (double) r.shortTermLufs; } };
    const Reading integrated        { "integratedLufs",    "Integrated",    "LUFS I", "LUFS",     K::loudness, 1, silenceLufs, noReadingDb, palette::loudness,          [] (const MeterReadouts& r) { return (double) r.integratedLufs; } };
    const Reading truePeak          { "truePeakDb",        "True Peak",     "TP",    "dBTP",     K::truePeak, 1, levelFloorDb, noReadingDb, palette::truePeak,         [] (const MeterReadouts& r) { return (double) r.truePeakDb; } };
    const Reading dynamicRange      { "dynamicRangeDb",    "Dynamic Range", "DR",    "dB",       K::level,    1, none, none, palette::dynamicRange,                    [] (const MeterReadouts& r) { return (double) r.dynamicRangeDb; } };
    const Reading correlation       { "correlation",       "Correlation",   "Corr",  "",         K::ratio,    2, none, none, palette::correlation,                     [] (const MeterReadouts& r) { return (double) r.correlation; } };
    const Reading sideToMid         { "sideToMidDb",       "Side/Mid",      "S/M",   "dB",       K::level,    1, none, none, palette::labelText,                       [] (const MeterReadouts& r) { return (double) r.sideToMidDb; } };
    const Reading lowBandPower      { "lowBandPower",      "Low Band",      "Low",   "",         K::ratio,    4, none, none, palette::labelText,                       [] (const MeterReadouts& r) { return (double) r.lowBandPower; } };
    const Reading transientsPerBeat { "transientsPerBeat", "Transients",    "Trans", "per beat", K::ratio,    2, none, none, palette::labelText,                       [] (const MeterReadouts& r) { return (double) r.transientsPerBeat; } };
    const Reading clipping          { "clipping",          "Clipping",      "Clip",  "",         K::flag,     0, none, none, palette::truePeak,                        [] (const MeterReadouts& r) { return r.clipping ? 1.0 : 0.0; } };
    const Reading loudnessRange     { "loudnessRange",     "Loudness Range", "LRA",  "LU",       K::level,    1, none, noReadingDb, palette::loudness,                 [] (const MeterReadouts& r) { return (double) r.loudnessRange; } };
    const Reading loudnessRangeLow  { "loudnessRangeLowLufs", "LRA Low",    "Low",   "LUFS",     K::loudness, 1, silenceLufs, noReadingDb, palette::loudness,          [] (const MeterReadouts& r) { return (double) r.loudnessRangeLowLufs; } };
    const Reading loudnessRangeHigh { "loudnessRangeHighLufs", "LRA High",  "High",  "LUFS",     K::loudness, 1, silenceLufs, noReadingDb, palette::loudness,          [] (const MeterReadouts& r) { return (double) r.loudnessRangeHighLufs; } };
    const Reading crest             { "crestFactorDb",     "Crest Factor",  "Crest", "dB",       K::level,    1, none, none, palette::crest,                           [] (const MeterReadouts& r) { return (double) crestFactorOrNaN (r); } };
    const Reading maxTruePeak       { "maxTruePeakDb",     "Max True Peak", "Max TP", "dBTP",    K::truePeak, 1, levelFloorDb, noReadingDb, palette::truePeak,         [] (const MeterReadouts& r) { return (double) r.maxTruePeakDb; } };
    const Reading maxMomentary      { "maxMomentaryLufs",  "Max Momentary", "Max M", "LUFS",     K::loudness, 1, silenceLufs, noReadingDb, palette::loudness,          [] (const MeterReadouts& r) { return (double) r.maxMomentaryLufs; } };
    const Reading maxShortTerm      { "maxShortTermLufs",  "Max Short-term", "Max S", "LUFS",     K::loudness, 1, silenceLufs, noReadingDb, palette::shortTermLoudness, [] (const MeterReadouts& r) { return (double) r.maxShortTermLufs; } };
    const Reading clippedAnywhere   { "clipping",          "Clipped",       "Clip",  "",         K::flag,     0, none, none, palette::truePeak,                        [] (const MeterReadouts& r) { return r.clippingSeconds > 0.0 ? 1.0 : 0.0; } };
    const Reading clippingSeconds   { "clippingSeconds",   "Clipping Time", "Clip",  "s",        K::time,     1, none, none, palette::truePeak,                        [] (const MeterReadouts& r) { return r.clippingSeconds; } };
    const Reading plr               { "plr",               "PLR",           "",      "dB",       K::level,    1, none, none, palette::crest,                           [] (const MeterReadouts& r) { return peakToLoudness (r); } };
    const Reading nonFiniteSamples  { "nonFiniteSamples",  "Non-finite Samples", "NaN/Inf", "samples", K::count, 0, none, none, palette::truePeak,              [] (const MeterReadouts& r) { return (double) r.nonFiniteSamples; } };
    const Reading outOfRangeSamples { "outOfRangeSamples", "Out-of-range Samples", "> +60 dB", "samples", K::count, 0, none, none, palette::truePeak,            [] (const MeterReadouts& r) { return (double) r.outOfRangeSamples; } };
// clang-format on

const std::vector<RailSection>& railSections()
{
    // The programme since the last reset, then what follows the audio as it plays.
    static const std::vector<RailSection> sections {
        { "Programme", { &integrated, &loudnessRange, &maxTruePeak, &maxMomentary, &maxShortTerm, &plr }, true },
        { "Live", { &momentary, &shortTerm, &truePeak, &dynamicRange, &crest, &correlation }, false },
    };
    return sections;
}

const std::vector<const Reading*>& railCards()
{
    static const auto cards = [] {
        std::vector<const Reading*> all;

        for (const auto& section : railSections())
            all.insert (all.end(), section.cards.begin(), section.cards.end());

        return all;
    }();
    return cards;
}

const std::vector<GraphSeries>& overviewSeries()
{
    // The levels share one labelled dB axis, so a peak, a dynamic range and a crest can be read off it.
    static const std::vector<GraphSeries> series {
        { momentary, "LUFS-M", { -60.0f, 0.0f }, false },
        { shortTerm, "LUFS-S", { -60.0f, 0.0f }, true },
        { truePeak, "Peak", { -30.0f, 30.0f }, true },
        { dynamicRange, "Dynamic", { -30.0f, 30.0f }, true },
        { crest, "Crest", { -30.0f, 30.0f }, false },
    };
    return series;
}

const std::vector<const Reading*>& reportReadouts()
{
    static const std::vector<const Reading*> list { &momentary, &shortTerm, &integrated, &truePeak, &dynamicRange, &correlation,
                                                    &sideToMid, &lowBandPower, &transientsPerBeat, &clipping, &loudnessRange };
    return list;
}

const std::vector<const Reading*>& reportSummary()
{
    static const std::vector<const Reading*> list { &integrated, &loudnessRange, &maxTruePeak, &maxMomentary, &maxShortTerm,
                                                    &clippedAnywhere, &clippingSeconds, &plr, &loudnessRangeLow, &loudnessRangeHigh,
                                                    &nonFiniteSamples, &outOfRangeSamples };
    return list;
}

const std::vector<TableColumn>& tableColumns()
{
    static const std::vector<TableColumn> columns {
        { integrated, "integrated LUFS" },
        { loudnessRange, "range LU" },
        { maxMomentary, "max M LUFS" },
        { maxShortTerm, "max S LUFS" },
        { maxTruePeak, "max TP dBTP" },
    };
    return columns;
}

juce::var toJson (const std::vector<const Reading*>& list, const MeterReadouts& readouts)
{
    auto* object = new juce::DynamicObject();

    for (const auto* reading : list)
    {
        const auto value = reading->shown (readouts);

        if (reading->kind == ReadingKind::flag)
            object->setProperty (reading->key, value != 0.0);
        else if (reading->kind == ReadingKind::count)
            object->setProperty (reading->key, (juce::int64) value);
        else if (std::isnan (value))
            object->setProperty (reading->key, {}); // null: no reading
        else
            object->setProperty (reading->key, value);
    }

    return object;
}
} // namespace readings

} // namespace ostrel
