#pragma once

#include "ui/VisualizerEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ostrel
{

/**
    The editor's oscilloscope panel: a container for one free-running (untriggered) trace of the
    newest 1024 samples of the mono signal, redrawn sixty times a second from the visualizer engine.
*/
class OscPanel : public juce::Component
{
public:
    /** The trace itself. */
    class OscilloscopeComponent : public juce::Component, public juce::Timer
    {
    public:
        static constexpr size_t blockLength = 1024;
        static constexpr int refreshRateHz = 60;
        static constexpr double logIntervalMs = 1000.0;

        /** Message thread. Inactive, without an engine. */
        OscilloscopeComponent();
        ~OscilloscopeComponent() override;

        /** Message thread. The engine to read (not owned; null shows no data). */
        void setVisualizerEngine (VisualizerEngine* newEngine) noexcept { engine = newEngine; }

        /** Message thread. An inactive trace keeps its last picture and reads nothing. */
        void setActive (bool shouldBeActive);
        bool isActive() const noexcept { return active; }

        /** Message thread. Takes the newest samples from the engine; the timer calls it. */
        void timerCallback() override;

        void paint (juce::Graphics& g) override;

        bool hasData() const noexcept { return dataAvailable; }
        const std::vector<float>& getSamples() const noexcept { return samples; }

        /** Any thread. The y of a sample: +1 at the top edge, -1 at the bottom, beyond that clipped. */
        static float sampleToY (float sample, juce::Rectangle<float> bounds) noexcept;

    private:
        void buildTrace (juce::Rectangle<float> bounds, float thickness);

        VisualizerEngine* engine = nullptr;
        std::vector<float> samples;
        bool dataAvailable = false;
        bool active = false;
        double lastLogTimeMs = 0.0;
        int tickCount = 0;

        // The trace is rasterised as one span per pixel column (what a stroke covers there), so a
        // frame costs one fill however many samples fall into a column.
        std::vector<float> columnTop, columnBottom;
        juce::RectangleList<float> trace;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopeComponent)
    };

    /** Message thread. */
    OscPanel();

    void resized() override;

    /** Message thread. Forwarded to the trace. */
    void setVisualizerEngine (VisualizerEngine* engine) noexcept { oscilloscope.setVisualizerEngine (engine); }
    void setActive (bool shouldBeActive) { oscilloscope.setActive (shouldBeActive); }

    OscilloscopeComponent& getOscilloscope() noexcept { return oscilloscope; }

private:
    OscilloscopeComponent oscilloscope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscPanel)
};

} // namespace ostrel
