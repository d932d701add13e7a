#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace ostrel
{

/** Inter-sample (true) peak from 4x oversampling, with a slowly decaying hold per channel and overall.

    Single-threaded: prepare, reset and processBlock must never overlap. After prepare nothing here allocates,
    and the readings are always finite dBTP values no lower than -100.
*/
class TruePeakDetector
{
public:
    /** Builds the oversampler for blocks of up to blockSize samples (longer ones are taken in chunks),
        clamps the channel count to 1..2, warms the oversampler up and resets. Any thread, while the
        analysis thread is stopped. Allocates. */
    void prepare (double newSampleRate, int blockSize, int numChannels);

    /** Clears the oversampler state and every hold. Analysis thread, or while it is stopped. */
    void reset();

    /** Measures one block; a mono block feeds every detector channel. Does nothing before prepare.
        Analysis thread. */
    void processBlock (const juce::AudioBuffer<float>& block);

    /** The held peak over all channels in dBTP, never below -100. Analysis thread. */
    float getTruePeakDbOverall() const;

    /** The held peak of one channel in dBTP; -100 for an index out of range. Analysis thread. */
    float getTruePeakDbPerChannel (int channel) const;

private:
    void processWithoutOversampler (const juce::AudioBuffer<float>& block);

    int channels = 0;
    double sampleRate = 44100.0;
    int maxInput = 0;
    int oversamplingFactor = 4;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    std::vector<float> channelPeaks;
    float overallPeak = 0.0f;
    juce::AudioBuffer<float> scratch;

    JUCE_LEAK_DETECTOR (TruePeakDetector)
};

} // namespace ostrel
