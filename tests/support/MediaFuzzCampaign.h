#pragma once

#include "MediaFormats.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace ostrel::test
{

/**
    The media decoder's fuzz campaign: damaged files (MediaFuzzCases) decoded through MediaDecoder and
    measured with the loudness meter and the true-peak detector, in worker processes (this test binary
    in the "media-fuzz-worker" role) that may crash, hang or run out of memory without ending the
    campaign: a worker that dies is started again after the case that killed it.

    Each case has a hang bound and a memory bound; neither is a performance goal, both only catch a
    decoder that runs away. A file the decoder refuses with an error is a good outcome.
*/
class MediaFuzzCampaign
{
public:
    /** What became of one format's cases. */
    struct Tally
    {
        int cases = 0;
        int decoded = 0;            ///< opened and measured
        int errors = 0;             ///< refused with an error (fine)
        int crashes = 0;            ///< the worker died without a sanitizer report
        int hangs = 0;              ///< a case outlived the hang bound
        int sanitizerReports = 0;   ///< AddressSanitizer, UndefinedBehaviorSanitizer or LeakSanitizer spoke
        int memory = 0;             ///< a case outgrew the memory bound
        int badReadings = 0;        ///< a meter read NaN or infinity
        juce::StringArray findings; ///< the damaged files kept for the cases that failed

        int failures() const noexcept { return crashes + hangs + sanitizerReports + memory + badReadings; }
    };

    /** Runs cases first .. first + count - 1 of one format, from its seed file, keeping each failing
        case's file in the findings folder. Any thread; starts worker processes. */
    static Tally run (const MediaFormat& format, const juce::File& seedFile, juce::int64 seed, int first, int count, const juce::File& findings);

    /** Makes the seed file of a format (about 1.5 s), or returns an invalid file when ffmpeg cannot here. */
    static juce::File makeSeed (const MediaFormat& format, const juce::File& folder);

    /** The "media-fuzz-worker" role: FORMAT SEEDFILE SEED FIRST COUNT FOLDER. Prints a line as each case
        starts and one as it ends. */
    static int worker (const juce::StringArray& args);

    /** The "media-fuzz" role behind scripts/fuzz: SEED COUNT [FORMAT...]. Spreads the cases over the
        formats (all of them when none is named), prints a table per format and returns 1 when any case
        failed. */
    static int campaign (const juce::StringArray& args);

    /** The table of the tallies, one row per format and a total. */
    static juce::String table (const std::vector<std::pair<juce::String, Tally>>& tallies);

    /** A case that takes longer than this hangs. */
    static constexpr int hangSeconds = 20;
    /** A case whose peak memory grows by more than this runs away. */
    static constexpr int memoryBoundMb = 1024;
};

} // namespace ostrel::test
