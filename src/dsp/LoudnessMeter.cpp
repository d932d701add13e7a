#include "dsp/LoudnessMeter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ostrel
{

namespace
{
constexpr float kNoReading = -70.0f;
constexpr double kMeanSquareFloor = 1.0e-12;
constexpr double kLoudnessOffset = -0.691;
constexpr double kStepsPerSecond = 10.0;
constexpr double kSubStepsPerSecond = 1000.0;
constexpr int kMomentarySubSteps = 400;
constexpr int kShortTermSubSteps = 3000;

// The running sums are rebuilt from the kept sub-steps once a ring's turn, so rounding never builds up.
constexpr double kMomentarySeconds = 0.4;
constexpr double kShortTermSeconds = 3.0;

constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kIntegratedRelativeGateLu = -10.0;
constexpr double kRangeRelativeGateLu = -20.0;
constexpr double kRangeLowPercentile = 0.10;
constexpr double kRangeHighPercentile = 0.95;

// Histogram bins of 0.01 LU from the absolute gate to +60 LUFS, the top bin also taking anything louder.
// Integrated values interpolate inside the bin that holds the gate and stay within a few thousandths of an
// LU of the exact rule; range values are bin centres, within 0.005 LU of the values they stand for.
constexpr double kBinLu = 0.01;
constexpr int kBins = 13000;

/** Both K-weighting stages for one sample (transposed direct form II), for one channel or for a
    register holding several. Coefficients are { b0, b1, b2, a1, a2 }; the state is { h1, h2, s1, s2 }. */
template <typename Value>
inline Value weighSample (Value x, const std::array<Value, 5>& high, const std::array<Value, 5>& shelf, std::array<Value, 4>& state) noexcept
{
    auto& [h1, h2, s1, s2] = state;
    const Value y = high[0] * x + h1;
    h1 = high[1] * x - high[3] * y + h2;
    h2 = high[2] * x - high[4] * y;

    const Value z = shelf[0] * y + s1;
    s1 = shelf[1] * y - shelf[3] * z + s2;
    s2 = shelf[2] * y - shelf[4] * z;
    return z;
}

double loudnessOf (double meanSquare)
{
    return 10.0 * std::log10 (meanSquare) + kLoudnessOffset;
}

double binPosition (double lufs)
{
    return (lufs - kAbsoluteGateLufs) / kBinLu;
}

// K-weighting, from the analogue prototypes behind the standard's 48 kHz table: a second-order high shelf
// and a second-order high-pass, each mapped by the bilinear transform with the frequency pre-warped.
constexpr double kShelfFrequency = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfMidGainExponent = 0.4996667741545416; // band gain = high gain ^ this
constexpr double kHighPassFrequency = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;
constexpr double kTableRate = 48000.0;

/** Four running sums side by side, so the additions do not wait for each other. */
double sumOfSquares (const double* samples, int n)
{
    std::array<double, 4> sums {};
    int i = 0;

    for (; i + 4 <= n; i += 4)
        for (size_t u = 0; u < sums.size(); ++u)
            sums[u] += samples[i + (int) u] * samples[i + (int) u];

    for (; i < n; ++i)
        sums[0] += samples[i] * samples[i];

    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

double highPassDenominatorGain (double sampleRate)
{
    const auto k = std::tan (juce::MathConstants<double>::pi * kHighPassFrequency / sampleRate);
    return 1.0 + k / kHighPassQ + k * k;
}
} // namespace

//==============================================================================
LoudnessMeter::LevelHistogram::LevelHistogram()
    : meanSquareTree ((size_t) kBins + 1, 0.0)
    , countTree ((size_t) kBins + 1, 0.0)
{
}

void LoudnessMeter::LevelHistogram::clear()
{
    std::fill (meanSquareTree.begin(), meanSquareTree.end(), 0.0);
    std::fill (countTree.begin(), countTree.end(), 0.0);
    totalMeanSquares = totalCount = 0.0;
}

void LoudnessMeter::LevelHistogram::add (double meanSquare)
{
    const auto position = binPosition (loudnessOf (meanSquare));

    if (! (position > 0.0)) // at or below the absolute gate, or not a number
        return;

    const auto bin = position >= kBins ? kBins - 1 : (int) position;

    // Tree index 1 is the top bin, so prefix sums of the tree are sums from a bin upwards.
    for (auto i = kBins - bin; i <= kBins; i += i & -i)
    {
        meanSquareTree[(size_t) i] += meanSquare;
        countTree[(size_t) i] += 1.0;
    }

    totalMeanSquares += meanSquare;
    totalCount += 1.0;
}

void LoudnessMeter::LevelHistogram::sumsFromBin (int bin, double& meanSquares, double& count) const
{
    meanSquares = count = 0.0;

    for (auto i = kBins - std::clamp (bin, 0, kBins); i > 0; i -= i & -i)
    {
        meanSquares += meanSquareTree[(size_t) i];
        count += countTree[(size_t) i];
    }
}

void LoudnessMeter::LevelHistogram::sumsAbove (double lufs, double& meanSquares, double& count) const
{
    const auto position = std::clamp (binPosition (lufs), 0.0, (double) kBins);
    const auto bin = std::min ((int) position, kBins - 1);

    double fromBinSquares = 0.0, fromBinCount = 0.0, aboveSquares = 0.0, aboveCount = 0.0;
    sumsFromBin (bin, fromBinSquares, fromBinCount);
    sumsFromBin (bin + 1, aboveSquares, aboveCount);

    // Values in the level's own bin are taken as spread evenly across it.
    const auto fractionAbove = std::clamp (bin + 1.0 - position, 0.0, 1.0);
    meanSquares = aboveSquares + fractionAbove * (fromBinSquares - aboveSquares);
    count = aboveCount + fractionAbove * (fromBinCount - aboveCount);
}

double LoudnessMeter::LevelHistogram::countAbove (double lufs) const
{
    // The first bin whose centre lies above the level.
    const auto firstBin = std::clamp (std::floor (binPosition (lufs) - 0.5) + 1.0, 0.0, (double) kBins);
    double meanSquares = 0.0, count = 0.0;
    sumsFromBin ((int) firstBin, meanSquares, count);
    return count;
}

double LoudnessMeter::LevelHistogram::loudnessWithLouder (double louder) const
{
    // Walks down the tree for the first top-ordered index whose running count exceeds `louder`.
    int index = 0;
    auto remaining = louder;

    for (auto step = juce::nextPowerOfTwo (kBins); step > 0; step >>= 1)
    {
        if (index + step <= kBins && countTree[(size_t) (index + step)] <= remaining)
        {
            index += step;
            remaining -= countTree[(size_t) index];
        }
    }

    const auto bin = std::clamp (kBins - (index + 1), 0, kBins - 1);
    return kAbsoluteGateLufs + (bin + 0.5) * kBinLu;
}

//==============================================================================
LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::KWeighting LoudnessMeter::makeKWeighting (double rate)
{
    const auto pi = juce::MathConstants<double>::pi;
    KWeighting result;

    {
        const auto k = std::tan (pi * kShelfFrequency / rate);
        const auto highGain = std::pow (10.0, kShelfGainDb / 20.0);
        const auto bandGain = std::pow (highGain, kShelfMidGainExponent);
        const auto a0 = 1.0 + k / kShelfQ + k * k;
        result.shelf = new juce::dsp::IIR::Coefficients<double> ((highGain + bandGain * k / kShelfQ + k * k) / a0,
                                                                 2.0 * (k * k - highGain) / a0,
                                                                 (highGain - bandGain * k / kShelfQ + k * k) / a0,
                                                                 1.0,
                                                                 2.0 * (k * k - 1.0) / a0,
                                                                 (1.0 - k / kShelfQ + k * k) / a0);
    }

    {
        const auto k = std::tan (pi * kHighPassFrequency / rate);
        const auto a0 = highPassDenominatorGain (rate);
        // The table keeps the numerator at 1, -2, 1, which lifts the pass band by the 48 kHz denominator
        // gain (about +0.04 dB). Keeping that same lift at every rate makes all rates read alike.
        const auto gain = highPassDenominatorGain (kTableRate) / a0;
        result.highPass = new juce::dsp::IIR::Coefficients<double> (gain, -2.0 * gain, gain,
                                                                    1.0,
                                                                    2.0 * (k * k - 1.0) / a0,
                                                                    (1.0 - k / kHighPassQ + k * k) / a0);
    }

    return result;
}

void LoudnessMeter::prepare (double newSampleRate, int newNumChannels, int newBlockSize)
{
    sampleRate = std::max (1.0, newSampleRate);
    numChannels = std::max (1, newNumChannels);
    blockSize = std::max (1, newBlockSize);
    weightedBuffer.setSize (numChannels, blockSize, false, false, true);
    channelWeights.assign ((size_t) numChannels, 1.0);
    prepareFilters();
    reset();
}

void LoudnessMeter::setChannelWeights (const std::vector<double>& weights)
{
    for (size_t c = 0; c < channelWeights.size(); ++c)
        channelWeights[c] = c < weights.size() && std::isfinite (weights[c]) && weights[c] >= 0.0 ? weights[c] : 1.0;
}

void LoudnessMeter::prepareFilters()
{
    filterStates.resize ((size_t) numChannels);
    const auto weighting = makeKWeighting (sampleRate);
    std::copy_n (weighting.highPass->getRawCoefficients(), highPassStage.size(), highPassStage.begin());
    std::copy_n (weighting.shelf->getRawCoefficients(), shelfStage.size(), shelfStage.begin());
}

void LoudnessMeter::resetFilters()
{
    for (auto& state : filterStates)
        state.fill (0.0);
}

void LoudnessMeter::reset()
{
    live.reset (sampleRate);
    momentaryLufs = shortTermLufs = kNoReading;
    resetProgramme();
    resetFilters();
}

void LoudnessMeter::restartProgramme()
{
    resetProgramme();
}

void LoudnessMeter::resetProgramme()
{
    programme.reset (sampleRate);
    loudest.reset (sampleRate);
    blockLevels.clear();
    shortTermLevels.clear();
    integratedLufs = loudnessRange = loudnessRangeLow = loudnessRangeHigh = kNoReading;
    maxMomentaryLufs = maxShortTermLufs = kNoReading;
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& block, bool measuring)
{
    const auto n = block.getNumSamples();
    const auto blockChannels = block.getNumChannels();

    if (n <= 0 || blockChannels <= 0 || filterStates.size() != (size_t) numChannels)
        return;

    juce::ScopedNoDenormals noDenormals;

    // The scratch holds blockSize samples; a longer block is weighted in pieces.
    for (int start = 0; start < n; start += blockSize)
    {
        const auto length = std::min (blockSize, n - start);
        weightedBuffer.setSize (numChannels, length, false, false, true);

        if (numChannels == 2)
        {
            const float* sources[] = { block.getReadPointer (0, start), block.getReadPointer (std::min (1, blockChannels - 1), start) };
            weighPair (sources, weightedBuffer.getArrayOfWritePointers(), length);
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                weigh (block.getReadPointer (std::min (c, blockChannels - 1), start), weightedBuffer.getWritePointer (c), length,
                       filterStates[(size_t) c]);
        }

        // The piece is measured in segments that end where a step of either stream ends.
        bool poisoned = false;

        for (int from = 0; from < length;)
        {
            auto to = (int) std::min<std::int64_t> (length, from + live.samplesToStepEnd());

            if (measuring)
                to = (int) std::min<std::int64_t> ({ (std::int64_t) to, from + programme.samplesToStepEnd(), from + loudest.samplesToSubStepEnd() });

            double energy = 0.0;

            for (int c = 0; c < numChannels; ++c)
                energy += channelWeights[(size_t) c] * sumOfSquares (weightedBuffer.getReadPointer (c, from), to - from);

            if (! std::isfinite (energy) || energy < 0.0)
            {
                static std::atomic<bool> reported { false };
                if (! reported.exchange (true))
                    juce::Logger::outputDebugString ("LoudnessMeter: non-finite blockEnergy detected, clamping to 0");

                energy = 0.0;
                poisoned = true;
            }

            if (live.add (energy, to - from, sampleRate))
                completeLiveStep();

            if (measuring)
            {
                loudest.add (energy, to - from, sampleRate);

                if (programme.add (energy, to - from, sampleRate))
                    completeProgrammeStep();
            }

            from = to;
        }

        // A non-finite sample poisons the filter states; start them afresh so the next piece measures again.
        if (poisoned)
            resetFilters();
    }

    updateMaxima();
}

void LoudnessMeter::measureWindowsToEnd()
{
    if (live.stepsDone() > 0 || live.lastSamples (0).numSamples > 0)
    {
        const auto windowOf = [this] (double seconds) {
            const auto frame = live.lastSamples (std::llround (seconds * sampleRate));
            return toLufs (frame.numSamples > 0 ? frame.energy / frame.numSamples : 0.0);
        };

        momentaryLufs = windowOf (kMomentarySeconds);
        shortTermLufs = windowOf (kShortTermSeconds);
    }

    loudest.includeWindowsEndingNow (sampleRate);
    updateMaxima();
}

void LoudnessMeter::updateMaxima()
{
    const auto reading = [] (double meanSquare) { return meanSquare < 0.0 ? kNoReading : toLufs (meanSquare); };
    maxMomentaryLufs = reading (loudest.getLoudestMomentary());
    maxShortTermLufs = reading (loudest.getLoudestShortTerm());
}

void LoudnessMeter::weigh (const float* source, double* dest, int length, std::array<double, 4>& state) const noexcept
{
    auto working = state;

    for (int i = 0; i < length; ++i)
        dest[i] = weighSample ((double) source[i], highPassStage, shelfStage, working);

    state = working;
}

void LoudnessMeter::weighPair (const float* const* sources, double* const* dests, int length) noexcept
{
    // Two channels in one loop: their recursions are independent, so each waits less on its own.
    using Vector = juce::dsp::SIMDRegister<double>;
    static_assert (Vector::SIMDNumElements >= 2);
    const auto expand = [] (const std::array<double, 5>& c) {
        return std::array<Vector, 5> { Vector::expand (c[0]), Vector::expand (c[1]), Vector::expand (c[2]), Vector::expand (c[3]), Vector::expand (c[4]) };
    };
    const auto high = expand (highPassStage);
    const auto shelf = expand (shelfStage);

    auto& left = filterStates[0];
    auto& right = filterStates[1];
    alignas (Vector::SIMDRegisterSize) std::array<double, Vector::SIMDNumElements> lanes {};
    const auto load = [&] (double l, double r) {
        lanes[0] = l;
        lanes[1] = r;
        return Vector::fromRawArray (lanes.data());
    };

    std::array<Vector, 4> state { load (left[0], right[0]), load (left[1], right[1]), load (left[2], right[2]), load (left[3], right[3]) };

    for (int i = 0; i < length; ++i)
    {
        const auto z = weighSample (load ((double) sources[0][i], (double) sources[1][i]), high, shelf, state);
        dests[0][i] = z.get (0);
        dests[1][i] = z.get (1);
    }

    for (size_t k = 0; k < 4; ++k)
    {
        left[k] = state[k].get (0);
        right[k] = state[k].get (1);
    }
}

void LoudnessMeter::StepRing::reset (double rate)
{
    steps.fill (EnergyFrame {});
    newestStep = 0;
    completedSteps = 0;
    currentStep = EnergyFrame {};
    samplesDone = 0;
    currentStepEnd = std::max<std::int64_t> (1, std::llround (rate / kStepsPerSecond));
}

bool LoudnessMeter::StepRing::add (double energy, int numSamples, double rate)
{
    currentStep.energy += energy;
    currentStep.numSamples += numSamples;
    samplesDone += numSamples;

    if (samplesDone < currentStepEnd)
        return false;

    newestStep = (newestStep + 1) % shortTermSteps;
    steps[(size_t) newestStep] = currentStep;
    ++completedSteps;
    currentStep = EnergyFrame {};
    currentStepEnd = std::max (samplesDone + 1, (std::int64_t) std::llround ((double) (completedSteps + 1) * rate / kStepsPerSecond));
    return true;
}

double LoudnessMeter::StepRing::meanSquareOfLast (int count) const
{
    const auto used = (int) std::min<std::int64_t> (count, completedSteps);
    double energy = 0.0, samples = 0.0;

    for (int i = 0; i < used; ++i)
    {
        const auto& step = steps[(size_t) ((newestStep - i + shortTermSteps) % shortTermSteps)];
        energy += step.energy;
        samples += step.numSamples;
    }

    return samples > 0.0 ? energy / samples : 0.0;
}

LoudnessMeter::EnergyFrame LoudnessMeter::StepRing::lastSamples (std::int64_t samples) const
{
    auto frame = currentStep;

    for (int i = 0; i < (int) std::min<std::int64_t> (shortTermSteps, completedSteps) && frame.numSamples < samples; ++i)
    {
        const auto& step = steps[(size_t) ((newestStep - i + shortTermSteps) % shortTermSteps)];
        const auto wanted = std::min<std::int64_t> (step.numSamples, samples - frame.numSamples);
        // Part of a step counts its energy in proportion.
        frame.energy += step.numSamples > 0 ? step.energy * (double) wanted / step.numSamples : 0.0;
        frame.numSamples += (int) wanted;
    }

    return frame;
}

//==============================================================================
LoudnessMeter::LoudestWindows::LoudestWindows()
    : subSteps ((size_t) kShortTermSubSteps)
{
}

void LoudnessMeter::LoudestWindows::reset (double rate)
{
    std::fill (subSteps.begin(), subSteps.end(), EnergyFrame {});
    newest = -1;
    completed = 0;
    current = momentary = shortTerm = EnergyFrame {};
    samplesDone = 0;
    currentEnd = std::max<std::int64_t> (1, std::llround (rate / kSubStepsPerSecond));
    loudestMomentary = loudestShortTerm = -1.0;
}

void LoudnessMeter::LoudestWindows::add (double energy, int numSamples, double rate)
{
    current.energy += energy;
    current.numSamples += numSamples;
    samplesDone += numSamples;

    if (samplesDone >= currentEnd)
        completeSubStep (rate);
}

void LoudnessMeter::LoudestWindows::completeSubStep (double rate)
{
    const auto slot = [this] (int back) -> EnergyFrame& { return subSteps[(size_t) ((newest - back + 2 * kShortTermSubSteps) % kShortTermSubSteps)]; };

    newest = (newest + 1) % kShortTermSubSteps;

    // The sub-step leaving the 3 s sum is the one this overwrites; the one leaving the 400 ms sum is still kept.
    if (completed >= kShortTermSubSteps)
    {
        shortTerm.energy -= slot (0).energy;
        shortTerm.numSamples -= slot (0).numSamples;
    }

    if (completed >= kMomentarySubSteps)
    {
        momentary.energy -= slot (kMomentarySubSteps).energy;
        momentary.numSamples -= slot (kMomentarySubSteps).numSamples;
    }

    slot (0) = current;
    ++completed;
    momentary.energy += current.energy;
    momentary.numSamples += current.numSamples;
    shortTerm.energy += current.energy;
    shortTerm.numSamples += current.numSamples;
    current = EnergyFrame {};
    currentEnd = std::max (samplesDone + 1, (std::int64_t) std::llround ((double) (completed + 1) * rate / kSubStepsPerSecond));

    if (newest == kShortTermSubSteps - 1)
    {
        momentary = lastSamples (momentary.numSamples);
        shortTerm = lastSamples (shortTerm.numSamples);
    }

    if (completed >= kMomentarySubSteps && momentary.numSamples > 0)
        loudestMomentary = std::max (loudestMomentary, std::max (0.0, momentary.energy) / momentary.numSamples);

    if (completed >= kShortTermSubSteps && shortTerm.numSamples > 0)
        loudestShortTerm = std::max (loudestShortTerm, std::max (0.0, shortTerm.energy) / shortTerm.numSamples);
}

LoudnessMeter::EnergyFrame LoudnessMeter::LoudestWindows::lastSamples (std::int64_t samples) const
{
    EnergyFrame frame;

    for (int i = 0; i < (int) std::min<std::int64_t> (kShortTermSubSteps, completed) && frame.numSamples < samples; ++i)
    {
        const auto& step = subSteps[(size_t) ((newest - i + kShortTermSubSteps) % kShortTermSubSteps)];
        const auto wanted = std::min<std::int64_t> (step.numSamples, samples - frame.numSamples);
        frame.energy += step.numSamples > 0 ? step.energy * (double) wanted / step.numSamples : 0.0;
        frame.numSamples += (int) wanted;
    }

    return frame;
}

void LoudnessMeter::LoudestWindows::includeWindowsEndingNow (double rate)
{
    const auto window = [&] (double seconds, double& loudest) {
        const auto length = std::llround (seconds * rate);
        auto frame = lastSamples (length - current.numSamples);
        frame.energy += current.energy;
        frame.numSamples += current.numSamples;

        if (frame.numSamples >= length && frame.numSamples > 0)
            loudest = std::max (loudest, std::max (0.0, frame.energy) / frame.numSamples);
    };

    window (kMomentarySeconds, loudestMomentary);
    window (kShortTermSeconds, loudestShortTerm);
}

//==============================================================================
void LoudnessMeter::completeLiveStep()
{
    momentaryLufs = toLufs (live.meanSquareOfLast (momentarySteps));
    shortTermLufs = toLufs (live.meanSquareOfLast (shortTermSteps));
}

void LoudnessMeter::completeProgrammeStep()
{
    // Only whole windows count: a 400 ms block every step, a 3 s window for the range.
    if (programme.stepsDone() >= momentarySteps)
    {
        blockLevels.add (programme.meanSquareOfLast (momentarySteps));
        updateIntegrated();
    }

    if (programme.stepsDone() >= shortTermSteps)
    {
        shortTermLevels.add (programme.meanSquareOfLast (shortTermSteps));
        updateLoudnessRange();
    }
}

float LoudnessMeter::toLufs (double meanSquare)
{
    if (! std::isfinite (meanSquare) || meanSquare <= 0.0)
        meanSquare = kMeanSquareFloor;

    return (float) loudnessOf (std::max (meanSquare, kMeanSquareFloor));
}

void LoudnessMeter::updateIntegrated()
{
    // Nothing above the absolute gate (silence) measures no loudness at all.
    if (blockLevels.getCount() <= 0.0)
        return;

    const auto relativeGate = loudnessOf (blockLevels.getMeanSquareSum() / blockLevels.getCount()) + kIntegratedRelativeGateLu;
    double gatedMeanSquares = 0.0, gatedCount = 0.0;
    blockLevels.sumsAbove (relativeGate, gatedMeanSquares, gatedCount);

    if (gatedCount > 0.0)
        integratedLufs = toLufs (gatedMeanSquares / gatedCount);
}

void LoudnessMeter::updateLoudnessRange()
{
    if (shortTermLevels.getCount() <= 0.0)
        return;

    const auto relativeGate = loudnessOf (shortTermLevels.getMeanSquareSum() / shortTermLevels.getCount()) + kRangeRelativeGateLu;
    const auto gated = shortTermLevels.countAbove (relativeGate);

    if (gated < 1.0)
        return;

    // Ranks from the quietest gated value, rounded as the range's reference computation rounds them.
    const auto lowRank = std::floor ((gated - 1.0) * kRangeLowPercentile + 0.5);
    const auto highRank = std::floor ((gated - 1.0) * kRangeHighPercentile + 0.5);
    const auto low = shortTermLevels.loudnessWithLouder (gated - 1.0 - lowRank);
    const auto high = std::max (low, shortTermLevels.loudnessWithLouder (gated - 1.0 - highRank));
    loudnessRange = (float) (high - low);
    loudnessRangeLow = (float) low;
    loudnessRangeHigh = (float) high;
}

} // namespace ostrel
