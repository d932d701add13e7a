#pragma once

#include "OfflineRenderer.h"
#include "readings/DeliveryTarget.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>

/** What korvane-analyse was asked to do, as read from its command line. */
struct AnalyseOptions
{
    juce::StringArray names; ///< the files as given, for the table
    juce::Array<juce::File> files;
    juce::File series;
    juce::File png;
    juce::String report;                        ///< the loudness report picture's path, with {name} for each file's name; empty for none
    juce::String theme = "dark";                ///< of the report pictures
    juce::String title, client, engineer, note; ///< what the report pictures carry besides the figures
    juce::File summaryReport;                   ///< one sheet for the whole batch; none when empty
    juce::Point<int> windowSize;
    juce::Point<int> reportSize;
    int jobs = juce::jmax (1, juce::SystemStats::getNumCpus());
    bool table = false;
    bool quiet = false;
    bool verbose = false; ///< the engines' developer diagnostics on stderr
    bool help = false;
    bool version = false; ///< print the version alone
    int stream = 0;       ///< among the file's audio streams
    std::optional<ostrel::DeliveryTarget> target;
    OfflineRenderer::Options render;

    // The figures written into the files themselves (--stamp), and how albums are formed for the tags.
    bool stampBext = false;
    bool stampReplayGain = false;
    bool stampR128 = false;

    enum class Album
    {
        none,
        filesGiven, ///< --album: the files given are one album
        perFolder   ///< --album-per-folder: the files of each folder are one album
    };
    Album album = Album::none;
    bool dryRun = false; ///< print what --stamp would write, write nothing

    bool stamps() const noexcept { return stampBext || stampReplayGain || stampR128; }

    AnalyseOptions();

    /** Reads the arguments (without the program's name), taking "~" and "~/..." in the given home folder as
        a shell would: an error text, or empty on success. An output that would replace an input, a folder,
        a file of another kind or another output is an error here, before any work. */
    juce::String parse (const juce::StringArray& args, const juce::File& userHome);

    static constexpr auto usage = "usage: korvane-analyse [--block N] [--bpm BPM] [--jobs N] [--table] [--quiet | --verbose] [--stream N] [--dual-mono] "
                                  "[--target NAME | --lufs X --tolerance T --max-true-peak P] "
                                  "[--series CSV] [--png PNG] [--report PNG|SVG|PDF] [--theme dark|light] [--title T] [--client C] "
                                  "[--engineer E] [--note N] [--summary-report PDF|PNG|SVG] [--size WxH] "
                                  "[--stamp bext|replaygain|r128]... [--album | --album-per-folder] [--dry-run] FILE...";

    static constexpr auto formatsRead = "WAV, RF64, BWF, AIFF, FLAC, MP3, Ogg Vorbis, Opus, AAC/M4A, ALAC, WavPack, or the audio of MP4, MOV, MKV or MXF";

    /** The loudness report picture's file for one of the files: {name} replaced by the file's name without
        its extension (its whole name when that leaves nothing but dots). */
    juce::File reportFileFor (const juce::File& file) const;

    /** What --help prints. */
    static juce::String helpText();

private:
    juce::String checkOutputs() const;
};
