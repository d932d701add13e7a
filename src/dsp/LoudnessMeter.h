#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel
{

/** Momentary, short-term and gated integrated loudness in LUFS, the loudness range in LU, and the
    loudest momentary and short-term windows of a programme.

    The weighting is the BS.1770 K-weighting (a high-pass and a high-frequency shelf, in double precision),
    the loudness is 10·log10 (weighted mean square summed over channels) − 0.691, each channel weighted by
    its BS.1770 channel weight (1 unless set). The weighted energy is gathered in 100 ms steps of audio,
    whatever the size of the blocks handed in: momentary loudness covers the last 4 steps (400 ms),
    short-term the last 30 (3 s), both renewed with every step.

    The programme (integrated loudness, loudness range and the maxima) is measured only from the audio
    handed in while it runs, as if the audio in between had been cut out, and starts again at a restart.
    Integrated loudness gates the programme's 400 ms blocks that start every 100 ms: absolute gate −70 LUFS,
    relative gate 10 LU below the loudness of the blocks above the absolute gate. The loudness range is the
    spread from the 10th to the 95th percentile of the programme's full 3 s windows above −70 LUFS and 20 LU
    below their power mean. The maxima are the loudest full 400 ms and 3 s windows of the programme that
    end on a 1 ms grid (and at the end, see measureWindowsToEnd), so a burst anywhere reads whole.

    Single-threaded: prepare, reset, restartProgramme and process must never overlap; none of them locks.
    After prepare nothing here allocates, no reading is ever NaN or infinite, and the cost of a step does not
    grow with the history.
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

    /** Clamps its inputs, builds the filters, weighs every channel 1, then resets. The block size only
        sizes the scratch: longer blocks are weighted in pieces. Any thread, while the analysis thread is
        stopped. Allocates. */
    void prepare (double newSampleRate, int newNumChannels, int newBlockSize);

    /** The BS.1770 weight of each channel (1 front, 1.41 surround, 0 left out); missing, negative or
        non-finite weights count as 1. Any thread, while the analysis thread is stopped. */
    void setChannelWeights (const std::vector<double>& weights);

    /** Clears the steps, the programme and the filter states; every reading back to −70 (no reading yet).
        Analysis thread, or any thread while the analysis thread is stopped. */
    void reset();

    /** Starts the programme again with the next sample: integrated loudness, loudness range and maxima
        back to no reading. Momentary and short-term loudness go on. Analysis thread. */
    void restartProgramme();

    /** Weights and measures one block of any length; a block with fewer channels than the meter repeats its
        last one. With measuring off the programme stands by: momentary and short-term loudness follow the
        audio, the programme takes none of it. The readings move whenever a 100 ms step completes inside it.
        Analysis thread. */
    void process (const juce::AudioBuffer<float>& block, bool measuring = true);

    /** The last 400 ms (less while fewer have been measured); −70 before the first 100 ms. Analysis thread. */
    float getMomentaryLUFS() const { return momentaryLufs; }
    /** The last 3 s (less while fewer have been measured); −70 before the first 100 ms. Analysis thread. */
    float getShortTermLUFS() const { return shortTermLufs; }
    /** Gated over the programme; −70 (no reading) until a 400 ms block passed both gates. Analysis thread. */
    float getIntegratedLUFS() const { return integratedLufs; }
    /** Loudness range of the programme in LU; −70 (no reading) until a full 3 s window passed the gates.
        Analysis thread. */
    float getLoudnessRange() const { return loudnessRange; }
    /** The quiet and loud ends of the loudness range in LUFS; −70 while there is no range. Analysis thread. */
    float getLoudnessRangeLowLUFS() const { return loudnessRangeLow; }
    float getLoudnessRangeHighLUFS() const { return loudnessRangeHigh; }
    /** The loudest full 400 ms and 3 s windows of the programme; −70 until one has filled. Analysis thread. */
    float getMaxMomentaryLUFS() const { return maxMomentaryLufs; }
    float getMaxShortTermLUFS() const { return maxShortTermLufs; }

    /** The end of the audio: momentary and short-term loudness become those of the 400 ms and 3 s that end
        with the last sample handed in, and the programme's windows that end there count toward the maxima.
        The steps go on unchanged if more audio follows. Analysis thread. */
    void measureWindowsToEnd();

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

    /** A stream of 100 ms steps: the last 30, the one being gathered and where it ends. Step k ends at
        round (k x rate / 10) samples of this stream, so steps stay in line with its audio at any rate. */
    class StepRing
    {
    public:
        void reset (double sampleRate);

        /** Samples still to come before the step being gathered is complete. */
        std::int64_t samplesToStepEnd() const noexcept { return currentStepEnd - samplesDone; }

        /** Adds energy and samples to the step being gathered; true when that completed it. */
        bool add (double energy, int numSamples, double sampleRate);

        std::int64_t stepsDone() const noexcept { return completedSteps; }

        /** The mean square of the last `count` steps (fewer while fewer were completed). */
        double meanSquareOfLast (int count) const;

        /** The weighted energy and length of the last `samples` samples, the step being gathered
            included; shorter while fewer were measured. */
        EnergyFrame lastSamples (std::int64_t samples) const;

    private:
        std::array<EnergyFrame, shortTermSteps> steps {};
        int newestStep = 0;
        std::int64_t completedSteps = 0;
        EnergyFrame currentStep;
        std::int64_t samplesDone = 0;
        std::int64_t currentStepEnd = 1;
    };

    /** The programme's loudest windows: its energy in 1 ms sub-steps, the last 3 s of them kept, with
        running sums over the last 400 ms and 3 s renewed at every sub-step. Sub-step k ends at
        round (k x rate / 1000) samples of the programme, so the 100 ms steps end on sub-step ends. */
    class LoudestWindows
    {
    public:
        LoudestWindows();
        void reset (double sampleRate);

        std::int64_t samplesToSubStepEnd() const noexcept { return currentEnd - samplesDone; }

        /** Adds energy and samples to the sub-step being gathered, which they never run past. */
        void add (double energy, int numSamples, double sampleRate);

        /** Counts the windows that end with the last sample added (the sub-step being gathered included). */
        void includeWindowsEndingNow (double sampleRate);

        /** The mean squares of the loudest full windows; below 0 while none has filled. */
        double getLoudestMomentary() const noexcept { return loudestMomentary; }
        double getLoudestShortTerm() const noexcept { return loudestShortTerm; }

    private:
        void completeSubStep (double sampleRate);
        EnergyFrame lastSamples (std::int64_t samples) const;

        std::vector<EnergyFrame> subSteps; // a ring of the last 3 s of sub-steps
        int newest = -1;
        std::int64_t completed = 0;
        EnergyFrame current;
        std::int64_t samplesDone = 0;
        std::int64_t currentEnd = 1;
        EnergyFrame momentary, shortTerm; // sums over the last 400 ms and 3 s of sub-steps
        double loudestMomentary = -1.0, loudestShortTerm = -1.0;
    };

    void prepareFilters();
    void resetFilters();
    void resetProgramme();

    /** Both K-weighting stages over one channel's samples, with that channel's state. */
    void weigh (const float* source, double* dest, int length, std::array<double, 4>& state) const noexcept;

    /** The same over the two channels of a stereo meter at once, with their states. */
    void weighPair (const float* const* sources, double* const* dests, int length) noexcept;

    void completeLiveStep();
    void updateMaxima();
    void completeProgrammeStep();
    void updateIntegrated();
    void updateLoudnessRange();
    static float toLufs (double meanSquare);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int blockSize = 512;
    std::vector<double> channelWeights;

    StepRing live;                  // every sample: momentary and short-term loudness
    StepRing programme;             // the samples measured since the programme started
    LoudestWindows loudest;         // the programme's loudest windows
    LevelHistogram blockLevels;     // every 400 ms gating block of the programme
    LevelHistogram shortTermLevels; // every full 3 s window of the programme

    float momentaryLufs = -70.0f;
    float shortTermLufs = -70.0f;
    float integratedLufs = -70.0f;
    float loudnessRange = -70.0f;
    float loudnessRangeLow = -70.0f;
    float loudnessRangeHigh = -70.0f;
    float maxMomentaryLufs = -70.0f;
    float maxShortTermLufs = -70.0f;

    juce::AudioBuffer<double> weightedBuffer;

    // The two K-weighting stages as b0, b1, b2, a1, a2 (a0 = 1), and per channel the two states of each
    // stage: the framework's filter arithmetic (transposed direct form II), run as one tight loop.
    std::array<double, 5> highPassStage {}, shelfStage {};
    std::vector<std::array<double, 4>> filterStates;

    JUCE_LEAK_DETECTOR (LoudnessMeter)
};

} // namespace ostrel
