#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

/**
    Writes loudness normalisation tags into FLAC, Ogg Vorbis, Opus, MP3 (ID3v2) and M4A files through
    TagLib: ReplayGain 2.0 (gain to -18 LUFS in dB, peak as a linear amplitude, the reference
    loudness) and R128 (gain to -23 LUFS in 1/256 dB, as Opus defines it). Tags of other kinds, and
    other fields of the same tag, are kept; a file that already holds the fields is not written at
    all. The file is tagged as a copy that then replaces it (see FileReplacement).
*/
class TagStamper
{
public:
    /** The fields to write, in order: a name (as Vorbis comments spell it) and its text. */
    using Fields = std::vector<std::pair<juce::String, juce::String>>;

    /** A programme's figures: integrated loudness in LUFS and the largest true peak in dBTP (NaN or
        not finite when there was none: silence). */
    struct Figures
    {
        double integrated, maxTruePeak;
    };

    /** The fields for the chosen tags, with the album's when there is one; an error when the loudness
        was not measured (there is no gain to silence). */
    static juce::String fieldsFor (bool replayGain, bool r128, const Figures& track, const std::optional<Figures>& album, Fields& fields);

    /** Any thread (one file at a time). Writes the fields: an error (the file then stays as it was), or
        empty; changed says whether the file was written. */
    static juce::String stamp (const juce::File& file, const Fields& fields, bool& changed);

    /** The file names (by extension) tags are written to. */
    static constexpr auto extensions = "flac;ogg;oga;opus;mp3;m4a;mp4";
};
