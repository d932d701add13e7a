#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel
{

/** Momentary, short-term and gated integrated loudness in LUFS, and the loudness range in LU.

    The weighting is the BS.1770 K-weighting (a high-pass and a high-frequency shelf, in double precision),
    the loudness is 10·log10 (mean square summed over channels) − 0.691. The weighted energy is gathered in
    100 ms steps of audio, whatever the size of the blocks handed in: momentary loudness covers the last
    4 steps (400 ms), short-term the last 30 (3 s), both renewed with every step. Integrated loudness gates
    the 400 ms blocks that start every 100 ms: absolute gate −70 LUFS, relative gate 10 LU below the loudness
    of the blocks above the absolute gate. The loudness range is the spread from the 10th to the 95th
    percentile of the full 3 s short-term values above −70 LUFS and 20 LU below their power mean.

    Single-threaded: prepare, reset and process must never overlap; none of them locks. After prepare nothing
    here allocates, no reading is ever NaN or infinite, and the cost of a step does not grow with the history.
*/
class LoudnessMeter
{
public:
    /** The weighted energy of a stretch of audio: one 100 ms step. */
    struct EnergyFrame
    {
        double energy = 0.0; ///< sum over channels and samples of the squared weighted values
        int numSamples = 0;  ///< samples per channel in the stretch
    };

    /** The two K-weighting stages for one sample rate. */
    struct KWeighting
    {
        juce::dsp::IIR::Coefficients<double>::Ptr highPass; ///< low-frequency roll-off stage
        juce::dsp::IIR::Coefficients<double>::Ptr shelf;    ///< high-frequency shelf stage
    };

    LoudnessMeter();

    /** Clamps its inputs, builds the filters, then resets. The block size only sizes the scratch: longer
        blocks are weighted in pieces. Any thread, while the analysis thread is stopped. Allocates. */
    void prepare (double newSampleRate, int newNumChannels, int newBlockSize);

    /** Clears the steps, both histories and the filter states; loudness readings back to −70 (no reading
        yet), the range back to 0. Analysis thread, or any thread while the analysis thread is stopped. */
    void reset();

    /** Weights and measures one block of any length; a mono block feeds every meter channel. The readings
        move whenever a 100 ms step of audio completes inside it. Analysis thread. */
    void process (const juce::AudioBuffer<float>& block);

    /** The last 400 ms (less while fewer have been measured); −70 before the first 100 ms. Analysis thread. */
    float getMomentaryLUFS() const { return momentaryLufs; }
    /** The last 3 s (less while fewer have been measured); −70 before the first 100 ms. Analysis thread. */
    float getShortTermLUFS() const { return shortTermLufs; }
    /** Gated over everything since the reset; −70 before the first 400 ms block, −120 while no block
        passes the gates. Analysis thread. */
    float getIntegratedLUFS() const { return integratedLufs; }
    /** Loudness range in LU; 0 until a full 3 s window passes the gates. Analysis thread. */
    float getLoudnessRange() const { return loudnessRange; }

    /** Recomputes the integrated reading when a block was gated since the last time.
        Its cost does not depend on how much has been measured. Analysis thread. */
    void updateIntegrated();

    /** The K-weighting coefficients at a sample rate, from the standard's analogue definitions:
        at 48 kHz they equal the standard's published table. Any thread. Allocates. */
    static KWeighting makeKWeighting (double sampleRate);

    static constexpr int momentarySteps = 4;
    static constexpr int shortTermSteps = 30;

private:
    /** Loudness values above the absolute gate, in 0.01 LU bins: each bin keeps the exact sum of its
        values' mean squares and their count. The bins form Fenwick trees ordered from the top, so sums from
        any level upwards and the value of any rank cost a few steps, however many values were added. */
    class LevelHistogram
    {
    public:
        LevelHistogram();
        void clear();

        /** Adds a mean square when its loudness is above the absolute gate. */
        void add (double meanSquare);

        double getCount() const noexcept { return totalCount; }
        double getMeanSquareSum() const noexcept { return totalMeanSquares; }

        /** Sum of mean squares and count of the values louder than `lufs`; the bin holding `lufs` counts
            in proportion to the part of it above `lufs`. */
        void sumsAbove (double lufs, double& meanSquares, double& count) const;

        /** Values in the bins whose centre is louder than `lufs`. */
        double countAbove (double lufs) const;

        /** The loudness (bin centre) of the value with `louder` values above it. */
        double loudnessWithLouder (double louder) const;

    private:
        void sumsFromBin (int bin, double& meanSquares, double& count) const;

        std::vector<double> meanSquareTree, countTree;
        double totalMeanSquares = 0.0;
        double totalCount = 0.0;
    };

    void prepareFilters();
    void resetFilters();
    /** Both K-weighting stages over one channel's samples, with that channel's state. */
    void weigh (const float* source, double* dest, int length, std::array<double, 4>& state) const noexcept;
    /** The same over the two channels of a stereo meter at once, with their states. */
    void weighPair (const float* const* sources, double* const* dests, int length) noexcept;
    void completeStep();
    double meanSquareOfLast (int count) const;
    void updateLoudnessRange();
    static float toLufs (double meanSquare);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int blockSize = 512;

    // The last 30 steps, newest at `newestStep`; the step being gathered; where it ends in the stream.
    std::array<EnergyFrame, shortTermSteps> steps {};
    int newestStep = 0;
    std::int64_t stepsDone = 0;
    EnergyFrame currentStep;
    std::int64_t samplesDone = 0;
    std::int64_t currentStepEnd = 0;

    LevelHistogram blockLevels;     // every 400 ms gating block
    LevelHistogram shortTermLevels; // every full 3 s short-term window

    float momentaryLufs = -70.0f;
    float shortTermLufs = -70.0f;
    float integratedLufs = -70.0f;
    float loudnessRange = 0.0f;
    bool integratedDirty = false;

    juce::AudioBuffer<double> weightedBuffer;

    // The two K-weighting stages as b0, b1, b2, a1, a2 (a0 = 1), and per channel the two states of each
    // stage: the framework's filter arithmetic (transposed direct form II), run as one tight loop.
    std::array<double, 5> highPassStage {}, shelfStage {};
    std::vector<std::array<double, 4>> filterStates;

    JUCE_LEAK_DETECTOR (LoudnessMeter)
};

} // namespace ostrel
