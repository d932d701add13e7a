#pragma once

#include <cstdint>

namespace ostrel::grid
{

/** Tempo, metre and extent of a bar grid over a stretch of audio. */
struct GridParams
{
    double bpm = 120.0;          ///< quarter-note beats per minute
    int beatsPerBar = 4;         ///< beats in one bar
    double sampleRate = 48000.0; ///< samples per second
    int64_t totalSamples = 0;    ///< length of the audio covered; 0 or less means no bar table
    double barOffset = 0.0;      ///< shift of the grid in bars

    /** Any thread. Exact equality of all five fields (NaN never equals, by design of ==). */
    bool equals (const GridParams& other) const
    {
        return bpm == other.bpm && beatsPerBar == other.beatsPerBar && sampleRate == other.sampleRate && totalSamples == other.totalSamples && barOffset == other.barOffset;
    }
};

} // namespace ostrel::grid
