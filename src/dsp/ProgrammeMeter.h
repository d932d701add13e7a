#pragma once

#include "core/OstrelState.h"
#include "dsp/LevelAnalyser.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace ostrel
{

/**
    The measurement of a programme as it plays: the level analyser's readings, taken in passes of
    framesPerPass frames, and the programme measured since it last started: integrated loudness,
    loudness range, the largest true peak (which never decays), the loudest momentary and short-term
    windows, and how long it clipped. The programme can run or stand by; while it stands by only the
    live readings (momentary, short-term, the decaying true-peak hold and the levels) follow the audio.
    The plug-in's analysis thread and korvane-analyse both drive it with the audio in the order it
    plays; because it cuts the stream into passes itself, the same audio gives the same readings
    however it is handed in. A pass never mixes a running and a standing-by stretch, or audio from
    both sides of a restart: those end the pass early.

    Single-threaded: prepare, reset, push and flush must never overlap. After prepare nothing here
    allocates.
*/
class ProgrammeMeter
{
public:
    static constexpr int framesPerPass = 2048;

    /** Clamps its inputs (1..2 channels), prepares the level analyser, then resets. Any thread, while
        no other call runs. Allocates. */
    void prepare (double newSampleRate, int newNumChannels);

    /** Forgets the programme: readings back to "no reading yet", summary, passes and the unfinished
        pass cleared. The thread that pushes. */
    void reset();

    /** Takes the next stretch of audio (any length; a mono block counts as identical channels) and
        analyses every pass it completes, calling onPass (const MeterReadouts&, std::int64_t
        framesMeasured) after each. bpm <= 0 keeps the last tempo. With measuring off the programme
        stands by. The thread that pushes. */
    template <typename OnPass>
    void push (const float* const* channels, int numChannels, int numSamples, double bpm, bool measuring, OnPass&& onPass)
    {
        if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
            return;

        if (measuring != passMeasuring)
        {
            flush (bpm, onPass);
            passMeasuring = measuring;
        }

        for (int done = 0; done < numSamples;)
        {
            const auto count = juce::jmin (numSamples - done, framesPerPass - passFrames);

            for (int c = 0; c < pass.getNumChannels(); ++c)
                pass.copyFrom (c, passFrames, channels[juce::jmin (c, numChannels - 1)] + done, count);

            passFrames += count;
            done += count;

            if (passFrames == framesPerPass)
            {
                const auto& measured = analysePass (bpm);
                onPass (measured, framesMeasured);
            }
        }
    }

    /** Analyses the unfinished pass, if any (the end of a file or of playback), calling onPass as
        push does. The thread that pushes. */
    template <typename OnPass>
    void flush (double bpm, OnPass&& onPass)
    {
        if (passFrames > 0)
        {
            const auto& measured = analysePass (bpm);
            onPass (measured, framesMeasured);
        }
    }

    /** Starts the programme again from the next frame pushed (the pass held so far is analysed first, as
        flush does): integrated loudness, range, maxima and clipping time back to no reading; the live
        readings go on. The thread that pushes. */
    template <typename OnPass>
    void restartProgramme (double bpm, OnPass&& onPass)
    {
        flush (bpm, onPass);
        levelAnalyser.restartProgramme();
        clearProgramme();
    }

    /** The thread that pushes: the readings of the last pass with the programme's summary. */
    const MeterReadouts& getReadouts() const noexcept { return readouts; }

    /** The thread that pushes: passes analysed since the last reset. */
    std::uint64_t getPassCount() const noexcept { return passes; }

    /** The thread that pushes: frames held for a pass not analysed yet. */
    int getFramesWaiting() const noexcept { return passFrames; }

    /** What the analysis publishes before its first pass: no loudness or true peak yet, neutral
        levels, an empty summary. */
    static MeterReadouts noReadings() noexcept;

private:
    const MeterReadouts& analysePass (double bpm);
    void clearProgramme() noexcept;

    double sampleRate = 48000.0;
    LevelAnalyser levelAnalyser;
    juce::AudioBuffer<float> pass;
    int passFrames = 0;
    std::int64_t framesMeasured = 0;
    std::uint64_t passes = 0;
    bool passMeasuring = true;
    bool programmeHasPeak = false;
    MeterReadouts readouts = noReadings();

    JUCE_LEAK_DETECTOR (ProgrammeMeter)
};

} // namespace ostrel
