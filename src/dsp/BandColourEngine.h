#pragma once

#include "core/OstrelState.h"
#include "dsp/ParallelBiquads.h"

#include <juce_dsp/juce_dsp.h>

namespace ostrel
{

/** Describes each audio block for the waveform panel: the peaks of left, right, mid and side, and the
    energy of three bands of the mid signal (low pass 200 Hz, band pass 750 Hz, high pass 2 kHz) that
    colour the waveform. Filter state carries over from block to block.

    Single-threaded: prepare, reset and process must never overlap.
*/
class BandColourEngine
{
public:
    /** The RMS at which a band reads as full scale (1). */
    static constexpr float fullScaleBandRms = 0.25f;

    /** Builds the band filters for the rate, then resets. Whichever thread prepares the processor. */
    void prepare (double sampleRate);

    /** Clears the filter state. The thread that prepares or processes. */
    void reset() noexcept;

    /** Audio thread. Describes numSamples samples of left and right (the same pointer for mono). A
        non-finite sample counts as silence here, so it never sticks in the filters. */
    void process (const float* left, const float* right, int numSamples, EnvelopePoint& envelope, WaveColourSample& colour) noexcept;

private:
    // The three band filters run side by side on the mid signal.
    static constexpr size_t lowLane = 0, midLane = 1, highLane = 2;
    ParallelBiquads bands;

    JUCE_LEAK_DETECTOR (BandColourEngine)
};

} // namespace ostrel
