#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace ostrel
{

/**
    Interleaved sample frames from the audio thread (single producer) to the analysis thread (single
    consumer). Holds two seconds of one or two channels; a block that does not fit whole is refused.
*/
class AudioAnalysisFifo : private juce::AbstractFifo
{
public:
    AudioAnalysisFifo();

    /** Sizes the FIFO for two seconds at sampleRate and clears it. Only while neither side runs. */
    void prepare (double sampleRate, int blockSize, int numChannels);

    /** Clears positions and samples. Only while neither side runs. */
    void reset();

    /** Audio thread. Stores the block interleaved; a block with fewer channels than prepared repeats its
        last channel, extra channels are left out. Returns false, storing nothing, when the block does
        not fit whole. Never allocates or blocks. */
    bool push (const float* const* data, int numChannels, int numSamples) noexcept;

    /** Analysis thread. Takes up to maxFrames of the oldest frames into dest (resized to the number
        taken, which may allocate on the first call) and returns that number. */
    int pull (juce::AudioBuffer<float>& dest, int maxFrames);

    /** Analysis thread. Drops up to numFrames of the oldest frames; returns how many were dropped. */
    int discard (int numFrames) noexcept;

    /** Any thread. Frames waiting, and frames that would fit. */
    int getNumFramesReady() const noexcept { return getNumReady() / channels; }
    int getFreeFrames() const noexcept { return getFreeSpace() / channels; }

    int getNumChannels() const noexcept { return channels; }
    int getCapacity() const noexcept { return fifoCapacity; }

private:
    std::vector<float> samples;
    int channels = 2;
    int fifoCapacity = 0;
};

} // namespace ostrel
