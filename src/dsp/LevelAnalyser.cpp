#include "dsp/LevelAnalyser.h"

#include "core/NonFinite.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ostrel
{

namespace
{
// The analysis thread hands over up to this many frames per pass, whatever the host's block size.
constexpr int kMaxAnalysisBlock = 2048;

constexpr float kRmsHighPassHz = 20.0f;
constexpr float kLowBandHz = 180.0f;
constexpr float kTransientHighPassHz = 2500.0f;

constexpr double kRmsTimeConstantSeconds = 0.5;
constexpr float kRmsFloor = 1.0e-6f;
constexpr float kDbFloor = -100.0f;
constexpr float kSilenceDb = -60.0f;
constexpr float kClipThresholdDb = -0.1f;
constexpr float kMaxDynamicRangeDb = 300.0f;
constexpr float kSilentLoudness = -120.0f;

constexpr float kMidSideScale = 0.70710677f;
constexpr float kCorrelationFloor = 1.0e-12f;
constexpr float kCorrelationMinDenominator = 1.0e-6f;
constexpr float kMidFloor = 1.0e-6f;

// Transients: an onset is the high band's 1 ms envelope rising to twice its 200 ms envelope (and above
// -80 dBFS); the detector fires again once the fast envelope has fallen back to 1.25 times the slow one.
// Steady noise or tones keep the two together, so they count once, when they start.
constexpr double kTransientFastMs = 1.0;
constexpr double kTransientSlowMs = 200.0;
constexpr float kOnsetRatio = 2.0f;
constexpr float kRearmRatio = 1.25f;
constexpr float kOnsetFloor = 1.0e-4f;
constexpr double kBeatsCounted = 4.0; // the figure is the onsets of the last four beats, per beat

} // namespace

void LevelAnalyser::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    sampleRate = std::max (1.0, newSampleRate);
    blockSize = std::max (1, newBlockSize);
    numChannels = std::clamp (newNumChannels, 1, TruePeakDetector::maxChannels);
    capacity = std::max (blockSize, kMaxAnalysisBlock);

    highBand.assign ((size_t) capacity, 0.0f);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto rmsCoefficients = Coefficients::makeHighPass (sampleRate, kRmsHighPassHz);
    filters.setCoefficients (leftRmsLane, *rmsCoefficients);
    filters.setCoefficients (rightRmsLane, *rmsCoefficients);
    filters.setCoefficients (lowBandLane, *Coefficients::makeLowPass (sampleRate, kLowBandHz));
    filters.setCoefficients (highBandLane, *Coefficients::makeHighPass (sampleRate, kTransientHighPassHz));

    loudnessMeter.prepare (sampleRate, numChannels, capacity);
    truePeakDetector.prepare (sampleRate, capacity, numChannels);
    reset();
}

void LevelAnalyser::reset()
{
    lowBandPower = slowRms = dynamicRange = correlation = 0.0f;
    sideToMid = neutralSideToMidDb;
    transientsPerBeat = 0.0f;
    clipDetected = false;
    transientFast = transientSlow = 0.0f;
    transientReady = true;
    onsetsKept = 0;
    newestOnset = -1;
    samplesAnalysed = 0;
    bpm = 120.0;
    lastFrame = MeterFrame {};

    filters.reset();
    loudnessMeter.reset();
    truePeakDetector.reset();
}

MeterFrame LevelAnalyser::analyse (juce::AudioBuffer<float>& block, double bpmArgument, bool measuring)
{
    if (bpmArgument > 0.0 && std::isfinite (bpmArgument))
        bpm = bpmArgument;

    const auto n = block.getNumSamples();
    const auto channelsUsed = std::min (block.getNumChannels(), numChannels);

    if (n <= 0 || channelsUsed <= 0 || capacity <= 0)
        return lastFrame;

    if (n <= capacity)
        return analyseBlock (block, block, measuring);

    for (int start = 0; start < n; start += capacity)
    {
        // Refers to the caller's samples; with up to 32 channels the buffer needs no allocation.
        const juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), channelsUsed, start, std::min (capacity, n - start));
        analyseBlock (piece, piece, measuring);
    }

    return lastFrame;
}

MeterFrame LevelAnalyser::analyse (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& truePeakAudio, double bpmArgument, bool measuring)
{
    if (bpmArgument > 0.0 && std::isfinite (bpmArgument))
        bpm = bpmArgument;

    jassert (block.getNumSamples() <= capacity);

    if (block.getNumSamples() <= 0 || block.getNumChannels() <= 0 || block.getNumSamples() > capacity)
        return lastFrame;

    return analyseBlock (block, truePeakAudio, measuring);
}

void LevelAnalyser::measureLoudnessToEnd (MeterReadouts& readouts)
{
    loudnessMeter.measureWindowsToEnd();
    readouts.momentaryLufs = loudnessMeter.getMomentaryLUFS();
    readouts.shortTermLufs = loudnessMeter.getShortTermLUFS();
    readouts.maxMomentaryLufs = loudnessMeter.getMaxMomentaryLUFS();
    readouts.maxShortTermLufs = loudnessMeter.getMaxShortTermLUFS();
}

MeterFrame LevelAnalyser::analyseBlock (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& truePeakAudio, bool measuring)
{
    juce::ScopedNoDenormals noDenormals;

    truePeakDetector.processBlock (truePeakAudio);
    filterBlock (block);
    updateMidSide (block);
    loudnessMeter.process (block, measuring);

    MeterFrame frame {};
    frame.momentaryLufs = loudnessMeter.getMomentaryLUFS();
    frame.shortTermLufs = loudnessMeter.getShortTermLUFS();
    frame.integratedLufs = loudnessMeter.getIntegratedLUFS();
    frame.loudnessRange = loudnessMeter.getLoudnessRange();
    frame.loudnessRangeLowLufs = loudnessMeter.getLoudnessRangeLowLUFS();
    frame.loudnessRangeHighLufs = loudnessMeter.getLoudnessRangeHighLUFS();
    frame.maxMomentaryLufs = loudnessMeter.getMaxMomentaryLUFS();
    frame.maxShortTermLufs = loudnessMeter.getMaxShortTermLUFS();

    auto truePeak = truePeakDetector.getTruePeakDbOverall();

    if (! std::isfinite (truePeak))
    {
        static std::atomic<bool> reported { false };
        reportOnce (reported, "LevelAnalyser: non-finite truePeak detected, forcing to silence");
        truePeak = kSilentLoudness;
    }

    frame.truePeakDb = truePeak;
    clipDetected = truePeak >= kClipThresholdDb;

    const auto rmsDb = juce::Decibels::gainToDecibels (std::max (slowRms, kRmsFloor), kDbFloor);
    dynamicRange = std::min (truePeak - rmsDb, kMaxDynamicRangeDb);
    frame.dynamicRangeDb = dynamicRange;

    frame.correlation = std::clamp (finiteOr (correlation, 0.0f), -1.0f, 1.0f);
    frame.sideToMidDb = finiteOr (sideToMid, neutralSideToMidDb);
    frame.lowBandPower = finiteOr (lowBandPower, 0.0f);
    frame.transientsPerBeat = finiteOr (transientsPerBeat, 0.0f);
    frame.clipping = clipDetected;

    frame.isSilent = rmsDb < kSilenceDb;

    // Silence neutralises only the readings that mean nothing without signal. Loudness and true peak
    // stay as measured: they fall by themselves, and the integrated value must survive pauses.
    if (frame.isSilent)
    {
        frame.dynamicRangeDb = 0.0f;
        frame.correlation = 0.0f;
        frame.sideToMidDb = neutralSideToMidDb;
        frame.clipping = false;
    }

    lastFrame = frame;
    return frame;
}

void LevelAnalyser::filterBlock (const juce::AudioBuffer<float>& block)
{
    using Vector = ParallelBiquads::Vector;
    const auto n = block.getNumSamples();
    const auto* left = block.getReadPointer (0);
    const auto* right = block.getReadPointer (std::min (1, block.getNumChannels() - 1));
    const auto bandsTakeBoth = std::min (numChannels, block.getNumChannels()) > 1;
    const auto zero = Vector::expand (0.0f);
    auto squares = zero;
    alignas (Vector::SIMDRegisterSize) std::array<float, ParallelBiquads::lanes> input {};

    for (int s = 0; s < n; ++s)
    {
        input[leftRmsLane] = left[s];
        input[rightRmsLane] = right[s];
        input[lowBandLane] = input[highBandLane] = bandsTakeBoth ? left[s] + right[s] : left[s];

        const auto output = filters.process (Vector::fromRawArray (input.data()));

        // A non-finite output (x - x is then NaN) adds nothing; its lane is started afresh below.
        squares += (output * output) & Vector::equal (output - output, zero);
        highBand[(size_t) s] = output.get (highBandLane);
    }

    const auto rmsChannels = std::min (numChannels, 2);
    const auto rmsSum = (double) squares.get (leftRmsLane) + (rmsChannels > 1 ? (double) squares.get (rightRmsLane) : 0.0);
    const auto rmsPoisoned = ! filters.isLaneFinite (leftRmsLane) || (rmsChannels > 1 && ! filters.isLaneFinite (rightRmsLane));

    if (rmsPoisoned)
    {
        static std::atomic<bool> reported { false };
        reportOnce (reported, "LevelAnalyser: non-finite sample detected in RMS path, clamping to 0");
    }

    updateRms (rmsSum / std::max (1, n * rmsChannels), n);

    lowBandPower = filters.isLaneFinite (lowBandLane) ? squares.get (lowBandLane) / (float) std::max (1, n) : 0.0f;

    if (! std::isfinite (lowBandPower))
        lowBandPower = 0.0f;

    updateTransientRate (n);

    // A non-finite input stays in a filter's state; start the poisoned ones afresh so the next block
    // measures again.
    filters.resetNonFiniteLanes();
}

void LevelAnalyser::updateRms (double meanSquare, int samples)
{
    auto rms = std::sqrt (std::max (meanSquare, 0.0));

    if (! std::isfinite (rms))
        rms = 0.0;

    const auto dt = samples / sampleRate;
    const auto b = std::exp (-dt / kRmsTimeConstantSeconds);
    slowRms = (float) (b * slowRms + (1.0 - b) * rms);

    if (! std::isfinite (slowRms))
        slowRms = 0.0f;
}

void LevelAnalyser::updateMidSide (const juce::AudioBuffer<float>& block)
{
    const auto samples = block.getNumSamples();
    const auto* left = block.getReadPointer (0);
    const auto* right = block.getReadPointer (std::min (1, block.getNumChannels() - 1));
    float sumSide = 0.0f, sumMid = 0.0f, sumLR = 0.0f, sumRR = 0.0f, sumLL = 0.0f;

    for (int s = 0; s < samples; ++s)
    {
        const auto l = finiteOr (left[s], 0.0f);
        const auto r = finiteOr (right[s], 0.0f);
        const auto side = (l - r) * kMidSideScale;
        const auto mid = (l + r) * kMidSideScale;
        sumSide += side * side;
        sumMid += mid * mid;
        sumLR += l * r;
        sumRR += r * r;
        sumLL += l * l;
    }

    const auto d = std::sqrt (std::max (sumLL * sumRR, kCorrelationFloor));
    correlation = d > kCorrelationMinDenominator ? sumLR / d : 0.0f;

    const auto midRms = std::sqrt (sumMid / (float) std::max (1, samples));
    const auto sideRms = std::sqrt (sumSide / (float) std::max (1, samples));
    sideToMid = finiteOr (juce::Decibels::gainToDecibels (sideRms / std::max (midRms, kMidFloor), kDbFloor), neutralSideToMidDb);
}

void LevelAnalyser::updateTransientRate (int samples)
{
    const auto fastCoefficient = (float) (1.0 - std::exp (-1000.0 / (kTransientFastMs * sampleRate)));
    const auto slowCoefficient = (float) (1.0 - std::exp (-1000.0 / (kTransientSlowMs * sampleRate)));
    auto fast = transientFast;
    auto slow = transientSlow;
    auto ready = transientReady;

    for (int s = 0; s < samples; ++s)
    {
        auto x = std::abs (highBand[(size_t) s]);

        if (! std::isfinite (x))
            x = 0.0f;

        fast += fastCoefficient * (x - fast);
        slow += slowCoefficient * (x - slow);

        if (ready && fast > kOnsetRatio * slow && fast > kOnsetFloor)
        {
            ready = false;
            newestOnset = (newestOnset + 1) % maxOnsetsKept;
            onsetTimes[(size_t) newestOnset] = samplesAnalysed + s;
            onsetsKept = std::min (onsetsKept + 1, maxOnsetsKept);
        }
        else if (! ready && (fast < kRearmRatio * slow || fast < kOnsetFloor))
        {
            ready = true;
        }
    }

    transientFast = fast;
    transientSlow = slow;
    transientReady = ready;
    samplesAnalysed += samples;

    // Onsets per beat over the last four beats, or over what has been heard when that is shorter (but at
    // least one beat, so the first hit does not read as a burst).
    const auto samplesPerBeat = 60.0 / bpm * sampleRate;
    const auto beats = juce::jlimit (1.0, kBeatsCounted, samplesAnalysed / samplesPerBeat);
    const auto windowStart = (double) samplesAnalysed - beats * samplesPerBeat;
    int onsets = 0;

    for (int i = 0; i < onsetsKept; ++i)
        if ((double) onsetTimes[(size_t) ((newestOnset - i + maxOnsetsKept) % maxOnsetsKept)] >= windowStart)
            ++onsets;
        else
            break; // older ones are older still

    transientsPerBeat = (float) (onsets / beats);

    if (! std::isfinite (transientsPerBeat))
        transientsPerBeat = 0.0f;
}

} // namespace ostrel
