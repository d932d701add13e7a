#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace ostrel
{

/** Momentary, short-term and gated integrated loudness in LUFS, measured over whole analysis blocks.

    The weighting is the BS.1770 K-weighting (a high-pass and a high-frequency shelf, in double precision),
    the loudness is 10·log10 (mean square summed over channels) − 0.691. The integrated value uses a single-pass
    gate: frames whose mean square is at least max (0.1 × the ungated mean of every frame since reset, 1e-7).

    Single-threaded: prepare, reset and process must never overlap; none of them locks. After prepare nothing
    here allocates, and no reading is ever NaN or infinite.
*/
class LoudnessMeter
{
public:
    /** The energy of one processed block. */
    struct EnergyFrame
    {
        double energy = 0.0; ///< sum over channels and samples of the squared weighted values
        int numSamples = 0;  ///< samples per channel in the block
    };

    /** The two K-weighting stages for one sample rate. */
    struct KWeighting
    {
        juce::dsp::IIR::Coefficients<double>::Ptr highPass; ///< low-frequency roll-off stage
        juce::dsp::IIR::Coefficients<double>::Ptr shelf;    ///< high-frequency shelf stage
    };

    LoudnessMeter();

    /** Clamps its inputs, builds the filters and the integrated histogram, then resets.
        Any thread, while the analysis thread is stopped. Allocates. */
    void prepare (double newSampleRate, int newNumChannels, int newBlockSize);

    /** Clears every window, the integrated history and the filter states; readings back to −70.
        Analysis thread, or any thread while the analysis thread is stopped. */
    void reset();

    /** Weights and measures one block. A mono block feeds every meter channel. Analysis thread. */
    void process (const juce::AudioBuffer<float>& block);

    /** Analysis thread. */
    float getMomentaryLUFS() const { return momentaryLufs; }
    /** Analysis thread. */
    float getShortTermLUFS() const { return shortTermLufs; }
    /** Analysis thread. */
    float getIntegratedLUFS() const { return integratedLufs; }

    /** Recomputes the integrated reading when a frame was added since the last time.
        Its cost does not depend on how many frames have been measured. Analysis thread. */
    void updateIntegrated();

    /** The K-weighting coefficients at a sample rate, from the standard's analogue definitions:
        at 48 kHz they equal the standard's published table. Any thread. Allocates. */
    static KWeighting makeKWeighting (double sampleRate);

private:
    /** A fixed-capacity queue of frames, oldest first; sized in prepare so pushing never allocates. */
    class FrameQueue
    {
    public:
        void setCapacity (int newCapacity);
        void clear() noexcept { head = count = 0; }
        bool empty() const noexcept { return count == 0; }
        bool full() const noexcept { return count == (int) slots.size(); }
        const EnergyFrame& front() const noexcept { return slots[(size_t) head]; }
        void pushBack (const EnergyFrame& frame) noexcept;
        void popFront() noexcept;
        double energy() const noexcept;

    private:
        std::vector<EnergyFrame> slots;
        int head = 0;
        int count = 0;
    };

    void prepareFilters();
    static void pushFrame (FrameQueue& queue, double& energySum, int& sampleSum, int windowSamples, const EnergyFrame& frame);
    static float toLufs (double meanSquare);
    void addToHistogram (const EnergyFrame& frame);
    void histogramFrom (int bin, double& energy, double& samples) const;

    double sampleRate = 44100.0;
    int numChannels = 2;
    int blockSize = 512;
    int momentaryWindowSamples = 0;
    int shortTermWindowSamples = 0;

    FrameQueue momentaryFrames;
    FrameQueue shortTermFrames;
    double momentaryEnergy = 0.0;
    double shortTermEnergy = 0.0;
    int momentarySamples = 0;
    int shortTermSamples = 0;

    // The integrated history, kept as running totals plus a histogram of frame mean squares in fine
    // level bins. Each bin holds the exact energy and sample sums of its frames; the bins form a Fenwick
    // tree ordered from the top, so the sum from any level upwards costs a few steps. Frames below the
    // absolute floor can never pass the gate, so they only enter the totals.
    double totalEnergy = 0.0;
    double totalSamples = 0.0;
    std::vector<double> histogramEnergy;
    std::vector<double> histogramSamples;

    float momentaryLufs = -70.0f;
    float shortTermLufs = -70.0f;
    float integratedLufs = -70.0f;
    bool integratedDirty = false;

    juce::AudioBuffer<double> weightedBuffer;
    std::vector<juce::dsp::IIR::Filter<double>> preFilters;
    std::vector<juce::dsp::IIR::Filter<double>> shelfFilters;

    JUCE_LEAK_DETECTOR (LoudnessMeter)
};

} // namespace ostrel
