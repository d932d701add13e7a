#pragma once

#include "readings/DeliveryTarget.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <optional>
#include <vector>

namespace ostrel
{

/**
    Everything the loudness report picture shows about one programme: what the file is, its
    readings every 100 ms, the figures for the whole file and, when it was judged, the delivery
    target and the verdict. Plain data: whoever measured the file fills it in. A value that is NaN
    is "no reading" (not measured yet, or not measurable).
*/
struct LoudnessReport
{
    static constexpr float noReading = std::numeric_limits<float>::quiet_NaN();

    /** The readings at the end of one 100 ms step of the programme. */
    struct Step
    {
        /** The step's true peak as a series' column names it (the live reading "truePeakDb" holds and decays). */
        static constexpr const char* truePeakKey = "stepTruePeakDb";

        double timeSeconds = 0.0; ///< the end of the step, from the start of the file
        float momentaryLufs = noReading;
        float shortTermLufs = noReading;
        float integratedLufs = noReading;
        float truePeakDb = noReading; ///< the largest true peak within the step

        /** Any thread. The step as the readings show it, from the readouts at its end and the largest
            true peak within it. */
        static Step of (double timeSeconds, const MeterReadouts& readouts, float stepTruePeakDb);
    };

    juce::String title;         ///< the file name
    juce::String format;        ///< free text, such as "PCM 24-bit" or "MP3 320 kb/s"
    juce::String channelLayout; ///< free text, such as "5.1"; empty to name only the count
    double durationSeconds = 0.0;
    double sampleRate = 0.0;
    int channels = 0;

    std::vector<Step> series;

    // The whole programme, as the readings of the same names measure it (doubles, as reports carry them).
    double integratedLufs = noReading;
    double loudnessRange = noReading;
    double loudnessRangeLowLufs = noReading;
    double loudnessRangeHighLufs = noReading;
    double maxMomentaryLufs = noReading;
    double maxShortTermLufs = noReading;
    double maxTruePeakDb = noReading;
    double plr = noReading;             ///< peak to loudness ratio: the largest true peak above the integrated loudness
    double clippingSeconds = noReading; ///< how long the programme clipped
    double samplePeakDb = noReading;    ///< the largest sample, in dBFS; NaN when whoever measured did not look

    // What the person handing the report over adds to it; empty ones are not shown.
    juce::String programmeTitle; ///< the work's title, shown above the file name
    juce::String client;
    juce::String engineer;
    juce::String note;
    juce::Time measuredAt; ///< when it was measured; not shown when left at 0 (1970)

    std::optional<DeliveryTarget> target;
    std::optional<DeliveryTarget::Verdict> verdict; ///< the target's judgement of the programme, shown as it describes itself

    /** Any thread. Takes the whole programme's figures from a meter's readouts, as the readings show them
        (no reading as NaN). */
    void setSummary (const MeterReadouts& programme);

    /** Any thread. A figure as the reading prints it everywhere, with its unit ("-14.2 LUFS", "7.9 LU",
        "-1.0 dBTP"): "--" when there is no reading, "-inf" with its unit for silence. */
    static juce::String formatFigure (const Reading& reading, double value);

    /** Any thread. A time from the start of the file as mm:ss, or h:mm:ss when withHours (a programme
        that runs past an hour labels every time that way). Negative or non-finite times read 00:00. */
    static juce::String formatTime (double seconds, bool withHours);

    /** Any thread. How long the time axis runs: the duration, or the last step when the series runs
        further; 0 when neither is known. */
    double timelineSeconds() const noexcept;
};

} // namespace ostrel
