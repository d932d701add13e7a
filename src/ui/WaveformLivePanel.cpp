#include "ui/WaveformLivePanel.h"

#include "ui/Palette.h"
#include "ui/ScopeFrame.h"
#include "ui/UiScale.h"

#include <cmath>

namespace ostrel
{

namespace
{
constexpr float lineThickness = 1.0f;

// Loudest first: the first bound an energy's level reaches picks its colour; below all, the last.
constexpr float energyBoundsDb[] = { -1.0f, -3.0f, -6.0f, -8.0f, -10.0f, -12.0f, -15.0f, -20.0f, -25.0f, -30.0f };
constexpr juce::uint32 energyColours[] = { palette::energyWhite, palette::energyBrightRed, palette::energyBrightOrange,
                                           palette::energyBrightYellow, palette::energyNeonPink, palette::energyBrightPurple,
                                           palette::energyBrightCyan, palette::energyBrightTeal, palette::energySkyBlue,
                                           palette::energyLightBlue, palette::energyLightCyan };
static_assert (std::size (energyColours) == WaveformLivePanel::numEnergyColours);
static_assert (std::size (energyBoundsDb) + 1 == std::size (energyColours));

/** The entry of a history shown in column i of n: the history stretched or squeezed over the
    columns (the identity when they are as many). */
template <typename Value>
Value sampleHistory (const std::vector<Value>& history, size_t numColumns, size_t column)
{
    if (history.empty() || numColumns == 0)
        return {};

    if (history.size() == 1)
        return history.front();

    const auto t = numColumns >= 2 ? (double) column / (double) (numColumns - 1) : 0.0;
    const auto index = juce::jlimit<long> (0, (long) history.size() - 1, std::lround (t * (double) (history.size() - 1)));
    return history[(size_t) index];
}

/** Keeps the newest `width` entries, and pads with empty ones on the left up to `width`, so the
    newest entry always sits at the right edge. */
template <typename Value>
void fitToWidth (std::vector<Value>& history, size_t width)
{
    if (history.size() > width)
        history.erase (history.begin(), history.begin() + (std::ptrdiff_t) (history.size() - width));
    else if (history.size() < width)
        history.insert (history.begin(), width - history.size(), Value {});
}
} // namespace

WaveformLivePanel::WaveformLivePanel()
{
    setOpaque (true);
    startTimerHz (refreshRateHz);
}

WaveformLivePanel::~WaveformLivePanel()
{
    stopTimer();
}

void WaveformLivePanel::setEnvelopeFifo (EnvelopeFifo* fifo) noexcept
{
    envelopeFifo = fifo;
    discardBacklog = true;
}

void WaveformLivePanel::setWaveColourFifo (WaveColourFifo* fifo) noexcept
{
    waveColourFifo = fifo;
    discardBacklog = true;
}

void WaveformLivePanel::visibilityChanged()
{
    if (isVisible())
        discardBacklog = true;
}

void WaveformLivePanel::timerCallback()
{
    refreshEnvelopeHistory();
}

void WaveformLivePanel::refreshEnvelopeHistory()
{
    // Hidden or without size, nothing is drained: the queues fill up and then drop new blocks, the
    // envelope queue sooner than the colour queue. What they hold then is old and out of step, so
    // the next drain throws it away instead of drawing it as the newest columns.
    if (getWidth() <= 0 || getHeight() <= 0 || ! isVisible())
    {
        discardBacklog = true;
        return;
    }

    const auto width = (size_t) getWidth();

    if (envelopeFifo != nullptr)
    {
        envelopeScratch.resize ((size_t) envelopeFifo->getCapacity());
        const auto count = (size_t) envelopeFifo->pop (envelopeScratch.data(), (int) envelopeScratch.size());

        for (size_t i = 0; i < count && ! discardBacklog; ++i)
        {
            const auto& point = envelopeScratch[i];
            const float peaks[] = { point.peakLeft, point.peakRight, point.peakMid, point.peakSide };

            for (int c = 0; c < numEnvelopeChannels; ++c)
                envelopeHistory[(size_t) c].push_back (std::abs (peaks[c]));
        }
    }

    if (waveColourFifo != nullptr)
    {
        waveScratch.resize ((size_t) waveColourFifo->getCapacity());
        const auto count = (size_t) waveColourFifo->pop (waveScratch.data(), (int) waveScratch.size());

        if (! discardBacklog)
            waveHistory.insert (waveHistory.end(), waveScratch.begin(), waveScratch.begin() + (std::ptrdiff_t) count);
    }

    discardBacklog = false;

    for (auto& history : envelopeHistory)
        fitToWidth (history, width);

    fitToWidth (waveHistory, width);

    for (int c = 0; c < numEnvelopeChannels; ++c)
        smoothHistory (envelopeHistory[(size_t) c], smoothedEnvelope[(size_t) c]);

    smoothWaveHistory (waveHistory, smoothedWave);
    repaint();
}

void WaveformLivePanel::smoothHistory (const std::vector<float>& in, std::vector<float>& out) const
{
    out.resize (in.size());
    auto y = in.empty() ? 0.0f : in.front();

    for (size_t i = 0; i < in.size(); ++i)
    {
        y += envelopeSmoothing * (juce::jlimit (0.0f, 1.0f, in[i]) - y);
        out[i] = y;
    }
}

void WaveformLivePanel::smoothWaveHistory (const std::vector<WaveColourSample>& in, std::vector<WaveColourSample>& out) const
{
    out.resize (in.size());
    auto y = in.empty() ? WaveColourSample {} : in.front();

    for (size_t i = 0; i < in.size(); ++i)
    {
        y.lowBand += waveSmoothing * (in[i].lowBand - y.lowBand);
        y.midBand += waveSmoothing * (in[i].midBand - y.midBand);
        y.highBand += waveSmoothing * (in[i].highBand - y.highBand);
        y.energy += waveSmoothing * (in[i].energy - y.energy);
        out[i] = y;
    }
}

int WaveformLivePanel::energyColourIndex (float energy) noexcept
{
    const auto levelDb = 20.0f * std::log10 (juce::jlimit (1.0e-6f, 1.0f, energy));

    for (size_t i = 0; i < std::size (energyBoundsDb); ++i)
        if (levelDb >= energyBoundsDb[i])
            return (int) i;

    return numEnergyColours - 1;
}

juce::Colour WaveformLivePanel::colourForEnergy (float energy) noexcept
{
    return juce::Colour (energyColours[energyColourIndex (energy)]);
}

void WaveformLivePanel::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto r = getLocalBounds().toFloat();

    paintScopeFrame (g, r, s (lineThickness), juce::Colour (palette::waveformOutline), juce::Colour (palette::waveformCentreLine));

    drawWaveColour (g, r);
}

void WaveformLivePanel::drawWaveColour (juce::Graphics& g, juce::Rectangle<float> r)
{
    const auto& heights = smoothedEnvelope[0]; // only the left peak sets the bars

    if (smoothedWave.empty() || heights.empty())
        return;

    for (auto& bars : barsByColour)
        bars.clear();

    const auto numColumns = (size_t) juce::jmax (1, (int) std::floor (r.getWidth()));
    const auto centreY = r.getCentreY();

    for (size_t i = 0; i < numColumns; ++i)
    {
        const auto amplitude = juce::jlimit (0.0f, 1.0f, sampleHistory (heights, numColumns, i) * displayGain);
        const auto halfHeight = r.getHeight() * 0.5f * amplitude;

        // Whole pixels: filled directly, where fractional edges would go through an edge table per bar.
        const auto top = juce::roundToInt (centreY - halfHeight);
        const auto bottom = juce::roundToInt (centreY + halfHeight);

        if (bottom > top)
            barsByColour[(size_t) energyColourIndex (sampleHistory (smoothedWave, numColumns, i).energy)]
                .addWithoutMerging ({ (int) r.getX() + (int) i, top, 1, bottom - top });
    }

    for (size_t c = 0; c < barsByColour.size(); ++c)
    {
        if (barsByColour[c].isEmpty())
            continue;

        g.setColour (juce::Colour (energyColours[c]));
        g.fillRectList (barsByColour[c]);
    }
}

} // namespace ostrel
