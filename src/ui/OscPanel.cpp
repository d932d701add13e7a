#include "ui/OscPanel.h"

#include "ui/Palette.h"
#include "ui/RefreshTimer.h"
#include "ui/ScopeFrame.h"
#include "ui/UiScale.h"
#include "utils/Diagnostics.h"

#include <cmath>

namespace ostrel
{

namespace
{
constexpr float traceThickness = 1.5f;
constexpr float lineThickness = 1.0f;
} // namespace

OscPanel::OscilloscopeComponent::OscilloscopeComponent()
{
    samples.reserve (blockLength);
    setOpaque (true);
}

OscPanel::OscilloscopeComponent::~OscilloscopeComponent()
{
    stopTimer();
}

void OscPanel::OscilloscopeComponent::setActive (bool shouldBeActive)
{
    setRefreshActive (*this, active, shouldBeActive, refreshRateHz);
}

void OscPanel::OscilloscopeComponent::timerCallback()
{
    if (! active || engine == nullptr)
        return;

    const auto block = engine->getLatestTimeDomainBlock (blockLength);
    samples.assign (block.ring3.begin(), block.ring3.end());
    dataAvailable = ! samples.empty();
    repaint();

    const auto now = juce::Time::getMillisecondCounterHiRes();
    ++tickCount;

    if (now - lastLogTimeMs > logIntervalMs)
    {
        Diagnostics::write ("[OscPanel] ticks/s=" + juce::String (tickCount) + " samples=" + juce::String ((int) samples.size()));
        lastLogTimeMs = now;
        tickCount = 0;
    }
}

float OscPanel::OscilloscopeComponent::sampleToY (float sample, juce::Rectangle<float> bounds) noexcept
{
    // Written so that NaN lands on the centre line rather than nowhere.
    const auto clipped = sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : (sample == sample ? sample : 0.0f));
    return bounds.getCentreY() - clipped * bounds.getHeight() * 0.5f;
}

void OscPanel::OscilloscopeComponent::buildTrace (juce::Rectangle<float> bounds, float thickness)
{
    trace.clear();

    const auto numSamples = samples.size();
    const auto numColumns = (size_t) std::ceil (bounds.getWidth());

    if (numSamples < 2 || numColumns == 0)
        return;

    columnTop.assign (numColumns, std::numeric_limits<float>::max());
    columnBottom.assign (numColumns, std::numeric_limits<float>::lowest());

    // Walk the polyline through the samples (x from the left to the right edge) and note, for every
    // pixel column a segment crosses, the highest and lowest y of the segment inside that column.
    const auto step = bounds.getWidth() / (float) (numSamples - 1);
    auto x0 = 0.0f;
    auto y0 = sampleToY (samples[0], bounds);

    for (size_t i = 1; i < numSamples; ++i)
    {
        const auto x1 = (float) i * step;
        const auto y1 = sampleToY (samples[i], bounds);
        const auto slope = x1 > x0 ? (y1 - y0) / (x1 - x0) : 0.0f;
        const auto firstColumn = juce::jmin (numColumns - 1, (size_t) x0);
        const auto lastColumn = juce::jmin (numColumns - 1, (size_t) x1);

        for (auto c = firstColumn; c <= lastColumn; ++c)
        {
            const auto a = y0 + slope * (juce::jmax (x0, (float) c) - x0);
            const auto b = y0 + slope * (juce::jmin (x1, (float) c + 1.0f) - x0);
            columnTop[c] = juce::jmin (columnTop[c], a, b);
            columnBottom[c] = juce::jmax (columnBottom[c], a, b);
        }

        x0 = x1;
        y0 = y1;
    }

    const auto half = 0.5f * thickness;

    for (size_t c = 0; c < numColumns; ++c)
    {
        const auto left = bounds.getX() + (float) c;
        const auto right = juce::jmin (bounds.getRight(), left + 1.0f);
        trace.addWithoutMerging ({ left, columnTop[c] - half, right - left, columnBottom[c] - columnTop[c] + thickness });
    }
}

void OscPanel::OscilloscopeComponent::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto bounds = getLocalBounds().toFloat();

    paintScopeFrame (g, bounds, s (lineThickness), juce::Colour (palette::oscilloscopeOutline),
                     juce::Colour (palette::oscilloscopeCentreLine));

    if (! dataAvailable || samples.size() < 2)
        return;

    buildTrace (bounds, s (traceThickness));
    g.setColour (juce::Colour (palette::oscilloscopeTrace));
    g.fillRectList (trace);
}

//==============================================================================
OscPanel::OscPanel()
{
    addAndMakeVisible (oscilloscope);
    oscilloscope.setActive (false);
}

void OscPanel::resized()
{
    oscilloscope.setBounds (getLocalBounds());
}

} // namespace ostrel
