#pragma once

#include "core/OstrelState.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace ostrel
{

/** What a reading measures, which decides how it is shown. */
enum class ReadingKind
{
    loudness, ///< LUFS or LU; "-inf" at the meters' floor
    truePeak, ///< dBTP; "-inf" at the level floor
    level,    ///< dB or LU
    ratio,    ///< a plain number
    flag,     ///< yes or no
    time,     ///< seconds
    count     ///< a whole number of things
};

/**
    One reading of the meter, declared once: everything the window, the overview graph and
    korvane-analyse's reports need to name it, take it from a published record and show it.
    A new reading is a field in MeterReadouts, the code that measures it, and an entry here.
*/
struct Reading
{
    const char* key;        ///< its name in JSON reports and CSV series
    const char* label;      ///< as the window shows it
    const char* shortLabel; ///< where the label does not fit; empty when it always fits
    const char* unit;
    ReadingKind kind;
    int decimals;        ///< digits shown after the point
    float silenceFloor;  ///< at or below this it reads "-inf"; -infinity when silence has no value
    float noReading;     ///< the value that stands for "not measured yet"; NaN when there is none
    juce::uint32 colour; ///< its accent in the window's palette
    double (*valueOf) (const MeterReadouts&);

    /** Any thread. The value as measured (a flag is 0 or 1), NaN where it derives from readings not
        measured yet. */
    double of (const MeterReadouts& readouts) const { return valueOf (readouts); }

    /** Any thread. The value, or NaN when it stands for no reading (or is not finite). */
    double shown (const MeterReadouts& readouts) const;

    /** Any thread. The text for a value: "--" without a reading, "-inf" for silence, otherwise its
        digits (never "-0.0"); a flag reads "yes" or "no". */
    juce::String format (double value) const;
};

/** The readings, and the lists in which the window and the reports show them. */
namespace readings
{
extern const Reading momentary, shortTerm, integrated, truePeak, dynamicRange, correlation, sideToMid, lowBandPower,
    transientsPerBeat, clipping, loudnessRange, loudnessRangeLow, loudnessRangeHigh, crest, maxTruePeak, maxMomentary,
    maxShortTerm, clippedAnywhere, clippingSeconds, plr, nonFiniteSamples, outOfRangeSamples;

/** A reading drawn on the overview graph, named in the legend: loudness on the window's loudness
    scale (range: its plain span), the levels over the range of their shared dB axis. */
struct GraphSeries
{
    const Reading& reading;
    const char* legendLabel;
    juce::Range<float> range;
    bool shownAtFirst; ///< before the legend is clicked
};

/** A group of the stats rail's cards under a heading. */
struct RailSection
{
    const char* heading;
    std::vector<const Reading*> cards;
    bool judged; ///< the programme a delivery target judges: the target's verdict follows these cards
};

/** A column of korvane-analyse's table for people. */
struct TableColumn
{
    const Reading& reading;
    const char* heading;
};

/** The stats rail's sections, top to bottom. */
const std::vector<RailSection>& railSections();

/** The stats rail's cards, top to bottom, section after section. */
const std::vector<const Reading*>& railCards();

/** The overview graph's series, in legend order. */
const std::vector<GraphSeries>& overviewSeries();

/** A report's "readouts" object and the columns of its series, in order. */
const std::vector<const Reading*>& reportReadouts();

/** A report's "summary" object: the whole programme, in order. */
const std::vector<const Reading*>& reportSummary();

/** korvane-analyse's table for people, after the file name. */
const std::vector<TableColumn>& tableColumns();

/** Any thread. The readings of a list as a JSON object: each under its key, in the list's order,
    a flag as true or false, a count as a whole number, a reading not measured (yet) as null. */
juce::var toJson (const std::vector<const Reading*>& list, const MeterReadouts& readouts);
} // namespace readings

} // namespace ostrel
