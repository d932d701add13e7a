#pragma once

#include "core/NonFinite.h"
#include "core/OstrelState.h"
#include "dsp/LevelAnalyser.h"
#include "dsp/TruePeakDetector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace ostrel
{

/**
    The measurement of a programme as it plays: the level analyser's readings, taken in passes of at
    most framesPerPass frames, and the programme measured since it last started: integrated loudness,
    loudness range, the largest true peak (which never decays), the loudest momentary and short-term
    windows, and how long it clipped. The programme can run or stand by; while it stands by only the
    live readings (momentary, short-term, the decaying true-peak hold and the levels) follow the audio.

    Samples that are not audio (NaN or infinite, or beyond +60 dBFS) are measured as silence by every
    meter alike, so no two readings disagree about them, and the programme counts them.

    The plug-in's analysis thread and korvane-analyse both drive it with the audio in the order it
    plays; because it cuts the stream into passes itself, the same audio gives the same readings
    however it is handed in. Passes end where the loudness windows' 100 ms steps end (counted from the
    reset), so the readings can be taken exactly there, and a pass never mixes a running and a
    standing-by stretch, or audio from both sides of a restart: those end it early.

    Single-threaded: prepare, reset, push, flush and restartProgramme must never overlap. After
    prepare nothing here allocates (up to 32 channels).
*/
class ProgrammeMeter
{
public:
    static constexpr int framesPerPass = 2048;

    /** What a pass measured, handed to the caller after each. */
    struct Pass
    {
        const MeterReadouts& readouts;
        std::int64_t framesMeasured;  ///< since the reset, at the end of the pass
        bool endsStep;                ///< the pass ended where a 100 ms step of the loudness windows ends
        float stepTruePeakDb;         ///< with endsStep: the largest true peak within that step, without the hold
        bool measuring;               ///< the programme ran during the pass
        std::int64_t programmeFrames; ///< frames measured while running since the programme last started
    };

    /** Clamps its inputs (1..64 channels), prepares the level analyser (see LevelAnalyser::prepare for
        which readings take which channels), weighs each channel's loudness by its BS.1770 weight (1
        where none is given), then resets. Any thread, while no other call runs. Allocates. */
    void prepare (double newSampleRate, int newNumChannels, const std::vector<double>& loudnessWeights = {});

    /** Forgets the programme: readings back to "no reading yet", summary, passes and the unfinished
        pass cleared. The thread that pushes. */
    void reset();

    /** Takes the next stretch of audio (any length; a block with fewer channels repeats its last) and
        analyses every pass it completes, calling onPass (const Pass&) after each. bpm <= 0 keeps the
        last tempo. With measuring off the programme stands by. The thread that pushes. */
    template <typename OnPass>
    void push (const float* const* channels, int numChannels, int numSamples, double bpm, bool measuring, OnPass&& onPass)
    {
        if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
            return;

        if (measuring != passMeasuring)
        {
            flush (bpm, onPass);
            passMeasuring = measuring;
            beginBoundaryPass();
        }

        for (int done = 0; done < numSamples;)
        {
            const auto held = framesMeasured + passFrames;
            auto count = (int) juce::jmin ((std::int64_t) (numSamples - done), (std::int64_t) (framesPerPass - passFrames), nextStepEnd - held);

            if (held < boundaryPassEnd)
                count = (int) juce::jmin ((std::int64_t) count, boundaryPassEnd - held);

            for (int c = 0; c < pass.getNumChannels(); ++c)
            {
                pass.copyFrom (c, passFrames, channels[juce::jmin (c, numChannels - 1)] + done, count);
                silenceInvalidSamples (pass.getWritePointer (c, passFrames), count, passInvalid);
            }

            passFrames += count;
            done += count;

            const auto end = framesMeasured + passFrames;

            if (passFrames == framesPerPass || end == nextStepEnd || end == boundaryPassEnd)
                onPass (analysePass (bpm));
        }
    }

    /** Analyses the unfinished pass, if any (the end of a file or of playback), calling onPass as
        push does. The thread that pushes. */
    template <typename OnPass>
    void flush (double bpm, OnPass&& onPass)
    {
        if (passFrames > 0)
            onPass (analysePass (bpm));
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
        beginBoundaryPass();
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
    Pass analysePass (double bpm);
    void clearProgramme() noexcept;

    /** The true-peak interpolators' points lag the audio: for a few frames after the programme starts
        or stands by, they belong to the audio before. Those frames make a pass of their own, whose
        peak counts for the programme by its samples alone. */
    void beginBoundaryPass() noexcept { boundaryPassEnd = framesMeasured + passFrames + TruePeakDetector::latencyFrames; }

    double sampleRate = 48000.0;
    LevelAnalyser levelAnalyser;
    juce::AudioBuffer<float> pass;
    int passFrames = 0;
    std::int64_t framesMeasured = 0;
    std::int64_t programmeFrames = 0;
    std::int64_t stepsDone = 0;
    std::int64_t nextStepEnd = 1;
    float stepPeakDb = levelFloorDb;
    std::int64_t boundaryPassEnd = 0; ///< frames since the reset before which the boundary pass ends
    InvalidSamples passInvalid;       ///< silenced in the pass held so far
    std::uint64_t passes = 0;
    bool passMeasuring = true;
    bool programmeHasPeak = false;
    MeterReadouts readouts = noReadings();

    JUCE_LEAK_DETECTOR (ProgrammeMeter)
};

} // namespace ostrel
