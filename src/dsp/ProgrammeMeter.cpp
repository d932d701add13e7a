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

void ProgrammeMeter::prepare (double newSampleRate, int newNumChannels, const std::vector<double>& loudnessWeights)
{
    sampleRate = std::max (1.0, newSampleRate);
    const auto channels = std::clamp (newNumChannels, 1, TruePeakDetector::maxChannels);
    levelAnalyser.prepare (sampleRate, framesPerPass, channels);
    levelAnalyser.setChannelWeights (loudnessWeights);
    pass.setSize (channels, framesPerPass);
    reset();
}

void ProgrammeMeter::reset()
{
    levelAnalyser.reset();
    pass.clear();
    passFrames = 0;
    framesMeasured = 0;
    programmeFrames = 0;
    stepsDone = 0;
    nextStepEnd = stepEnd (1, sampleRate);
    stepPeakDb = levelFloorDb;
    boundaryPassEnd = 0;
    passInvalid = {};
    passes = 0;
    passMeasuring = true;
    programmeHasPeak = false;
    readouts = noReadings();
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

ProgrammeMeter::Pass ProgrammeMeter::analysePass (double bpm)
{
    // Refers to the pass's samples; with up to 32 channels the buffer needs no allocation.
    juce::AudioBuffer<float> measured (pass.getArrayOfWritePointers(), pass.getNumChannels(), passFrames);
    const MeterReadouts frame = levelAnalyser.analyse (measured, bpm, passMeasuring);
    const auto previous = readouts;
    readouts = frame;

    // The loudness meter keeps the programme's loudness and loudest windows; the peak, the clipping
    // time and the samples counted are the programme's while it runs. The peak is the pass's own, not
    // the decaying hold, which may still carry a peak from before the programme started.
    readouts.maxTruePeakDb = previous.maxTruePeakDb;
    readouts.clippingSeconds = previous.clippingSeconds;
    readouts.programmeSamples = previous.programmeSamples;
    readouts.nonFiniteSamples = previous.nonFiniteSamples;
    readouts.outOfRangeSamples = previous.outOfRangeSamples;

    const auto passPeak = levelAnalyser.getLastBlockTruePeakDb();
    stepPeakDb = std::max (stepPeakDb, passPeak);

    if (passMeasuring)
    {
        const auto programmePeak = framesMeasured < boundaryPassEnd ? levelAnalyser.getLastBlockSamplePeakDb() : passPeak;
        readouts.maxTruePeakDb = programmeHasPeak ? std::max (previous.maxTruePeakDb, programmePeak) : programmePeak;
        programmeHasPeak = true;

        if (frame.clipping)
            readouts.clippingSeconds += (double) passFrames / sampleRate;

        programmeFrames += passFrames;
        readouts.programmeSamples = programmeFrames * pass.getNumChannels();
        readouts.nonFiniteSamples += passInvalid.nonFinite;
        readouts.outOfRangeSamples += passInvalid.outOfRange;
    }

    framesMeasured += passFrames;
    passFrames = 0;
    passInvalid = {};
    ++passes;

    const auto endsStep = framesMeasured == nextStepEnd;
    const Pass result { readouts, framesMeasured, endsStep, stepPeakDb, passMeasuring, programmeFrames };

    if (endsStep)
    {
        nextStepEnd = std::max (framesMeasured + 1, stepEnd (++stepsDone + 1, sampleRate));
        stepPeakDb = levelFloorDb;
    }

    return result;
}

} // namespace ostrel
