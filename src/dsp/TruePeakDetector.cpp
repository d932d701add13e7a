#include "dsp/TruePeakDetector.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ostrel
{

namespace
{
constexpr int kOversamplingExponent = 2; // 2^2 = 4x
constexpr float kHoldDecay = 0.995f;     // about 0.044 dB per update
constexpr float kPeakFloor = 1.0e-12f;
constexpr float kFloorDb = -100.0f;

void reportOnce (std::atomic<bool>& reported, const char* message)
{
    if (! reported.exchange (true))
        juce::Logger::outputDebugString (message);
}

/** Largest absolute value, or a negative number when any sample is not finite. */
float peakOf (const float* samples, size_t numSamples)
{
    float peak = 0.0f;

    for (size_t i = 0; i < numSamples; ++i)
    {
        if (! std::isfinite (samples[i]))
            return -1.0f;

        peak = std::max (peak, std::abs (samples[i]));
    }

    return peak;
}

float toDb (float gain)
{
    return juce::Decibels::gainToDecibels (std::max (gain, kPeakFloor), kFloorDb);
}
} // namespace

void TruePeakDetector::prepare (double newSampleRate, int blockSize, int numChannels)
{
    sampleRate = std::max (1.0, newSampleRate);
    channels = std::clamp (numChannels, 1, 2);
    const auto block = std::max (1, blockSize);
    oversamplingFactor = 1 << kOversamplingExponent;
    maxInput = std::max (block * oversamplingFactor * 2, block * 4);

    channelPeaks.assign ((size_t) channels, 0.0f);
    scratch.setSize (channels, maxInput, false, false, true);
    oversampler.reset();

    try
    {
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) channels,
                                                                        (size_t) kOversamplingExponent,
                                                                        juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                        false);
        oversampler->initProcessing ((size_t) maxInput);
    }
    catch (const std::bad_alloc&)
    {
        oversampler.reset(); // processBlock falls back to a plain sample-peak scan
    }

    reset();

    juce::Logger::outputDebugString ("TruePeakDetector prepared: sr=" + juce::String (sampleRate) + " block=" + juce::String (block) + " maxInput=" + juce::String (maxInput) + " channels=" + juce::String (channels));

    // Run the oversampler once on silence so the first real block does no first-use work.
    if (oversampler != nullptr)
    {
        scratch.clear();
        oversampler->processSamplesUp (juce::dsp::AudioBlock<const float> (scratch));
        oversampler->reset();
    }
}

void TruePeakDetector::reset()
{
    if (oversampler != nullptr)
        oversampler->reset();

    std::fill (channelPeaks.begin(), channelPeaks.end(), 0.0f);
    overallPeak = 0.0f;
}

void TruePeakDetector::processBlock (const juce::AudioBuffer<float>& block)
{
    const auto n = block.getNumSamples();
    const auto c = block.getNumChannels();

    if (n <= 0 || c <= 0 || channels <= 0)
        return;

    if (oversampler == nullptr)
    {
        processWithoutOversampler (block);
        return;
    }

    juce::ScopedNoDenormals noDenormals;
    float blockPeak = 0.0f;

    for (int start = 0; start < n; start += maxInput)
    {
        const auto k = std::min (maxInput, n - start);
        scratch.setSize (channels, k, false, false, true);

        for (int i = 0; i < channels; ++i)
            scratch.copyFrom (i, 0, block, std::min (i, c - 1), start, k);

        const auto upsampled = oversampler->processSamplesUp (juce::dsp::AudioBlock<const float> (scratch));
        bool poisoned = false;

        // Every detector channel is measured: a mono block fills both, so both holds read alike.
        for (int j = 0; j < channels; ++j)
        {
            auto peak = peakOf (upsampled.getChannelPointer ((size_t) j), upsampled.getNumSamples());

            if (peak < 0.0f)
            {
                static std::atomic<bool> reported { false };
                reportOnce (reported, "TruePeakDetector: non-finite channel peak detected, clamping to 0");
                peak = 0.0f;
                poisoned = true;
            }

            channelPeaks[(size_t) j] = std::max (kHoldDecay * channelPeaks[(size_t) j], peak);
            blockPeak = std::max (blockPeak, peak);
        }

        // A non-finite sample stays in the oversampling filters; start them afresh so later chunks measure again.
        if (poisoned)
            oversampler->reset();
    }

    if (! std::isfinite (blockPeak) || blockPeak < 0.0f)
    {
        static std::atomic<bool> reported { false };
        reportOnce (reported, "TruePeakDetector: non-finite overall peak detected, clamping to 0");
        blockPeak = 0.0f;
    }

    overallPeak = std::max (kHoldDecay * overallPeak, blockPeak);
}

void TruePeakDetector::processWithoutOversampler (const juce::AudioBuffer<float>& block)
{
    static std::atomic<bool> reported { false };
    reportOnce (reported, "TruePeakDetector: oversampler unavailable, falling back to peak scan");

    const auto lastChannel = block.getNumChannels() - 1;
    float largest = 0.0f;

    for (int j = 0; j < channels; ++j)
    {
        const auto peak = std::max (0.0f, peakOf (block.getReadPointer (std::min (j, lastChannel)), (size_t) block.getNumSamples()));
        channelPeaks[(size_t) j] = peak;
        largest = std::max (largest, peak);
    }

    overallPeak = std::max (kHoldDecay * overallPeak, largest);
}

float TruePeakDetector::getTruePeakDbOverall() const
{
    return toDb (overallPeak);
}

float TruePeakDetector::getTruePeakDbPerChannel (int channel) const
{
    if (channel < 0 || channel >= (int) channelPeaks.size())
        return kFloorDb;

    return toDb (channelPeaks[(size_t) channel]);
}

} // namespace ostrel
