#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"
#include "dsp/ProgrammeMeter.h"

#include <functional>

/**
    Plays an audio file through a fresh instance of the plug-in the way a host bounces a track:
    prepared at the file's rate, fixed-size blocks, a play head that plays from 0 s at a given tempo,
    the non-realtime flag set. Drains the editor's queues after every block, as the editor would.

    The readings it reports come from the plug-in's programme meter, the engine its analysis thread
    runs, fed here directly in step with the playback: every pass is kept, stamped with the end of the
    audio it measured, and a file gives the same readings on every run. The plug-in's own analysis
    and spectrogram threads are left idle then; they run only for the window's picture.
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

    /** Renders the first `frames` frames of the file (at least one; no more than the reader holds),
        calling progress with the frames played after every block. */
    void render (juce::AudioFormatReader& reader, juce::int64 frames, const Options& options,
                 const std::function<void (juce::int64 framesPlayed)>& progress = {});

    /** Plays the first `frames` frames of the file with the plug-in window open at the given size,
        running the window's timers in step with the audio (60 Hz: the window, waveform, oscilloscope
        and goniometer; the spectrum view 30 Hz; the spectrogram 60 Hz or 90 Hz in HQ) instead of on a clock, letting the spectrogram engine keep up
        as it would in real time, and paints the window as it looks when the file has finished. Use a
        renderer of its own: the window, not the renderer, drains the snapshot queue. The window judges
        the programme against the given delivery target, as the report does. */
    juce::Image renderWindow (juce::AudioFormatReader& reader, juce::int64 frames, const Options& options, int width, int height,
                              const std::optional<ostrel::DeliveryTarget>& target);

    /** Adds what was seen to a JSON report object. */
    void describeInto (juce::DynamicObject& report) const;

    /** The readings after the whole file, with the programme's summary. */
    const ostrel::MeterReadouts& getReadouts() const noexcept { return programmeMeter.getReadouts(); }

    /** The readings of every analysis pass, time in seconds (the end of the audio it covers) first. */
    juce::String seriesAsCsv() const;

private:
    class RenderPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        PositionInfo position;
    };

    /** Prepares the processor and plays the file block by block, calling afterBlock with each block
        as it left the processor and the frames played so far. */
    void playFile (juce::AudioFormatReader& reader, juce::int64 frames, const Options& options,
                   const std::function<void (const juce::AudioBuffer<float>& block, juce::int64 framesPlayed)>& afterBlock);

    void drainQueues();

    std::unique_ptr<OstrelAudioProcessor> processor;
    RenderPlayHead playHead;

    std::int64_t blocks = 0;
    std::int64_t snapshotsPopped = 0;
    ostrel::EnvelopePoint envelopePeaks;
    ostrel::WaveColourSample waveColourPeaks;

    // The report's analysis, and every pass's readings with the end of the audio it covers.
    ostrel::ProgrammeMeter programmeMeter;
    juce::Array<std::pair<double, ostrel::MeterReadouts>> series;
};
