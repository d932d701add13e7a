#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"

#include <functional>

/**
    Plays an audio file through a fresh instance of the plug-in the way a host bounces a track:
    prepared at the file's rate, fixed-size blocks, a play head that plays from 0 s at a given tempo,
    the non-realtime flag set. Drains the editor's queues after every block, as the editor would.
*/
class OfflineRenderer
{
public:
    struct Options
    {
        int blockSize = 512;
        double bpm = 120.0;
    };

    OfflineRenderer();

    /** Renders the whole file and waits for the analysis to cover all of it. The reader must hold at
        least one sample. Returns an error when the analysis could not keep up. */
    juce::Result render (juce::AudioFormatReader& reader, const Options& options);

    /** Plays the whole file with the plug-in window open at the given size, running the window's
        timers in step with the audio (60 Hz, the spectrum view 30 Hz, the spectrogram 60 Hz or 90 Hz in
        HQ) instead of on a clock, letting the spectrogram engine keep up as it would in real time, and
        paints the window as it looks when the file has finished. Use a renderer of its own: the
        window, not the renderer, drains the snapshot queue. */
    juce::Image renderWindow (juce::AudioFormatReader& reader, const Options& options, int width, int height);

    /** Adds what was seen to a JSON report object. */
    void describeInto (juce::DynamicObject& report) const;

    /** The readings of every snapshot that brought a new analysis result, time in seconds first. */
    juce::String seriesAsCsv() const;

private:
    class RenderPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        PositionInfo position;
    };

    /** Prepares the processor and plays the file block by block, calling afterBlock with whether the
        analysis had published before the block and the audio time played so far. */
    void playFile (juce::AudioFormatReader& reader, const Options& options,
                   const std::function<void (bool analysisHadPublished, double secondsPlayed)>& afterBlock);

    void drainQueues (bool analysisHasPublished);
    void record (const ostrel::UiSnapshot& snapshot);

    std::unique_ptr<OstrelAudioProcessor> processor;
    RenderPlayHead playHead;

    std::int64_t blocks = 0;
    std::int64_t snapshotsPopped = 0;
    ostrel::EnvelopePoint envelopePeaks;
    ostrel::WaveColourSample waveColourPeaks;

    std::uint64_t lastSequence = 0;
    juce::Array<std::pair<double, ostrel::MeterReadouts>> series;
    ostrel::MeterReadouts finalReadouts;
    float maxTruePeakDb = -std::numeric_limits<float>::infinity();
    float maxMomentaryLufs = -std::numeric_limits<float>::infinity();
    float maxShortTermLufs = -std::numeric_limits<float>::infinity();
};
