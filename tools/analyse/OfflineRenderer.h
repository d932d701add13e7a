#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "MediaDecoder.h"
#include "PluginProcessor.h"
#include "dsp/ProgrammeMeter.h"
#include "report/LoudnessReport.h"

#include <atomic>
#include <functional>
#include <vector>

/**
    Plays an audio file through a fresh instance of the plug-in the way a host bounces a track:
    prepared at the file's rate, fixed-size blocks, a play head that plays from 0 s at a given tempo,
    the non-realtime flag set. The plug-in is a stereo effect: it plays the file's stereo downmix (mono
    on both sides). Drains the editor's queues after every block, as the editor would.

    The readings it reports come from the plug-in's programme meter, the engine its analysis thread
    runs, fed here directly with every channel of the file (each weighed as BS.1770 weighs its
    position, a mono file as one channel unless it is to be heard on two loudspeakers), in step with
    the playback. A row of readings is kept for every 100 ms step of the loudness windows, stamped
    with the end of that step, and a file gives the same readings on every run. The plug-in's own
    analysis and spectrogram threads are left idle then; they run only for the window's picture.
*/
class OfflineRenderer
{
public:
    struct Options
    {
        int blockSize = 512;
        double bpm = 120.0;
        bool dualMono = false;                  ///< a mono file counts twice, as on two loudspeakers (+3 dB)
        const std::atomic<int>* stop = nullptr; ///< once non-zero (set from any thread), playing ends after the block in progress
    };

    /** The readings at the end of one 100 ms step (the last row may end a shorter one: the file's end). */
    struct SeriesRow
    {
        double timeSeconds;
        ostrel::MeterReadouts readouts;
        float stepTruePeakDb; ///< the largest true peak within the step
    };

    OfflineRenderer();

    /** Measures the decoder's audio to its end, calling progress with the frames played after every
        block; false when it was stopped first. */
    bool render (MediaDecoder& decoder, const Options& options, const std::function<void (juce::int64 framesPlayed)>& progress = {});

    /** Plays the decoder's audio with the plug-in window open at the given size, running the window's
        timers in step with the audio (60 Hz: the window, waveform, oscilloscope and goniometer; the
        spectrum view 30 Hz; the spectrogram 60 Hz or 90 Hz in HQ) instead of on a clock, letting the
        spectrogram engine keep up as it would in real time, and paints the window as it looks when the
        file has finished. Use a renderer of its own: the window, not the renderer, drains the snapshot
        queue. The window judges the programme against the given delivery target, as the report does.
        An invalid image when it was stopped before the end. */
    juce::Image renderWindow (MediaDecoder& decoder, const Options& options, int width, int height,
                              const std::optional<ostrel::DeliveryTarget>& target);

    /** Adds what was seen to a JSON report object. */
    void describeInto (juce::DynamicObject& report) const;

    /** Gives a loudness report picture the series and the programme's figures, the same readings the
        JSON report holds. */
    void describeInto (ostrel::LoudnessReport& report) const;

    /** The readings after the whole file, with the programme's summary. */
    const ostrel::MeterReadouts& getReadouts() const noexcept { return programmeMeter.getReadouts(); }

    /** Each channel's loudness weight, as the last render measured by. */
    const std::vector<double>& getLoudnessWeights() const noexcept { return programmeMeter.getLoudnessWeights(); }

    /** The largest sample of any channel, in dBFS (-100 for silence); samples that are not audio (not
        finite, or beyond +60 dBFS) are left out, as the meters measure them as silence. */
    double getSamplePeakDb() const noexcept;

    /** A row for every 100 ms step, and one at the end of the file. */
    const std::vector<SeriesRow>& getSeries() const noexcept { return series; }

    /** The series as CSV: time in seconds first, then the report's readouts and the largest true peak
        within the step; a reading not measured yet leaves its cell empty. */
    juce::String seriesAsCsv() const;

    /** The name of the series' first column, with which its CSV begins. */
    static constexpr auto seriesFirstColumn = "timeSeconds";

private:
    class RenderPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        PositionInfo position;
    };

    /** Prepares the processor and plays the decoder's audio block by block, calling afterBlock with each
        block as the file holds it (every channel) and the frames played so far; false when stopped first. */
    bool playFile (MediaDecoder& decoder, const Options& options,
                   const std::function<void (const juce::AudioBuffer<float>& fileBlock, juce::int64 framesPlayed)>& afterBlock);

    void drainQueues();

    std::unique_ptr<OstrelAudioProcessor> processor;
    RenderPlayHead playHead;

    std::int64_t blocks = 0;
    std::int64_t snapshotsPopped = 0;
    ostrel::EnvelopePoint envelopePeaks;
    ostrel::WaveColourSample waveColourPeaks;

    // The report's analysis, and its readings at the end of every step.
    ostrel::ProgrammeMeter programmeMeter;
    std::vector<SeriesRow> series;
    float samplePeak = 0.0f; ///< linear
};
