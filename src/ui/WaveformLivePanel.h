#pragma once

#include "core/OstrelState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace ostrel
{

/**
    The scrolling level waveform: one bar per pixel column, one column per audio block, newest at
    the right edge. A bar's height follows the block's smoothed left peak, its colour the block's
    smoothed band energy on a fixed eleven-step scale. It drains the processor's envelope and
    wave-colour queues on its own 60 Hz timer, so it scrolls at the host's block rate.
*/
class WaveformLivePanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int refreshRateHz = 60;
    static constexpr int numEnvelopeChannels = 4; // peakLeft, peakRight, peakMid, peakSide
    static constexpr int numEnergyColours = 11;

    /** Message thread. Starts the timer. */
    WaveformLivePanel();
    ~WaveformLivePanel() override;

    /** Message thread. The queues to drain (not owned). Whatever they hold when the panel first
        drains them after this is stale and is discarded. */
    void setEnvelopeFifo (EnvelopeFifo* fifo) noexcept;
    void setWaveColourFifo (WaveColourFifo* fifo) noexcept;

    /** Message thread. The host's transport state, as the editor learns it; kept, not drawn. */
    void setHostPlaying (bool isPlaying) noexcept { hostPlaying = isPlaying; }
    bool isHostPlaying() const noexcept { return hostPlaying; }

    /** Message thread. The editor's latest snapshot; kept, not drawn. */
    void updateSnapshot (const UiSnapshot& snapshot) noexcept { lastSnapshot = snapshot; }
    const UiSnapshot& getLastSnapshot() const noexcept { return lastSnapshot; }

    /** Message thread. Drains both queues into the histories; the timer calls it. */
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

    /** Raw and smoothed histories, oldest first, one entry per pixel column after each tick. */
    const std::vector<float>& getEnvelopeHistory (int channel) const noexcept { return envelopeHistory[(size_t) channel]; }
    const std::vector<float>& getSmoothedEnvelope (int channel) const noexcept { return smoothedEnvelope[(size_t) channel]; }
    const std::vector<WaveColourSample>& getWaveHistory() const noexcept { return waveHistory; }
    const std::vector<WaveColourSample>& getSmoothedWave() const noexcept { return smoothedWave; }

    /** Any thread. Which of the eleven colours an energy (0 ... 1) takes, 0 the loudest. */
    static int energyColourIndex (float energy) noexcept;

    /** Any thread. The colour of an energy: white from -1 dB down to light cyan below -30 dB. */
    static juce::Colour colourForEnergy (float energy) noexcept;

private:
    void refreshEnvelopeHistory();
    void smoothHistory (const std::vector<float>& in, std::vector<float>& out) const;
    void smoothWaveHistory (const std::vector<WaveColourSample>& in, std::vector<WaveColourSample>& out) const;
    void drawWaveColour (juce::Graphics& g, juce::Rectangle<float> r);

    EnvelopeFifo* envelopeFifo = nullptr;
    WaveColourFifo* waveColourFifo = nullptr;
    UiSnapshot lastSnapshot;
    std::array<std::vector<float>, numEnvelopeChannels> envelopeHistory, smoothedEnvelope;
    std::vector<EnvelopePoint> envelopeScratch;
    std::vector<WaveColourSample> waveHistory, smoothedWave, waveScratch;
    float displayGain = 1.0f;
    bool hostPlaying = true;
    bool discardBacklog = true; // the queues filled while nobody drained them
    float envelopeSmoothing = 0.3f;
    float waveSmoothing = 0.3f;

    // Bars batched by colour: one colour change per colour per frame.
    std::array<juce::RectangleList<int>, numEnergyColours> barsByColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformLivePanel)
};

} // namespace ostrel
