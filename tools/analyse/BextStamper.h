#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/**
    Writes a programme's loudness into the broadcast extension chunk ("bext") of a WAV, BWF, RF64 or
    BW64 file, as version 2 of that chunk carries it: integrated loudness, loudness range, maximum true
    peak, maximum momentary and maximum short-term loudness, each 100 times the value rounded to a
    signed 16-bit whole number, 0x7fff where the figure was not measured. The rest of an existing chunk
    is kept; a file without one gets one before its audio. Every other chunk, the audio among them, is
    copied byte for byte; the file is replaced whole (see FileReplacement) or not at all.
*/
class BextStamper
{
public:
    /** The figures, in LUFS, LU and dBTP; NaN for one not measured. */
    struct Loudness
    {
        double integrated, range, maxTruePeak, maxMomentary, maxShortTerm;
    };

    /** What a chunk's field holds for a figure not measured. */
    static constexpr std::int16_t notMeasured = 0x7fff;

    /** The five fields in the chunk's order. */
    static std::array<std::int16_t, 5> fieldsFor (const Loudness& loudness);

    /** The five fields' names, in the chunk's order. */
    static constexpr const char* fieldNames[] = { "LoudnessValue", "LoudnessRange", "MaxTruePeakLevel", "MaxMomentaryLoudness", "MaxShortTermLoudness" };

    /** Any thread (one file at a time). Stamps the file: an error (the file then stays as it was), or
        empty when it is done; changed says whether the file was written. */
    static juce::String stamp (const juce::File& file, const Loudness& loudness, bool& changed);

    /** The file names (by extension) stamped here. */
    static constexpr auto extensions = "wav;bwf;rf64";
};
