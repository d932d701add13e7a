#include <gtest/gtest.h>

#include "dsp/SimpleSpectrumAnalyser.h"
#include "ui/OstrelLookAndFeel.h"
#include "ui/RenderProbe.h"
#include "ui/SimpleSpectrumComponent.h"

#include <cmath>
#include <limits>

using ostrel::SimpleSpectrumComponent;

namespace
{
constexpr int numBins = 1024;
constexpr float floorLevelDb = -60.0f;

std::vector<int> peakBinsOf (const std::vector<std::pair<int, float>>& raised)
{
    std::vector<float> levels (numBins, floorLevelDb);

    for (const auto& [bin, level] : raised)
        levels[(size_t) bin] = level;

    std::vector<SimpleSpectrumComponent::ResonantPeak> peaks;
    SimpleSpectrumComponent::findResonantPeaks (levels, 48000.0, peaks);

    std::vector<int> bins;
    for (const auto& p : peaks)
        bins.push_back (p.bin);

    return bins;
}

/** Feeds the analyser one frame of a sine per tick, as the audio thread would between two ticks. */
void feedFrames (SimpleSpectrumAnalyser& analyser, SimpleSpectrumComponent& view, double frequency, double sampleRate, int frames)
{
    std::vector<float> block (2048);
    double phase = 0.0;
    const auto increment = juce::MathConstants<double>::twoPi * frequency / sampleRate;

    for (int f = 0; f < frames; ++f)
    {
        for (auto& s : block)
        {
            s = (float) (0.5 * std::sin (phase));
            phase += increment;
        }

        analyser.pushSamples (block.data(), (int) block.size());
        view.timerCallback();
    }
}
} // namespace

TEST (SimpleSpectrumComponent, ConvertsMagnitudesToClampedDecibels)
{
    const std::pair<float, float> cases[] = {
        { 1.0f, 0.0f },
        { 0.1f, -20.0f },
        { 0.25f, -12.0412f },
        { 1.0e-6f, -100.0f }, // -120 dB is below the floor
        { 0.0f, -100.0f },
        { -0.5f, -100.0f },
        { 4.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), -100.0f },
        { std::numeric_limits<float>::infinity(), 0.0f },
    };

    for (const auto& [magnitude, db] : cases)
        EXPECT_NEAR (SimpleSpectrumComponent::magnitudeToDb (magnitude), db, 1.0e-3f) << magnitude;
}

TEST (SimpleSpectrumComponent, LabelsPeaksInHertzBelowOneKilohertzAndInKilohertzFromIt)
{
    const std::pair<float, const char*> cases[] = {
        { 19 * 48000.0f / 2048.0f, "445Hz" },
        { 43 * 48000.0f / 2048.0f, "1.0k" },
        { 999.9f, "999Hz" },
        { 1000.0f, "1.0k" },
        { 2500.0f, "2.5k" },
        { 23.4f, "23Hz" },
        { 18000.0f, "18.0k" },
    };

    for (const auto& [frequency, label] : cases)
        EXPECT_EQ (SimpleSpectrumComponent::peakLabel (frequency), juce::String (label)) << frequency;
}

TEST (SimpleSpectrumComponent, FindsOnlyNarrowLoudWellSpacedPeaks)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> raised;
        std::vector<int> expected;
    };

    const Case cases[] = {
        { "exactly 5 dB above the neighbours", { { 100, -20.0f }, { 99, -25.0f }, { 101, -25.0f } }, {} },
        { "just over 5 dB", { { 100, -19.99f }, { 99, -25.0f }, { 101, -25.0f } }, { 100 } },
        { "judged against the larger neighbour", { { 100, -20.0f }, { 99, -60.0f }, { 101, -24.0f } }, {} },
        { "at -40 dB", { { 100, -40.0f } }, {} },
        { "just above -40 dB", { { 100, -39.9f } }, { 100 } },
        { "two maxima 2 bins apart", { { 100, -20.0f }, { 102, -10.0f } }, { 100 } },
        { "two maxima 3 bins apart", { { 100, -20.0f }, { 103, -10.0f } }, { 100, 103 } },
        { "the outermost bins are never peaks", { { 1, -10.0f }, { 1022, -10.0f } }, {} },
        { "the innermost candidates", { { 2, -10.0f }, { 1021, -10.0f } }, { 2, 1021 } },
        { "a flat spectrum", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (peakBinsOf (c.raised), c.expected) << c.name;

    std::vector<float> levels (numBins, floorLevelDb);
    levels[19] = -12.0f;
    std::vector<SimpleSpectrumComponent::ResonantPeak> peaks;
    SimpleSpectrumComponent::findResonantPeaks (levels, 48000.0, peaks);
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_FLOAT_EQ (peaks[0].frequencyHz, 445.3125f);
    EXPECT_FLOAT_EQ (peaks[0].levelDb, -12.0f);
}

TEST (SimpleSpectrumComponent, MapsFrequencyAndLevelOntoThePlot)
{
    const juce::Rectangle<float> plot (4.0f, 4.0f, 1000.0f, 200.0f);

    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::frequencyToX (20.0f, 48000.0, plot), 4.0f);
    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::frequencyToX (5.0f, 48000.0, plot), 4.0f);
    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::frequencyToX (24000.0f, 48000.0, plot), 1004.0f);
    EXPECT_NEAR ((SimpleSpectrumComponent::frequencyToX (20000.0f, 44100.0, plot) - 4.0f) / 1000.0f, 0.986f, 0.001f);
    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::frequencyToX (20000.0f, 32000.0, plot), 1004.0f); // beyond Nyquist: the right edge
    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::frequencyToX (1000.0f, 10.0, plot), 4.0f);        // a rate that spans nothing

    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::levelToY (0.0f, plot), 4.0f);
    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::levelToY (6.0f, plot), 4.0f);
    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::levelToY (-50.0f, plot), 104.0f);
    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::levelToY (-100.0f, plot), 204.0f);
    EXPECT_FLOAT_EQ (SimpleSpectrumComponent::levelToY (-120.0f, plot), 204.0f);
}

TEST (SimpleSpectrumComponent, SmoothsFramesFromTheAnalyserAndMarksAnOnBinSine)
{
    SimpleSpectrumAnalyser analyser;
    analyser.setSampleRate (48000.0);
    SimpleSpectrumComponent view;
    view.setSize (394, 278);
    view.setAnalyser (&analyser);

    view.timerCallback();
    EXPECT_FALSE (view.hasData()); // nothing buffered yet

    // Bin 43 at 48 kHz: its Hann neighbours are 6 dB down, so once smoothed it is a resonant peak.
    const auto binCentre = 43 * 48000.0 / 2048.0;
    feedFrames (analyser, view, binCentre, 48000.0, 1);
    ASSERT_TRUE (view.hasData());
    ASSERT_EQ (view.getSmoothedDb().size(), 1024u);

    // One frame in, the smoothed curve has moved a tenth of the way down from 0 dB.
    const auto level = SimpleSpectrumComponent::magnitudeToDb (0.125f);
    EXPECT_NEAR (view.getSmoothedDb()[43], 0.1f * level, 0.1f);
    EXPECT_NEAR (view.getSmoothedDb()[500], -10.0f, 0.01f);

    feedFrames (analyser, view, binCentre, 48000.0, 59);
    EXPECT_NEAR (view.getSmoothedDb()[43], level, 0.2f);

    const auto& peaks = view.getResonantPeaks();
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_EQ (peaks[0].bin, 43);
    EXPECT_EQ (SimpleSpectrumComponent::peakLabel (peaks[0].frequencyHz), "1.0k");

    // A tick without a new frame keeps everything as it was.
    const auto before = view.getSmoothedDb();
    view.timerCallback();
    EXPECT_TRUE (view.hasData());
    EXPECT_EQ (view.getSmoothedDb(), before);

    // Resizing rebuilds the curves, it does not lose them.
    view.setSize (600, 300);
    EXPECT_EQ (view.getResonantPeaks().size(), 1u);
}

TEST (SimpleSpectrumComponent, DrawsThePeakDotAndLabelWhereTheSineIs)
{
    SimpleSpectrumAnalyser analyser;
    SimpleSpectrumComponent view;
    view.setSize (394, 278);
    view.setAnalyser (&analyser);
    feedFrames (analyser, view, 43 * 48000.0 / 2048.0, 48000.0, 60);

    const auto image = ostrel::test::renderComponent (view);
    const auto plot = view.getLocalBounds().toFloat().reduced (4.0f);
    const auto& peak = view.getResonantPeaks().at (0);
    const auto x = juce::roundToInt (SimpleSpectrumComponent::frequencyToX (peak.frequencyHz, 48000.0, plot));
    const auto y = juce::roundToInt (SimpleSpectrumComponent::levelToY (peak.levelDb, plot));

    const auto dotColour = juce::Colour::fromFloatRGBA (1.0f, 0.4f, 0.2f, 1.0f);
    EXPECT_LE (ostrel::test::colourDistance (image.getPixelAt (x, y), dotColour), 40) << image.getPixelAt (x, y).toDisplayString (true);
    EXPECT_GT (ostrel::test::countPixelsNear (image, { x - 20, y - 16, 40, 12 }, dotColour, 60), 5); // "1.0k" above the dot

    // Far from the sine the curve lies near the floor; above it only the panel and grid show.
    const auto x100 = juce::roundToInt (SimpleSpectrumComponent::frequencyToX (150.0f, 48000.0, plot));
    const auto top = image.getPixelAt (x100, juce::roundToInt (SimpleSpectrumComponent::levelToY (-30.0f, plot)));
    EXPECT_LE (ostrel::test::colourDistance (top, juce::Colour (0xff0e141b)), 6);
    EXPECT_EQ (ostrel::test::countPixelsNear (image, { 100, 100, 200, 40 }, juce::Colours::white, 60), 0); // no "No Spectrum Data"
}

TEST (SimpleSpectrumComponent, ScalesItsMarksAndInsetWithTheWindow)
{
    ostrel::OstrelLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);

    const auto dotColour = juce::Colour::fromFloatRGBA (1.0f, 0.4f, 0.2f, 1.0f);

    // The peak dot's ink and the plot inset at a scale, for a view of the spectrum's size at that scale.
    const auto measure = [&] (float scale) {
        lookAndFeel.setUiScale ({ scale });
        SimpleSpectrumAnalyser analyser;
        SimpleSpectrumComponent view;
        window.addAndMakeVisible (view);
        view.setSize (juce::roundToInt (394 * scale), juce::roundToInt (278 * scale));
        view.setAnalyser (&analyser);
        feedFrames (analyser, view, 43 * 48000.0 / 2048.0, 48000.0, 60);

        const auto image = ostrel::test::renderComponent (view);
        const auto plot = view.getLocalBounds().toFloat().reduced (4.0f * scale);
        const auto& peak = view.getResonantPeaks().at (0);
        const auto x = juce::roundToInt (SimpleSpectrumComponent::frequencyToX (peak.frequencyHz, 48000.0, plot));
        const auto y = juce::roundToInt (SimpleSpectrumComponent::levelToY (peak.levelDb, plot));

        // The dot is centred where the inset plot says, and the label sits above it.
        EXPECT_LE (ostrel::test::colourDistance (image.getPixelAt (x, y), dotColour), 40) << scale;
        const auto dotArea = juce::Rectangle<int> (x, y, 1, 1).expanded (juce::roundToInt (5 * scale));
        EXPECT_GT (ostrel::test::countPixelsNear (image, dotArea.translated (0, -juce::roundToInt (10 * scale)).withHeight (juce::roundToInt (6 * scale)), dotColour, 80), 0);
        window.removeChildComponent (&view);
        return ostrel::test::countPixelsNear (image, dotArea, dotColour, 40);
    };

    const auto atDefault = measure (1.0f);
    EXPECT_NEAR ((double) measure (2.0f) / atDefault, 4.0, 1.2);

    window.setLookAndFeel (nullptr);
}

TEST (SimpleSpectrumComponent, ShowsNoDataWithoutAnAnalyserAndDropsItsDataWhenTheAnalyserGoes)
{
    SimpleSpectrumComponent view;
    view.setSize (394, 278);
    view.timerCallback();
    EXPECT_FALSE (view.hasData());

    const auto textArea = juce::Rectangle<int> (100, 125, 194, 30);
    const auto noDataColour = juce::Colour (0xff0e141b).overlaidWith (juce::Colours::white.withAlpha (0.6f));
    EXPECT_GT (ostrel::test::countPixelsNear (ostrel::test::renderComponent (view), textArea, noDataColour, 20), 10);

    SimpleSpectrumAnalyser analyser;
    view.setAnalyser (&analyser);
    feedFrames (analyser, view, 1000.0, 48000.0, 3);
    EXPECT_TRUE (view.hasData());
    EXPECT_EQ (ostrel::test::countPixelsNear (ostrel::test::renderComponent (view), textArea, noDataColour, 20), 0);

    view.setAnalyser (nullptr);
    view.timerCallback();
    EXPECT_FALSE (view.hasData());
    EXPECT_GT (ostrel::test::countPixelsNear (ostrel::test::renderComponent (view), textArea, noDataColour, 20), 10);
}

TEST (SimpleSpectrumComponent, StopsReadingWhileInactive)
{
    SimpleSpectrumAnalyser analyser;
    SimpleSpectrumComponent view;
    view.setAnalyser (&analyser);
    EXPECT_TRUE (view.isTimerRunning());

    view.setActive (false);
    EXPECT_FALSE (view.isTimerRunning());
    view.setActive (false);
    EXPECT_FALSE (view.isTimerRunning());

    view.setActive (true);
    EXPECT_TRUE (view.isTimerRunning());
}
