#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace ostrel
{

/** Inter-sample (true) peak from a linear-phase 4x reconstruction, with a hold per channel and overall
    that falls at a fixed rate in dB per second.

    The reconstruction is two linear-phase half-band interpolators (a long one that keeps the band flat to
    0.48 of the sample rate, then a short one), whose output keeps every input sample as it is; the peak between two
    oversampled points is found by a parabola through the largest ones. A block's peak is never below its
    largest sample; a stretch with a sample beyond +360 dBFS, where that arithmetic would overflow, reads
    its largest sample alone, and one with a NaN or infinite sample adds nothing.

    Single-threaded: prepare, reset and processBlock must never overlap. After prepare nothing here allocates,
    and the readings are always finite dBTP values no lower than -100.
*/
class TruePeakDetector
{
public:
    /** Sizes the interpolators for blocks of up to blockSize samples (longer ones are taken in chunks),
        clamps the channel count to 1..maxChannels and resets. Any thread, while the analysis thread is stopped.
        Allocates. */
    void prepare (double newSampleRate, int blockSize, int numChannels);

    /** Clears the interpolators' history and every hold. Analysis thread, or while it is stopped. */
    void reset();

    /** Measures one block; a mono block feeds every detector channel. Does nothing before prepare.
        Analysis thread. */
    void processBlock (const juce::AudioBuffer<float>& block);

    /** The held peak over all channels in dBTP, never below -100. Analysis thread. */
    float getTruePeakDbOverall() const;

    /** The largest peak of the last block over all channels in dBTP, as it was, without the hold; never
        below -100. Analysis thread. */
    float getLastBlockTruePeakDb() const;

    /** The largest point the interpolators yielded in the last block over all channels in dBTP, never
        below -100, without the block's own samples: the true peak of the audio from leadFrames before
        the block's start to leadFrames before its end. Analysis thread. */
    float getLastBlockReconstructedPeakDb() const;

    /** The held peak of one channel in dBTP; -100 for an index out of range. Analysis thread. */
    float getTruePeakDbPerChannel (int channel) const;

    /** Taps of the two half-band interpolators (their symmetric halves hold half as many values). */
    static constexpr int maxChannels = 64;

    static constexpr int firstStageTaps = 96;
    static constexpr int secondStageTaps = 12;

    /** The interpolators' delay in input frames: the points a block yields belong to the audio this
        many frames older. */
    static constexpr int leadFrames = firstStageTaps / 2 + secondStageTaps / 4;

private:
    /** What one detector channel keeps from chunk to chunk. */
    struct ChannelState
    {
        std::vector<float> firstHistory;    // the last firstStageTaps - 1 input samples
        std::vector<float> secondHistory;   // the last secondStageTaps - 1 samples at twice the rate
        std::array<float, 2> lastPoints {}; // the last two oversampled points, not yet checked as maxima
    };

    /** The chunk's largest interpolated point (its largest sample where it is too large to interpolate),
        with its largest sample in samplePeak; both below 0 when it holds a sample that is not finite. */
    float measureChunk (ChannelState& state, const float* input, int numSamples, float& samplePeak);
    void processWithoutOversampler (const juce::AudioBuffer<float>& block, float decay);
    void resetChannel (ChannelState& state);

    int channels = 0;
    double sampleRate = 44100.0;
    int maxInput = 0;
    int oversamplingFactor = 4;
    bool oversamplerReady = false;

    std::array<float, firstStageTaps / 2> firstCoefficients {};
    std::array<float, secondStageTaps / 2> secondCoefficients {};
    std::vector<ChannelState> states;
    std::vector<float> firstInput, firstMids, secondInput, secondMids, upsampled, groupPeaks;

    std::vector<float> channelPeaks;
    float overallPeak = 0.0f;
    float lastBlockPeak = 0.0f;
    float lastBlockReconstructedPeak = 0.0f;

    JUCE_LEAK_DETECTOR (TruePeakDetector)
};

} // namespace ostrel
