#include "dsp/ProgrammeMeter.h"

#include <algorithm>

namespace ostrel
{

MeterReadouts ProgrammeMeter::noReadings() noexcept
{
    MeterReadouts r;
    r.momentaryLufs = r.shortTermLufs = r.integratedLufs = r.truePeakDb = noReadingDb;
    r.sideToMidDb = neutralSideToMidDb;
    r.maxTruePeakDb = r.maxMomentaryLufs = r.maxShortTermLufs = noReadingDb;
    return r;
}

void ProgrammeMeter::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = std::max (1.0, newSampleRate);
    const auto channels = std::clamp (newNumChannels, 1, 2);
    levelAnalyser.prepare (sampleRate, framesPerPass, channels);
    pass.setSize (channels, framesPerPass);
    reset();
}

void ProgrammeMeter::reset()
{
    levelAnalyser.reset();
    pass.clear();
    passFrames = 0;
    framesMeasured = 0;
    passes = 0;
    readouts = noReadings();
}

const MeterReadouts& ProgrammeMeter::analysePass (double bpm)
{
    // Refers to the pass's samples; with at most two channels the buffer needs no allocation.
    juce::AudioBuffer<float> measured (pass.getArrayOfWritePointers(), pass.getNumChannels(), passFrames);
    const MeterReadouts frame = levelAnalyser.analyse (measured, bpm);
    const auto first = passes == 0;
    const auto previous = readouts;

    readouts = frame;
    readouts.maxTruePeakDb = first ? frame.truePeakDb : std::max (previous.maxTruePeakDb, frame.truePeakDb);
    readouts.maxMomentaryLufs = first ? frame.momentaryLufs : std::max (previous.maxMomentaryLufs, frame.momentaryLufs);
    readouts.maxShortTermLufs = first ? frame.shortTermLufs : std::max (previous.maxShortTermLufs, frame.shortTermLufs);
    readouts.clippingSeconds = previous.clippingSeconds + (frame.clipping ? (double) passFrames / sampleRate : 0.0);

    framesMeasured += passFrames;
    passFrames = 0;
    ++passes;
    return readouts;
}

} // namespace ostrel
