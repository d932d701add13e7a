#include "dsp/AudioAnalysisFifo.h"

namespace ostrel
{

namespace
{
constexpr double fifoSeconds = 2.0;
}

AudioAnalysisFifo::AudioAnalysisFifo()
    : juce::AbstractFifo (1)
{
}

void AudioAnalysisFifo::prepare (double sampleRate, int, int numChannels)
{
    const auto rate = juce::jmax (1.0, sampleRate);
    channels = juce::jlimit (1, 2, numChannels);
    fifoCapacity = juce::jmax (channels, (int) std::round (rate) * (int) fifoSeconds * channels);
    samples.assign ((size_t) fifoCapacity, 0.0f);
    setTotalSize (fifoCapacity);
    reset();
}

void AudioAnalysisFifo::reset()
{
    juce::AbstractFifo::reset();
    std::fill (samples.begin(), samples.end(), 0.0f);
}

bool AudioAnalysisFifo::push (const float* const* data, int numChannels, int numSamples) noexcept
{
    if (data == nullptr || numSamples <= 0 || numChannels <= 0)
        return true;

    const auto total = channels * numSamples;

    if (fifoCapacity <= 0 || total > fifoCapacity || getFreeSpace() < total)
        return false;

    const auto scope = write (total);
    const auto* left = data[0];
    const auto* right = data[juce::jmin (1, numChannels - 1)];

    // The buffer's size is a whole number of frames, so each of the two runs holds whole frames.
    const auto interleave = [&] (int start, int size, int firstFrame) {
        auto* out = samples.data() + start;
        const auto frames = size / channels;

        if (channels == 1)
        {
            std::copy_n (left + firstFrame, frames, out);
            return;
        }

        // The FIFO's own storage never overlaps the block: said so, the compiler interleaves in vectors.
        float* __restrict dest = out;
        const float* __restrict l = left + firstFrame;
        const float* __restrict r = right + firstFrame;

        for (int j = 0; j < frames; ++j)
        {
            dest[2 * j] = l[j];
            dest[2 * j + 1] = r[j];
        }
    };

    interleave (scope.startIndex1, scope.blockSize1, 0);
    interleave (scope.startIndex2, scope.blockSize2, scope.blockSize1 / channels);
    return true;
}

int AudioAnalysisFifo::pull (juce::AudioBuffer<float>& dest, int maxFrames)
{
    if (maxFrames < 1 || fifoCapacity <= 0)
        return 0;

    const auto framesToRead = juce::jmin (maxFrames, getNumReady() / channels);

    if (framesToRead <= 0)
        return 0;

    dest.setSize (channels, framesToRead, false, false, true);
    const auto scope = read (framesToRead * channels);

    const auto deinterleave = [&] (int start, int size, int firstFrame) {
        if (size <= 0)
            return;

        const auto* in = samples.data() + start;
        const auto frames = size / channels;
        auto* left = dest.getWritePointer (0, firstFrame);

        if (channels == 1)
        {
            std::copy_n (in, frames, left);
            return;
        }

        auto* right = dest.getWritePointer (1, firstFrame);

        for (int j = 0; j < frames; ++j)
        {
            left[j] = in[2 * j];
            right[j] = in[2 * j + 1];
        }
    };

    deinterleave (scope.startIndex1, scope.blockSize1, 0);
    deinterleave (scope.startIndex2, scope.blockSize2, scope.blockSize1 / channels);
    return framesToRead;
}

int AudioAnalysisFifo::discard (int numFrames) noexcept
{
    const auto frames = juce::jlimit (0, getNumReady() / channels, numFrames);
    finishedRead (frames * channels);
    return frames;
}

} // namespace ostrel
