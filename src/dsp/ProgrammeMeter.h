#pragma once

#include "core/NonFinite.h"
#include "core/OstrelState.h"
#include "dsp/LevelAnalyser.h"
#include "dsp/LoudspeakerLayout.h"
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

    The true-peak reconstruction lags its input by TruePeakDetector::leadFrames; so that every peak is
    credited to the pass (and step) that holds its sample, a pass is analysed once that many frames
    beyond it have arrived, the true peak taking the audio that far ahead. flush ends the audio: what is
    held is analysed, the reconstruction run out past the last sample, and the loudness windows that
    end there measured.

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
        float stepTruePeakDb;         ///< with endsStep or endsAudio: the largest true peak within that step, without the hold
        bool measuring;               ///< the programme ran during the pass
        std::int64_t programmeFrames; ///< frames measured while running since the programme last started
        bool startsProgramme;         ///< the programme started again where the pass starts
        bool endsAudio;               ///< the last pass of a flush: the readings are those at the end of the audio
    };

    /** Clamps its inputs (1..64 channels), prepares the level analyser (see LevelAnalyser::prepare for
        which readings take which channels), weighs each channel's loudness by the position of its
        loudspeaker in the layout (1 for a channel the layout does not place), then resets. Any thread,
        while no other call runs. Allocates. */
    void prepare (double newSampleRate, int newNumChannels, const LoudspeakerLayout& layout = {});

    /** The loudness weight of each channel, as prepare set it. */
    const std::vector<double>& getLoudnessWeights() const noexcept { return loudnessWeights; }

    /** Forgets the programme: readings back to "no reading yet", summary, passes and the unfinished
        pass cleared. The thread that pushes. */
    void reset();

    /** Takes the next stretch of audio (any length; a block with fewer channels repeats its last) and
        analyses every pass it completes, calling onPass (const Pass&) after each. bpm <= 0 keeps the
        last tempo. With measuring off the programme stands by from the first of these frames. The
        thread that pushes. */
    template <typename OnPass>
    void push (const float* const* channels, int numChannels, int numSamples, double bpm, bool measuring, OnPass&& onPass)
    {
        if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
            return;

        if (measuring != heldMeasuring)
            addChange (measuring, false);

        for (int done = 0; done < numSamples;)
        {
            // Up to the frame that lets the next pass be analysed.
            const auto count = (int) juce::jmin ((std::int64_t) (numSamples - done), passEnd() - framesMeasured + TruePeakDetector::leadFrames - heldFrames);
            auto& counted = pendingChanges > 0 ? changes[(size_t) pendingChanges - 1].invalidAfter : heldInvalid;

            for (int c = 0; c < held.getNumChannels(); ++c)
            {
                held.copyFrom (c, heldFrames, channels[juce::jmin (c, numChannels - 1)] + done, count);
                silenceInvalidSamples (held.getWritePointer (c, heldFrames), count, counted);
            }

            heldFrames += count;
            done += count;

            while (heldFrames > 0 && heldFrames >= passEnd() - framesMeasured + TruePeakDetector::leadFrames)
                onPass (analysePass (bpm, heldFrames, false, false));
        }
    }

    /** Analyses everything held, calling onPass as push does. With endOfAudio (the end of a file, or of
        playback) the true peak is measured to the last sample, the reconstruction run out past it over
        silence, and the loudness windows that end there are measured; without, the points the true
        peak has not given yet come with the audio that follows. The thread that pushes. */
    template <typename OnPass>
    void flush (double bpm, OnPass&& onPass, bool endOfAudio = true)
    {
        if (heldFrames > 0)
        {
            if (endOfAudio)
                held.clear (heldFrames, TruePeakDetector::leadFrames + 1);

            while (heldFrames > 0)
                onPass (analysePass (bpm, heldFrames + (endOfAudio ? TruePeakDetector::leadFrames + 1 : 0), true, endOfAudio));

            truePeakAhead = 0;
        }

        applyDueChanges();
    }

    /** Starts the programme again from the next frame pushed: integrated loudness, range, maxima and
        clipping time back to no reading once the audio before it has been analysed (the pass that
        starts there says so); the live readings go on. The thread that pushes. */
    void restartProgramme() noexcept { addChange (heldMeasuring, true); }

    /** The thread that pushes: the readings of the last pass with the programme's summary. */
    const MeterReadouts& getReadouts() const noexcept { return readouts; }

    /** The thread that pushes: passes analysed since the last reset. */
    std::uint64_t getPassCount() const noexcept { return passes; }

    /** The thread that pushes: frames held for a pass not analysed yet. */
    int getFramesWaiting() const noexcept { return heldFrames; }

    /** What the analysis publishes before its first pass: no loudness or true peak yet, neutral
        levels, an empty summary. */
    static MeterReadouts noReadings() noexcept;

private:
    /** A change of the programme's state at a frame not analysed yet, and what the samples after it
        that were not audio counted. */
    struct Change
    {
        std::int64_t frame = 0;
        bool measuring = true;
        bool restart = false;
        InvalidSamples invalidAfter;
    };

    /** A change at every frame of the held audio, and one more. */
    static constexpr int maxChanges = framesPerPass + TruePeakDetector::leadFrames + 1;

    /** Analyses the held frames up to the next pass end, the true peak taking the held frames up to
        truePeakEnd; with flushing, whatever is held even short of that; with endOfAudio, the frames
        beyond the held ones are silence and the last pass measures the windows that end with it. */
    Pass analysePass (double bpm, int truePeakEnd, bool flushing, bool endOfAudio);

    /** Where the pass starting at framesMeasured ends. */
    std::int64_t passEnd() const noexcept;

    void addChange (bool measuring, bool restart) noexcept;
    void applyDueChanges() noexcept;
    void clearProgramme() noexcept;

    double sampleRate = 48000.0;
    std::vector<double> loudnessWeights;
    LevelAnalyser levelAnalyser;
    juce::AudioBuffer<float> held; ///< frames from framesMeasured on, and room for the silence after the end
    int heldFrames = 0;
    int truePeakAhead = 0; ///< held frames the true peak has already taken
    std::int64_t framesMeasured = 0;
    std::int64_t programmeFrames = 0;
    std::int64_t stepsDone = 0;
    std::int64_t nextStepEnd = 1;
    float stepPeakDb = levelFloorDb;
    std::vector<Change> changes; ///< pending, oldest first
    int pendingChanges = 0;
    InvalidSamples heldInvalid; ///< counted in the held frames before the first pending change
    std::uint64_t passes = 0;
    bool passMeasuring = true; ///< the state at framesMeasured
    bool heldMeasuring = true; ///< the state after the last frame held
    bool programmeRestarted = false;
    bool programmeHasPeak = false;
    MeterReadouts readouts = noReadings();

    JUCE_LEAK_DETECTOR (ProgrammeMeter)
};

} // namespace ostrel
