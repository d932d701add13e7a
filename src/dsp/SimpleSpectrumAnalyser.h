#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

/**
    Turns a mono stream into linear magnitude spectra of 1024 bins (2048-point FFT, Hann window).
    One writer thread pushes samples into a lock-free FIFO; one reader thread takes the oldest 2048
    of them whenever it wants a spectrum. Frames do not overlap and there is no reset: the FIFO keeps
    what it holds across sample-rate changes. dB conversion and smoothing belong to the readers.
*/
class SimpleSpectrumAnalyser
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numBins = fftSize / 2; // the Nyquist bin is left out
    static constexpr int fifoSize = 8192;
    static constexpr float amplitudeScale = 1.0f / (float) fftSize;

    /** Any thread, before the writer and reader start. */
    SimpleSpectrumAnalyser();

    /** Any thread. A rate that is not a finite positive number is ignored. */
    void setSampleRate (double newSampleRate) noexcept;

    /** Writer thread only (safe on the audio thread). When the FIFO is full the rest is dropped;
        non-finite samples are stored as 0 so they cannot poison a whole spectrum. */
    void pushSamples (const float* samples, int numSamples) noexcept;

    /** Reader thread only. Consumes the oldest 2048 samples and returns true with 1024 magnitudes
        and the stored rate, or returns false and leaves both outputs untouched when fewer are waiting.
        Allocates only when the caller's vector must grow. */
    bool getMagnitudes (std::vector<float>& magnitudesOut, double& sampleRateOut);

    /** Any thread. */
    int getFftSize() const noexcept { return fftSize; }

private:
    juce::AbstractFifo fifo { fifoSize };
    std::array<float, fifoSize> fifoStorage {};

    // The real 2048-point transform is taken as a complex one of half the size over the even and odd
    // samples, then split: half the work of a complex transform of the whole frame.
    using Complex = juce::dsp::Complex<float>;
    juce::dsp::FFT halfFft { fftOrder - 1 };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false, 0.0f };
    std::array<Complex, numBins> twiddles {}; // e^(-2 pi i k / fftSize)

    // Reader-side scratch, sized once here so a spectrum pull never allocates.
    std::array<float, fftSize> timeBlock {};
    std::array<Complex, numBins> halfSpectrum {};
    std::array<float, numBins> magnitudes {};

    std::atomic<double> sampleRate { 48000.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleSpectrumAnalyser)
};
