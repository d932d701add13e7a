#include "ui/SimpleSpectrumComponent.h"

#include "dsp/SimpleSpectrumAnalyser.h"
#include "ui/Palette.h"
#include "ui/RefreshTimer.h"
#include "ui/UiScale.h"

#include <cmath>

namespace ostrel
{

namespace
{
// Lengths at the default size.
constexpr float plotInset = 4.0f;
constexpr float smoothedStroke = 1.8f;
constexpr float instantStroke = 1.2f;
constexpr float peakDotDiameter = 6.0f;
constexpr float markFontHeight = 10.0f;
constexpr float placeholderFontHeight = 14.0f;
// Text boxes relative to their anchor (x, y, width, height): the octave mark below the plot at a
// grid line, the peak label above its dot.
constexpr float octaveMarkBox[] = { -10.0f, 2.0f, 20.0f, 12.0f };
constexpr float peakLabelBox[] = { -20.0f, -16.0f, 40.0f, 12.0f };
constexpr float peakMarginDb = 5.0f;
constexpr float peakFloorDb = -40.0f;
constexpr int minPeakSpacingBins = 3;
// One-pole smoothing per frame: the weight kept from the previous smoothed value.
constexpr float smoothingFactor = 0.9f;

constexpr float levelGridDb[] = { 0.0f, -20.0f, -40.0f, -60.0f, -80.0f };
constexpr float frequencyGridHz[] = { 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };
constexpr float octavesOfAHz[] = { 55.0f, 110.0f, 220.0f, 440.0f, 880.0f, 1760.0f, 3520.0f };

/** A text box placed relative to an anchor, scaled with its text. */
juce::Rectangle<int> textBoxAt (juce::Point<float> anchor, const float (&box)[4], float factor)
{
    const auto scaled = [factor] (float length) { return juce::roundToInt (length * factor); };
    return { (int) anchor.x + scaled (box[0]), (int) anchor.y + scaled (box[1]), scaled (box[2]), scaled (box[3]) };
}
} // namespace

SimpleSpectrumComponent::SimpleSpectrumComponent()
{
    startTimerHz (refreshRateHz);
}

SimpleSpectrumComponent::~SimpleSpectrumComponent()
{
    stopTimer();
}

void SimpleSpectrumComponent::setAnalyser (SimpleSpectrumAnalyser* newAnalyser) noexcept
{
    analyser = newAnalyser;
}

void SimpleSpectrumComponent::setActive (bool shouldBeActive)
{
    setRefreshActive (*this, active, shouldBeActive, refreshRateHz);
}

float SimpleSpectrumComponent::magnitudeToDb (float magnitude) noexcept
{
    // Written so that 0, negative and NaN magnitudes all land on the floor.
    if (! (magnitude > 0.0f))
        return floorDb;

    return juce::jlimit (floorDb, 0.0f, 20.0f * std::log10 (magnitude));
}

void SimpleSpectrumComponent::timerCallback()
{
    if (active && analyser != nullptr)
    {
        auto frameSampleRate = sampleRate;

        if (analyser->getMagnitudes (rawMagnitudes, frameSampleRate))
            processFrame (frameSampleRate);
        else if (! dataAvailable)
            instantPath.clear();

        repaint();
        return;
    }

    if (dataAvailable)
    {
        dataAvailable = false;
        instantPath.clear();
        repaint();
    }
}

void SimpleSpectrumComponent::processFrame (double frameSampleRate)
{
    sampleRate = frameSampleRate;

    const auto numBins = rawMagnitudes.size();
    instantDb.resize (numBins, 0.0f);
    // New entries start at 0 dB, so the smoothed curve falls from the top over the first frames.
    smoothedDb.resize (numBins, 0.0f);

    for (size_t i = 0; i < numBins; ++i)
    {
        const auto level = magnitudeToDb (rawMagnitudes[i]);
        instantDb[i] = level;
        smoothedDb[i] = smoothingFactor * smoothedDb[i] + (1.0f - smoothingFactor) * level;
    }

    if (numBins > 0)
        dataAvailable = true;

    rebuildPath();
}

float SimpleSpectrumComponent::frequencyToX (float frequencyHz, double rate, juce::Rectangle<float> plot) noexcept
{
    const auto nyquist = (float) (0.5 * rate);

    // A rate too low to span the axis has nowhere to draw but the left edge.
    if (! (nyquist > minFrequencyHz))
        return plot.getX();

    const auto f = juce::jlimit (minFrequencyHz, nyquist, frequencyHz);
    const auto logMin = std::log10 (minFrequencyHz);
    return plot.getX() + plot.getWidth() * (std::log10 (f) - logMin) / (std::log10 (nyquist) - logMin);
}

float SimpleSpectrumComponent::levelToY (float levelDb, juce::Rectangle<float> plot) noexcept
{
    return plot.getBottom() - juce::jlimit (0.0f, 1.0f, (levelDb - floorDb) / -floorDb) * plot.getHeight();
}

void SimpleSpectrumComponent::findResonantPeaks (const std::vector<float>& levelsDb, double rate, std::vector<ResonantPeak>& peaks)
{
    peaks.clear();

    const auto numBins = (int) levelsDb.size();
    const auto fftSize = 2.0 * numBins;

    for (int j = 2; j <= numBins - 3; ++j)
    {
        const auto level = levelsDb[(size_t) j];
        const auto neighbour = juce::jmax (levelsDb[(size_t) j - 1], levelsDb[(size_t) j + 1]);

        if (level > neighbour + peakMarginDb && level > peakFloorDb && (peaks.empty() || std::abs (peaks.back().bin - j) >= minPeakSpacingBins))
        {
            peaks.push_back ({ j, (float) (j * rate / fftSize), level });
        }
    }
}

juce::String SimpleSpectrumComponent::peakLabel (float frequencyHz)
{
    if (frequencyHz >= 1000.0f)
        return juce::String (frequencyHz / 1000.0f, 1) + "k";

    return juce::String ((int) frequencyHz) + "Hz";
}

void SimpleSpectrumComponent::rebuildPath()
{
    instantPath.clear();
    smoothedPath.clear();
    fillPath.clear();
    resonantPeaks.clear();

    const auto numBins = (int) smoothedDb.size();

    if (! dataAvailable || numBins <= 1)
        return;

    const auto plot = plotArea();

    if (plot.isEmpty())
        return;

    const auto fftSize = 2.0 * numBins;

    // Bin 0 (DC) has no place on a log axis.
    for (int i = 1; i < numBins; ++i)
    {
        const auto x = frequencyToX ((float) (i * sampleRate / fftSize), sampleRate, plot);
        const auto instantY = levelToY (instantDb[(size_t) i], plot);
        const auto smoothedY = levelToY (smoothedDb[(size_t) i], plot);

        if (i == 1)
        {
            instantPath.startNewSubPath (x, instantY);
            smoothedPath.startNewSubPath (x, smoothedY);
        }
        else
        {
            instantPath.lineTo (x, instantY);
            smoothedPath.lineTo (x, smoothedY);
        }
    }

    if (! smoothedPath.isEmpty())
    {
        fillPath = smoothedPath;
        fillPath.lineTo (plot.getRight(), plot.getBottom());
        fillPath.lineTo (plot.getX(), plot.getBottom());
        fillPath.closeSubPath();
    }

    findResonantPeaks (smoothedDb, sampleRate, resonantPeaks);
}

void SimpleSpectrumComponent::resized()
{
    if (dataAvailable)
        rebuildPath();
}

juce::Rectangle<float> SimpleSpectrumComponent::plotArea() const
{
    return getLocalBounds().toFloat().reduced (UiScale::of (*this) (plotInset));
}

void SimpleSpectrumComponent::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto line = s (1.0f);
    const auto markFont = s.font (markFontHeight);
    const auto markBoxFactor = s.textBoxFactor (markFontHeight);

    g.fillAll (juce::Colour (palette::scopePanel));
    const auto plot = plotArea();

    // Grid lines one pixel wide at the default size, from their rounded positions.
    const auto horizontalLine = [&] (float y) {
        if (plot.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (plot.getX(), (float) juce::roundToInt (y), plot.getWidth(), line));
    };
    const auto verticalLine = [&] (float x) {
        if (plot.getHeight() > 0.0f)
            g.fillRect (juce::Rectangle<float> ((float) juce::roundToInt (x), plot.getY(), line, plot.getHeight()));
    };

    g.setColour (juce::Colour (palette::levelGrid));
    for (const auto db : levelGridDb)
        horizontalLine (levelToY (db, plot));

    g.setColour (juce::Colour (palette::gridFaint));
    for (const auto hz : frequencyGridHz)
        verticalLine (frequencyToX (hz, sampleRate, plot));

    g.setColour (juce::Colour (palette::gridMark));
    g.setFont (markFont);
    for (const auto hz : octavesOfAHz)
    {
        const auto x = frequencyToX (hz, sampleRate, plot);
        verticalLine (x);
        g.drawFittedText ("A", textBoxAt ({ x, plot.getBottom() }, octaveMarkBox, markBoxFactor), juce::Justification::centred, 1);
    }

    if (! dataAvailable || instantPath.isEmpty())
    {
        g.setColour (juce::Colour (palette::dimText));
        g.setFont (s.font (placeholderFontHeight));
        g.drawText ("No Spectrum Data", plot.toNearestInt(), juce::Justification::centred, true);
        return;
    }

    if (! fillPath.isEmpty())
    {
        g.setColour (juce::Colour (palette::spectrumFill));
        g.fillPath (fillPath);
    }

    g.setColour (juce::Colour (palette::spectrumSmoothed));
    g.strokePath (smoothedPath, juce::PathStrokeType (s (smoothedStroke)));
    g.setColour (juce::Colour (palette::spectrumInstant));
    g.strokePath (instantPath, juce::PathStrokeType (s (instantStroke)));

    const auto dot = s (peakDotDiameter);
    g.setColour (juce::Colour (palette::spectrumPeak));
    for (const auto& peak : resonantPeaks)
    {
        const auto x = frequencyToX (peak.frequencyHz, sampleRate, plot);
        const auto y = levelToY (peak.levelDb, plot);
        g.fillEllipse (x - dot * 0.5f, y - dot * 0.5f, dot, dot);
        g.drawFittedText (peakLabel (peak.frequencyHz), textBoxAt ({ x, y }, peakLabelBox, markBoxFactor), juce::Justification::centred, 1);
    }
}

} // namespace ostrel
