#include "dsp/SimpleSpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
// Copies into one FIFO region, storing non-finite samples as 0.
void copySanitised (const float* source, float* destination, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        destination[i] = std::isfinite (source[i]) ? source[i] : 0.0f;
}
} // namespace

SimpleSpectrumAnalyser::SimpleSpectrumAnalyser()
{
    magnitudes.fill (-120.0f);

    for (size_t k = 0; k < twiddles.size(); ++k)
        twiddles[k] = std::polar (1.0f, (float) (-juce::MathConstants<double>::twoPi * (double) k / fftSize));
}

void SimpleSpectrumAnalyser::setSampleRate (double newSampleRate) noexcept
{
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate.store (newSampleRate, std::memory_order_relaxed);
}

void SimpleSpectrumAnalyser::pushSamples (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;

    while (numSamples > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

        if (size1 + size2 == 0)
            return; // full: the rest of the block is dropped

        copySanitised (samples, fifoStorage.data() + start1, size1);
        copySanitised (samples + size1, fifoStorage.data() + start2, size2);
        fifo.finishedWrite (size1 + size2);

        samples += size1 + size2;
        numSamples -= size1 + size2;
    }
}

bool SimpleSpectrumAnalyser::getMagnitudes (std::vector<float>& magnitudesOut, double& sampleRateOut)
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (fftSize, start1, size1, start2, size2);

    if (size1 + size2 < fftSize)
    {
        fifo.finishedRead (0);
        return false;
    }

    std::copy_n (fifoStorage.data() + start1, size1, timeBlock.data());
    std::copy_n (fifoStorage.data() + start2, size2, timeBlock.data() + size1);
    fifo.finishedRead (fftSize);

    window.multiplyWithWindowingTable (timeBlock.data(), (size_t) fftSize);

    // Even samples as the real parts, odd ones as the imaginary parts.
    halfFft.perform (reinterpret_cast<const Complex*> (timeBlock.data()), halfSpectrum.data(), false);

    for (int i = 0; i < numBins; ++i)
    {
        // Bin i of the whole frame from bins i and numBins - i of the half-size transform.
        const auto z = halfSpectrum[(size_t) i];
        const auto mirrored = std::conj (halfSpectrum[(size_t) ((numBins - i) % numBins)]);
        const auto even = 0.5f * (z + mirrored);
        const auto odd = Complex (0.0f, -0.5f) * (z - mirrored);
        const auto bin = even + twiddles[(size_t) i] * odd;

        // Squared in double so that large but finite bins do not overflow to infinity.
        const auto re = (double) bin.real();
        const auto im = (double) bin.imag();
        const auto magnitude = (float) (std::sqrt (re * re + im * im) * amplitudeScale);

        // Samples are finite, but values near the float limit can still overflow the transform itself.
        magnitudes[(size_t) i] = std::isfinite (magnitude) ? magnitude : 0.0f;
    }

    magnitudesOut.assign (magnitudes.begin(), magnitudes.end());
    sampleRateOut = sampleRate.load (std::memory_order_relaxed);
    return true;
}
