#include "dsp/LevelAnalyser.h"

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
constexpr float kNeutralSideToMidDb = -60.0f;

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

void reportOnce (std::atomic<bool>& reported, const char* message)
{
    if (! reported.exchange (true))
        juce::Logger::outputDebugString (message);
}

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

void LevelAnalyser::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    sampleRate = std::max (1.0, newSampleRate);
    blockSize = std::max (1, newBlockSize);
    numChannels = std::clamp (newNumChannels, 1, 2);
    capacity = std::max (blockSize, kMaxAnalysisBlock);

    rmsBuffer.setSize (numChannels, capacity, false, false, true);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto rmsCoefficients = Coefficients::makeHighPass (sampleRate, kRmsHighPassHz);
    const auto lowBandCoefficients = Coefficients::makeLowPass (sampleRate, kLowBandHz);
    const auto transientCoefficients = Coefficients::makeHighPass (sampleRate, kTransientHighPassHz);

    for (size_t i = 0; i < (size_t) numChannels; ++i)
    {
        rmsFilters[i].coefficients = rmsCoefficients;
        lowBandFilters[i].coefficients = lowBandCoefficients;
        transientFilters[i].coefficients = transientCoefficients;
    }

    loudnessMeter.prepare (sampleRate, numChannels, capacity);
    truePeakDetector.prepare (sampleRate, capacity, numChannels);
    reset();
}

void LevelAnalyser::reset()
{
    lowBandPower = slowRms = dynamicRange = correlation = 0.0f;
    sideToMid = kNeutralSideToMidDb;
    transientsPerBeat = 0.0f;
    clipDetected = false;
    transientFast = transientSlow = 0.0f;
    transientReady = true;
    onsetsKept = 0;
    newestOnset = -1;
    samplesAnalysed = 0;
    bpm = 120.0;
    lastFrame = MeterFrame {};

    resetFilters (rmsFilters);
    resetFilters (lowBandFilters);
    resetFilters (transientFilters);
    loudnessMeter.reset();
    truePeakDetector.reset();
}

void LevelAnalyser::resetFilters (std::array<juce::dsp::IIR::Filter<float>, 2>& filters)
{
    for (auto& filter : filters)
        filter.reset();
}

MeterFrame LevelAnalyser::analyse (juce::AudioBuffer<float>& block, double bpmArgument)
{
    if (bpmArgument > 0.0 && std::isfinite (bpmArgument))
        bpm = bpmArgument;

    const auto n = block.getNumSamples();
    const auto channelsUsed = std::min (block.getNumChannels(), 2); // nothing reads past the second channel

    if (n <= 0 || channelsUsed <= 0 || capacity <= 0)
        return lastFrame;

    if (n <= capacity)
        return analyseBlock (block);

    for (int start = 0; start < n; start += capacity)
    {
        // Refers to the caller's samples; with at most two channels the buffer needs no allocation.
        const juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), channelsUsed, start, std::min (capacity, n - start));
        analyseBlock (piece);
    }

    return lastFrame;
}

MeterFrame LevelAnalyser::analyseBlock (const juce::AudioBuffer<float>& block)
{
    juce::ScopedNoDenormals noDenormals;
    const auto n = block.getNumSamples();
    const auto lastChannel = block.getNumChannels() - 1;

    rmsBuffer.setSize (numChannels, n, false, false, true);

    for (int i = 0; i < numChannels; ++i)
    {
        const auto* source = block.getReadPointer (std::min (i, lastChannel));
        auto* dest = rmsBuffer.getWritePointer (i);
        auto& filter = rmsFilters[(size_t) i];

        for (int s = 0; s < n; ++s)
            dest[s] = filter.processSample (source[s]);
    }

    truePeakDetector.processBlock (block);
    updateRms (rmsBuffer);
    updateMidSide (block);
    updateLowBand (block);
    updateTransientRate (block);
    loudnessMeter.process (block);

    MeterFrame frame {};
    frame.momentaryLufs = loudnessMeter.getMomentaryLUFS();
    frame.shortTermLufs = loudnessMeter.getShortTermLUFS();
    frame.integratedLufs = loudnessMeter.getIntegratedLUFS();
    frame.loudnessRange = loudnessMeter.getLoudnessRange();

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
    frame.sideToMidDb = finiteOr (sideToMid, kNeutralSideToMidDb);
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
        frame.sideToMidDb = kNeutralSideToMidDb;
        frame.clipping = false;
    }

    lastFrame = frame;
    return frame;
}

void LevelAnalyser::updateRms (const juce::AudioBuffer<float>& filtered)
{
    const auto samples = filtered.getNumSamples();
    const auto channels = filtered.getNumChannels();
    double sum = 0.0;
    bool poisoned = false;

    for (int c = 0; c < channels; ++c)
    {
        const auto* data = filtered.getReadPointer (c);

        for (int s = 0; s < samples; ++s)
        {
            if (! std::isfinite (data[s]))
            {
                static std::atomic<bool> reported { false };
                reportOnce (reported, "LevelAnalyser: non-finite sample detected in RMS path, clamping to 0");
                poisoned = true;
                continue;
            }

            sum += (double) data[s] * (double) data[s];
        }
    }

    auto rms = std::sqrt (std::max (sum / std::max (1, samples * channels), 0.0));

    if (! std::isfinite (rms))
        rms = 0.0;

    const auto dt = samples / sampleRate;
    const auto b = std::exp (-dt / kRmsTimeConstantSeconds);
    slowRms = (float) (b * slowRms + (1.0 - b) * rms);

    if (! std::isfinite (slowRms))
        slowRms = 0.0f;

    // A non-finite input stays in the high-pass state; start it afresh so the next block measures again.
    if (poisoned)
        resetFilters (rmsFilters);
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
    sideToMid = finiteOr (juce::Decibels::gainToDecibels (sideRms / std::max (midRms, kMidFloor), kDbFloor), kNeutralSideToMidDb);
}

void LevelAnalyser::updateLowBand (const juce::AudioBuffer<float>& block)
{
    const auto samples = block.getNumSamples();
    const auto channelsUsed = std::min (numChannels, block.getNumChannels());
    double sum = 0.0;

    for (int s = 0; s < samples; ++s)
    {
        float x = 0.0f;

        for (int c = 0; c < channelsUsed; ++c)
            x += lowBandFilters[(size_t) c].processSample (block.getSample (c, s));

        sum += (double) x * (double) x;
    }

    lowBandPower = (float) (sum / std::max (1, samples));

    if (! std::isfinite (lowBandPower))
    {
        lowBandPower = 0.0f;
        resetFilters (lowBandFilters); // clear a poisoned state so the next block measures again
    }
}

void LevelAnalyser::updateTransientRate (const juce::AudioBuffer<float>& block)
{
    const auto samples = block.getNumSamples();
    const auto channelsUsed = std::min (numChannels, block.getNumChannels());
    const auto fastCoefficient = (float) (1.0 - std::exp (-1000.0 / (kTransientFastMs * sampleRate)));
    const auto slowCoefficient = (float) (1.0 - std::exp (-1000.0 / (kTransientSlowMs * sampleRate)));
    auto fast = transientFast;
    auto slow = transientSlow;
    auto ready = transientReady;
    bool poisoned = false;

    for (int s = 0; s < samples; ++s)
    {
        float x = 0.0f;

        for (int c = 0; c < channelsUsed; ++c)
            x += transientFilters[(size_t) c].processSample (block.getSample (c, s));

        x = std::abs (x);

        if (! std::isfinite (x))
        {
            x = 0.0f;
            poisoned = true;
        }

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

    if (poisoned)
        resetFilters (transientFilters); // clear a poisoned state so the next block measures again
}

} // namespace ostrel
