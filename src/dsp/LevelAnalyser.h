#pragma once

#include "core/OstrelState.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/ParallelBiquads.h"
#include "dsp/TruePeakDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel
{

/** The readings of one analysis block, plus whether the block counted as silence. */
struct MeterFrame : MeterReadouts
{
    bool isSilent = false; ///< the slow RMS level was below -60 dBFS
};

/** Turns one analysis block into a MeterFrame: loudness, true peak, slow RMS and dynamic range, stereo
    correlation, side-to-mid ratio, low-band power, transient rate and the clipping flag.

    Single-threaded: prepare, reset and analyse must never overlap. After prepare nothing here allocates,
    and no field of a returned frame is NaN or infinite. The readings agree with each other for samples
    up to +60 dBFS, which is all the programme meter hands on (the float sums of the level readings
    overflow far beyond it, and then read as silence while loudness and true peak read the samples).
*/
class LevelAnalyser
{
public:
    /** Clamps its inputs (1..64 channels), builds the filters and meters, then resets. Loudness and true
        peak take every channel (loudness by the weights given to setChannelWeights); the level, stereo,
        band and transient readings take the first two, the front left and right of every standard
        layout. The scratch is sized for at least a full analysis pass, whatever block size is given. Any
        thread, while the analysis thread is stopped. Allocates. */
    void prepare (double newSampleRate, int newBlockSize, int newNumChannels);

    /** The BS.1770 weight of each channel's loudness (see LoudnessMeter::setChannelWeights). Any thread,
        while the analysis thread is stopped. */
    void setChannelWeights (const std::vector<double>& weights) { loudnessMeter.setChannelWeights (weights); }

    /** Clears every reading and history, the meters' included; the tempo returns to 120 bpm.
        Analysis thread, or any thread while it is stopped. */
    void reset();

    /** Analyses one block. A mono block counts as identical left and right; bpm <= 0 keeps the last tempo.
        With measuring off the loudness programme stands by (see LoudnessMeter::process). A block longer
        than the prepared capacity is analysed in consecutive pieces and the last piece's frame is
        returned; a block without samples or channels returns the previous frame. Analysis thread. */
    MeterFrame analyse (juce::AudioBuffer<float>& block, double bpmArgument, bool measuring = true);

    /** Analyses one block of at most a full analysis pass, the true peak from truePeakAudio instead: the
        audio TruePeakDetector::leadFrames ahead of the block, so that the peak of the points it yields
        is the block's own. Analysis thread. */
    MeterFrame analyse (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& truePeakAudio, double bpmArgument, bool measuring);

    /** The end of the audio: the loudness windows that end with the last sample (see
        LoudnessMeter::measureWindowsToEnd), written into the readouts given. Analysis thread. */
    void measureLoudnessToEnd (MeterReadouts& readouts);

    /** Starts the loudness programme again (integrated loudness, range, loudest windows); every other
        reading goes on. Analysis thread. */
    void restartProgramme() { loudnessMeter.restartProgramme(); }

    /** The largest true peak of the last block analysed, without the hold. Analysis thread. */
    float getLastBlockTruePeakDb() const { return truePeakDetector.getLastBlockTruePeakDb(); }
    float getLastBlockReconstructedPeakDb() const { return truePeakDetector.getLastBlockReconstructedPeakDb(); }

private:
    MeterFrame analyseBlock (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& truePeakAudio, bool measuring);
    void filterBlock (const juce::AudioBuffer<float>& block);
    void updateRms (double meanSquare, int samples);
    void updateMidSide (const juce::AudioBuffer<float>& block);
    void updateTransientRate (int samples);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int blockSize = 512;
    int capacity = 0; // samples per channel one analyseBlock call can take without allocating

    // The RMS high-passes of both channels, the low band and the transients' high band run side by side.
    // The two bands filter the channels' sum, which reads as the sum of the channels filtered apart.
    static constexpr size_t leftRmsLane = 0, rightRmsLane = 1, lowBandLane = 2, highBandLane = 3;
    static_assert (ParallelBiquads::lanes > highBandLane);
    ParallelBiquads filters;
    std::vector<float> highBand; // the last block's high band, for the transient detector

    LoudnessMeter loudnessMeter;
    TruePeakDetector truePeakDetector;

    MeterFrame lastFrame {};
    float lowBandPower = 0.0f;
    float slowRms = 0.0f;
    float dynamicRange = 0.0f;
    float correlation = 0.0f;
    float sideToMid = 0.0f;
    float transientsPerBeat = 0.0f;
    bool clipDetected = false;
    double bpm = 120.0;

    // The transient detector: a fast and a slow envelope of the high band, whether it may fire again, and
    // the times of its recent onsets (samples since reset) in a ring, newest last.
    static constexpr int maxOnsetsKept = 256;
    float transientFast = 0.0f;
    float transientSlow = 0.0f;
    bool transientReady = true;
    std::array<std::int64_t, maxOnsetsKept> onsetTimes {};
    int onsetsKept = 0;
    int newestOnset = -1;
    std::int64_t samplesAnalysed = 0;

    JUCE_LEAK_DETECTOR (LevelAnalyser)
};

} // namespace ostrel
