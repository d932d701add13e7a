#include "dsp/ProgrammeMeter.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{

namespace
{
constexpr double stepsPerSecond = 10.0;

/** Where step k of the loudness windows ends, in frames since the reset, as the loudness meter counts. */
std::int64_t stepEnd (std::int64_t step, double sampleRate)
{
    return std::max<std::int64_t> (1, std::llround ((double) step * sampleRate / stepsPerSecond));
}
} // namespace

MeterReadouts ProgrammeMeter::noReadings() noexcept
{
    MeterReadouts r;
    r.momentaryLufs = r.shortTermLufs = r.integratedLufs = r.truePeakDb = noReadingDb;
    r.sideToMidDb = neutralSideToMidDb;
    r.loudnessRange = r.loudnessRangeLowLufs = r.loudnessRangeHighLufs = noReadingDb;
    r.maxTruePeakDb = r.maxMomentaryLufs = r.maxShortTermLufs = noReadingDb;
    return r;
}

void ProgrammeMeter::prepare (double newSampleRate, int newNumChannels, const LoudspeakerLayout& layout)
{
    sampleRate = std::max (1.0, newSampleRate);
    const auto channels = std::clamp (newNumChannels, 1, TruePeakDetector::maxChannels);
    loudnessWeights = layout.loudnessWeights();
    loudnessWeights.resize ((size_t) channels, 1.0);
    levelAnalyser.prepare (sampleRate, framesPerPass, channels);
    levelAnalyser.setChannelWeights (loudnessWeights);
    held.setSize (channels, framesPerPass + 2 * TruePeakDetector::leadFrames + 1);
    changes.assign ((size_t) maxChanges, Change {});
    reset();
}

void ProgrammeMeter::reset()
{
    levelAnalyser.reset();
    held.clear();
    heldFrames = 0;
    truePeakAhead = 0;
    framesMeasured = 0;
    programmeFrames = 0;
    stepsDone = 0;
    nextStepEnd = stepEnd (1, sampleRate);
    stepPeakDb = levelFloorDb;
    pendingChanges = 0;
    heldInvalid = {};
    passes = 0;
    passMeasuring = heldMeasuring = true;
    programmeRestarted = false;
    programmeHasPeak = false;
    readouts = noReadings();
}

std::int64_t ProgrammeMeter::passEnd() const noexcept
{
    auto end = std::min (framesMeasured + framesPerPass, nextStepEnd);
    return pendingChanges > 0 ? std::min (end, changes.front().frame) : end;
}

void ProgrammeMeter::addChange (bool measuring, bool restart) noexcept
{
    heldMeasuring = measuring;
    const auto frame = framesMeasured + heldFrames;

    if (pendingChanges > 0 && changes[(size_t) pendingChanges - 1].frame == frame)
    {
        auto& last = changes[(size_t) pendingChanges - 1];
        last.measuring = measuring;
        last.restart = last.restart || restart;
    }
    else if (pendingChanges < maxChanges)
    {
        changes[(size_t) pendingChanges++] = { frame, measuring, restart, {} };
    }

    applyDueChanges();
}

void ProgrammeMeter::applyDueChanges() noexcept
{
    while (pendingChanges > 0 && changes.front().frame <= framesMeasured)
    {
        const auto change = changes.front();
        std::move (changes.begin() + 1, changes.begin() + pendingChanges, changes.begin());
        --pendingChanges;

        passMeasuring = change.measuring;
        heldInvalid = change.invalidAfter;

        if (change.restart)
        {
            levelAnalyser.restartProgramme();
            clearProgramme();
            programmeRestarted = true;
        }
    }
}

void ProgrammeMeter::clearProgramme() noexcept
{
    const auto none = noReadings();
    readouts.integratedLufs = none.integratedLufs;
    readouts.loudnessRange = none.loudnessRange;
    readouts.loudnessRangeLowLufs = none.loudnessRangeLowLufs;
    readouts.loudnessRangeHighLufs = none.loudnessRangeHighLufs;
    readouts.maxTruePeakDb = none.maxTruePeakDb;
    readouts.maxMomentaryLufs = none.maxMomentaryLufs;
    readouts.maxShortTermLufs = none.maxShortTermLufs;
    readouts.clippingSeconds = none.clippingSeconds;
    readouts.programmeSamples = none.programmeSamples;
    readouts.nonFiniteSamples = none.nonFiniteSamples;
    readouts.outOfRangeSamples = none.outOfRangeSamples;
    programmeFrames = 0;
    programmeHasPeak = false;
}

ProgrammeMeter::Pass ProgrammeMeter::analysePass (double bpm, int truePeakEnd, bool flushing, bool endOfAudio)
{
    const auto passFrames = (int) std::min<std::int64_t> (passEnd() - framesMeasured, heldFrames);
    truePeakEnd = std::min (truePeakEnd, passFrames + TruePeakDetector::leadFrames + (endOfAudio && passFrames == heldFrames ? 1 : 0));

    // Both refer to the held samples; with up to 32 channels neither needs an allocation.
    const juce::AudioBuffer<float> measured (held.getArrayOfWritePointers(), held.getNumChannels(), 0, passFrames);
    const juce::AudioBuffer<float> ahead (held.getArrayOfWritePointers(), held.getNumChannels(), truePeakAhead, std::max (0, truePeakEnd - truePeakAhead));
    const MeterReadouts frame = levelAnalyser.analyse (measured, ahead, bpm, passMeasuring);
    const auto previous = readouts;
    readouts = frame;

    // The loudness meter keeps the programme's loudness and loudest windows; the peak, the clipping
    // time and the samples counted are the programme's while it runs. The peak is the pass's own (the
    // points the true peak gave for its frames), not the decaying hold.
    readouts.maxTruePeakDb = previous.maxTruePeakDb;
    readouts.clippingSeconds = previous.clippingSeconds;
    readouts.programmeSamples = previous.programmeSamples;
    readouts.nonFiniteSamples = previous.nonFiniteSamples;
    readouts.outOfRangeSamples = previous.outOfRangeSamples;

    const auto passPeak = levelAnalyser.getLastBlockReconstructedPeakDb();
    stepPeakDb = std::max (stepPeakDb, passPeak);

    if (passMeasuring)
    {
        readouts.maxTruePeakDb = programmeHasPeak ? std::max (previous.maxTruePeakDb, passPeak) : passPeak;
        programmeHasPeak = true;

        if (frame.clipping)
            readouts.clippingSeconds += (double) passFrames / sampleRate;

        programmeFrames += passFrames;
        readouts.programmeSamples = programmeFrames * held.getNumChannels();
        readouts.nonFiniteSamples += heldInvalid.nonFinite;
        readouts.outOfRangeSamples += heldInvalid.outOfRange;
    }

    heldInvalid = {};

    // What is left moves to the front, the true peak's share with it.
    for (int c = 0; c < held.getNumChannels(); ++c)
        std::move (held.getReadPointer (c, passFrames), held.getReadPointer (c, std::max (heldFrames, truePeakEnd)), held.getWritePointer (c));

    heldFrames -= passFrames;
    truePeakAhead = std::max (0, truePeakEnd - passFrames);
    framesMeasured += passFrames;
    ++passes;

    const auto endsAudio = flushing && endOfAudio && heldFrames == 0;

    if (endsAudio)
        levelAnalyser.measureLoudnessToEnd (readouts);

    const auto endsStep = framesMeasured == nextStepEnd;
    const Pass result { readouts, framesMeasured, endsStep, stepPeakDb, passMeasuring, programmeFrames, programmeRestarted, endsAudio };
    programmeRestarted = false;

    if (endsStep)
    {
        nextStepEnd = std::max (framesMeasured + 1, stepEnd (++stepsDone + 1, sampleRate));
        stepPeakDb = levelFloorDb;
    }

    applyDueChanges();
    return result;
}

} // namespace ostrel
