#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class SimpleSpectrumAnalyser;

namespace ostrel
{

/**
    The spectrum panel. Thirty times a second it pulls a frame of bin magnitudes from the
    processor's spectrum analyser, converts them to dB and keeps a slowly smoothed copy; both are
    drawn on a log-frequency axis from 20 Hz to Nyquist, with narrow peaks of the smoothed curve
    marked and labelled with their frequency.
*/
class SimpleSpectrumComponent : public juce::Component, public juce::Timer
{
public:
    struct ResonantPeak
    {
        int bin = 0;
        float frequencyHz = 0.0f;
        float levelDb = 0.0f;
    };

    static constexpr int refreshRateHz = 30;
    static constexpr float floorDb = -100.0f;
    static constexpr float minFrequencyHz = 20.0f;

    /** Message thread. Starts the refresh timer. */
    SimpleSpectrumComponent();
    ~SimpleSpectrumComponent() override;

    /** Message thread. The view becomes the analyser's only reader; null shows no data. */
    void setAnalyser (SimpleSpectrumAnalyser* newAnalyser) noexcept;

    /** Message thread. An inactive view keeps its last picture and reads nothing. */
    void setActive (bool shouldBeActive);

    /** Message thread. Pulls and processes at most one frame; the timer calls it. */
    void timerCallback() override;

    /** Message thread. Rebuilds the curves and the peak list from the dB values. */
    void rebuildPath();

    bool hasData() const noexcept { return dataAvailable; }
    const std::vector<float>& getSmoothedDb() const noexcept { return smoothedDb; }
    const std::vector<ResonantPeak>& getResonantPeaks() const noexcept { return resonantPeaks; }

    /** Any thread. 20·log10 of a linear magnitude, clamped to -100 … 0 dB; 0 (or no number) gives -100. */
    static float magnitudeToDb (float magnitude) noexcept;

    /** Any thread. Narrow peaks of a spectrum in dB: more than 5 dB above both neighbours, above
        -40 dB, at least 3 bins after the previous peak. Bins are numbered as in a 2·N-point FFT. */
    static void findResonantPeaks (const std::vector<float>& levelsDb, double sampleRate, std::vector<ResonantPeak>& peaks);

    /** Any thread. "445Hz" below 1 kHz, "1.0k" from 1 kHz up. */
    static juce::String peakLabel (float frequencyHz);

    /** Any thread. The x of a frequency on the log axis from 20 Hz to Nyquist, clamped to the plot. */
    static float frequencyToX (float frequencyHz, double sampleRate, juce::Rectangle<float> plot) noexcept;

    /** Any thread. The y of a level: -100 dB at the plot's bottom, 0 dB at its top. */
    static float levelToY (float levelDb, juce::Rectangle<float> plot) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void processFrame (double frameSampleRate);
    juce::Rectangle<float> plotArea() const;

    SimpleSpectrumAnalyser* analyser = nullptr;
    std::vector<float> rawMagnitudes;
    std::vector<float> instantDb;
    std::vector<float> smoothedDb;
    juce::Path instantPath;
    juce::Path smoothedPath;
    juce::Path fillPath;
    std::vector<ResonantPeak> resonantPeaks;
    bool dataAvailable = false;
    bool active = true;
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleSpectrumComponent)
};

} // namespace ostrel
