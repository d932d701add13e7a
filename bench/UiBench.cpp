// Cost of the plug-in window: painting it whole with live data, one 60 Hz timer tick that finds
// 32 snapshots waiting (the most it drains per tick), and one spectrogram tick with the repaint of
// the picture it asks for.

#include <benchmark/benchmark.h>

#include "PluginEditor.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Plays 46 seconds of a two-tone signal through the processor while the window drains it, so the
    overview history is full (900 samples, one per 50 ms), the spectrum shows a live frame and the
    spectrogram a full picture. */
void playIntoWindow (OstrelAudioProcessor& processor, OstrelAudioProcessorEditor& editor)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::int64_t sample = 0;

    for (int block = 0; block < (int) (46.0 * rate) / blockSize; ++block)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            const auto t = (double) sample / rate;
            const auto value = (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 3100.0 * t));
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value * 0.8f);
        }

        processor.processBlock (buffer, midi);
        processor.waitForSpectrogram (1000);
        editor.timerCallback();
        editor.getSpectrogramView().timerCallback();

        if (block % 2 == 0)
            editor.getSpectrumView().timerCallback();
    }
}

void windowPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    OstrelAudioProcessorEditor editor (processor);
    editor.setSize ((int) state.range (0), (int) state.range (1));
    playIntoWindow (processor, editor);

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    // Painted with and without the spectrogram, so its share of the window shows side by side.
    editor.getSpectrogramView().setVisible (state.range (2) != 0);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (700, 450));
    }

    processor.releaseResources();
}

void timerTickWith32Waiting (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelAudioProcessor processor;
    OstrelAudioProcessorEditor editor (processor);

    // Start from a full overview history, as in a session that has run for a while: snapshots of
    // consecutive blocks with readings.
    ostrel::UiSnapshot snapshot;
    snapshot.sampleRate = rate;
    snapshot.blockSize = blockSize;
    snapshot.hasReadings = true;
    snapshot.readouts.shortTermLufs = -14.0f;
    snapshot.readouts.truePeakDb = -1.0f;

    const auto nextBlock = [&snapshot] {
        snapshot.sequence++;
        snapshot.blockStartSample += (std::uint64_t) blockSize;
        snapshot.writePosition = snapshot.blockStartSample;
    };

    while ((int) editor.getOverviewGraph().getHistory().size() < ostrel::OverviewGraphComponent::maxHistory)
    {
        editor.handleNewSnapshot (snapshot);
        nextBlock();
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < OstrelAudioProcessorEditor::maxSnapshotsPerTick; ++i)
        {
            processor.getSnapshotRing().push (snapshot);
            nextBlock();
        }
        state.ResumeTiming();

        editor.timerCallback();
    }
}

/** One spectrogram tick that finds two new columns (one tick's worth at the default zoom and speed),
    then the repaint it asks for: the window painted within the picture's area only. */
void spectrogramTickAndPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    OstrelAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    OstrelAudioProcessorEditor editor (processor);
    editor.setSize (OstrelAudioProcessorEditor::defaultWidth, OstrelAudioProcessorEditor::defaultHeight);
    playIntoWindow (processor, editor);

    // The engine stops producing; the benchmark hands the view the columns instead.
    processor.releaseResources();
    processor.waitForSpectrogram (1000);
    auto& buffer = processor.getSpectrogramBuffer();
    std::vector<float> column ((size_t) buffer.getRowsPerColumn());
    for (size_t r = 0; r < column.size(); ++r)
        column[r] = (float) r / (float) column.size();

    auto& view = editor.getSpectrogramView();
    const auto picture = view.getImageArea() + view.getPosition();
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.pushColumn (column.data(), (int) column.size());
        buffer.pushColumn (column.data(), (int) column.size());
        state.ResumeTiming();

        view.timerCallback();

        juce::Graphics g (image);
        g.reduceClipRegion (picture);
        editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (picture.getCentreX(), picture.getCentreY()));
    }
}
} // namespace

BENCHMARK (windowPaint)->ArgNames ({ "width", "height", "spectrogram" })->Args ({ 1400, 900, 0 })->Args ({ 1400, 900, 1 })->Args ({ 2800, 1800, 0 })->Args ({ 2800, 1800, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (timerTickWith32Waiting)->Unit (benchmark::kMicrosecond);
BENCHMARK (spectrogramTickAndPaint)->Unit (benchmark::kMicrosecond);
