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
    int position = 0;

    const auto destination = [&] (int index) -> float& {
        return index < scope.blockSize1 ? samples[(size_t) (scope.startIndex1 + index)]
                                        : samples[(size_t) (scope.startIndex2 + index - scope.blockSize1)];
    };

    for (int j = 0; j < numSamples; ++j)
        for (int c = 0; c < channels; ++c)
            destination (position++) = data[juce::jmin (c, numChannels - 1)][j];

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
    int position = 0;

    const auto source = [&] (int index) {
        return index < scope.blockSize1 ? samples[(size_t) (scope.startIndex1 + index)]
                                        : samples[(size_t) (scope.startIndex2 + index - scope.blockSize1)];
    };

    for (int j = 0; j < framesToRead; ++j)
        for (int c = 0; c < channels; ++c)
            dest.setSample (c, j, source (position++));

    return framesToRead;
}

int AudioAnalysisFifo::discard (int numFrames) noexcept
{
    const auto frames = juce::jlimit (0, getNumReady() / channels, numFrames);
    finishedRead (frames * channels);
    return frames;
}

} // namespace ostrel
