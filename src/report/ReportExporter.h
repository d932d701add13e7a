#pragma once

#include "core/ProgrammeHistory.h"
#include "readings/DeliveryTarget.h"
#include "report/LoudnessReport.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace ostrel
{

/**
    The window's "Export report…": the measurement since its last restart written as the report
    picture and a CSV. It reads the programme's history and the newest readings the analysis
    published, never the audio thread's state, so exporting never holds up the audio.
*/
class ReportExporter
{
public:
    /** What the window knows of the programme it measured. */
    struct Programme
    {
        const ProgrammeHistory& history;
        MeterReadouts readouts; ///< the newest published readings: the programme's figures
        std::optional<DeliveryTarget> target;
        double sampleRate = 0.0;
        int channels = 2;
    };

    /** Any thread. The report of the programme: every history row of one generation as a step, the
        figures, the target and its verdict. */
    static LoudnessReport makeReport (const Programme& programme, const juce::String& title);

    /** Any thread. The measurement as CSV: a row per 100 ms step (time, momentary, short-term,
        integrated and the step's true peak, named as korvane-analyse's series names them; an empty
        cell where there is no reading), then, after an empty line, the programme's figures (a
        report's summary) as reading,value rows, with the target and its verdict when one is chosen. */
    static juce::String makeCsv (const LoudnessReport& report, const MeterReadouts& programmeReadouts);

    /** Message thread (the report draws with the framework's fonts). Writes "<stem>.png" and
        "<stem>.csv" into the folder; a clear error when either cannot be written. */
    static juce::Result exportTo (const juce::File& folder, const juce::String& stem, const Programme& programme);
};

} // namespace ostrel
