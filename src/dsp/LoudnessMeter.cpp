#include "dsp/LoudnessMeter.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace ostrel
{

namespace
{
constexpr float kNoReading = -70.0f;
constexpr float kNothingGated = -120.0f;
constexpr double kMeanSquareFloor = 1.0e-12;
constexpr double kLoudnessOffset = -0.691;
constexpr double kMomentarySeconds = 0.4;
constexpr double kShortTermSeconds = 3.0;

// Frames are whole analysis blocks (hundreds of samples), so a window rarely holds more than a few hundred;
// the cap only bites for blocks shorter than about 18 samples at 48 kHz, which then shorten the window.
constexpr int kMaxWindowFrames = 8192;

// Subtracting a leaving frame from a window sum loses the rest's energy to rounding when that frame was far
// louder than what remains (say a huge block followed by quiet ones); past this ratio the window is summed afresh.
constexpr double kResumRatio = 1.0e3;

constexpr double kRelativeGate = 0.1;
constexpr double kAbsoluteGate = 1.0e-7;

// Histogram of frame mean squares: 0.01 dB bins from the absolute gate (-70 dB) to +60 dB, the top bin
// also taking anything louder. Interpolating inside the bin that holds the threshold keeps the gated
// reading within a few thousandths of an LU of the exact rule.
constexpr double kHistogramBinDb = 0.01;
constexpr int kHistogramBins = 13000;
const double kHistogramFloorDb = 10.0 * std::log10 (kAbsoluteGate);

double histogramPosition (double meanSquare)
{
    return (10.0 * std::log10 (meanSquare) - kHistogramFloorDb) / kHistogramBinDb;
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

double highPassDenominatorGain (double sampleRate)
{
    const auto k = std::tan (juce::MathConstants<double>::pi * kHighPassFrequency / sampleRate);
    return 1.0 + k / kHighPassQ + k * k;
}
} // namespace

//==============================================================================
void LoudnessMeter::FrameQueue::setCapacity (int newCapacity)
{
    slots.assign ((size_t) std::max (1, newCapacity), EnergyFrame {});
    clear();
}

void LoudnessMeter::FrameQueue::pushBack (const EnergyFrame& frame) noexcept
{
    jassert (! full());
    slots[(size_t) ((head + count) % (int) slots.size())] = frame;
    ++count;
}

void LoudnessMeter::FrameQueue::popFront() noexcept
{
    jassert (! empty());
    head = (head + 1) % (int) slots.size();
    --count;
}

double LoudnessMeter::FrameQueue::energy() const noexcept
{
    double sum = 0.0;

    for (int i = 0, slot = head; i < count; ++i, slot = (slot + 1 == (int) slots.size() ? 0 : slot + 1))
        sum += slots[(size_t) slot].energy;

    return sum;
}

//==============================================================================
LoudnessMeter::LoudnessMeter()
    : histogramEnergy ((size_t) kHistogramBins + 1, 0.0)
    , histogramSamples ((size_t) kHistogramBins + 1, 0.0)
{
}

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
    momentaryWindowSamples = (int) std::lround (kMomentarySeconds * sampleRate);
    shortTermWindowSamples = (int) std::lround (kShortTermSeconds * sampleRate);
    momentaryFrames.setCapacity (std::min (momentaryWindowSamples, kMaxWindowFrames));
    shortTermFrames.setCapacity (std::min (shortTermWindowSamples, kMaxWindowFrames));
    weightedBuffer.setSize (numChannels, blockSize, false, false, true);
    prepareFilters();
    reset();
}

void LoudnessMeter::prepareFilters()
{
    preFilters.resize ((size_t) numChannels);
    shelfFilters.resize ((size_t) numChannels);
    const auto weighting = makeKWeighting (sampleRate);

    for (auto& filter : preFilters)
        filter.coefficients = weighting.highPass;

    for (auto& filter : shelfFilters)
        filter.coefficients = weighting.shelf;
}

void LoudnessMeter::reset()
{
    momentaryFrames.clear();
    shortTermFrames.clear();
    momentaryEnergy = shortTermEnergy = 0.0;
    momentarySamples = shortTermSamples = 0;

    totalEnergy = totalSamples = 0.0;
    std::fill (histogramEnergy.begin(), histogramEnergy.end(), 0.0);
    std::fill (histogramSamples.begin(), histogramSamples.end(), 0.0);

    momentaryLufs = shortTermLufs = integratedLufs = kNoReading;
    integratedDirty = false;

    for (auto& filter : preFilters)
        filter.reset();

    for (auto& filter : shelfFilters)
        filter.reset();
}

void LoudnessMeter::process (const juce::AudioBuffer<float>& block)
{
    const auto n = block.getNumSamples();
    const auto blockChannels = block.getNumChannels();

    if (n <= 0 || blockChannels <= 0 || preFilters.size() != (size_t) numChannels)
        return;

    juce::ScopedNoDenormals noDenormals;
    double blockEnergy = 0.0;

    // The scratch holds blockSize samples; a longer block is weighted in pieces but still makes one frame.
    for (int start = 0; start < n; start += blockSize)
    {
        const auto length = std::min (blockSize, n - start);
        weightedBuffer.setSize (numChannels, length, false, false, true);
        juce::dsp::AudioBlock<double> weighted (weightedBuffer);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* source = block.getReadPointer (std::min (c, blockChannels - 1), start);
            auto* dest = weightedBuffer.getWritePointer (c);

            for (int i = 0; i < length; ++i)
                dest[i] = (double) source[i];

            auto channel = weighted.getSingleChannelBlock ((size_t) c);
            preFilters[(size_t) c].process (juce::dsp::ProcessContextReplacing<double> (channel));
            shelfFilters[(size_t) c].process (juce::dsp::ProcessContextReplacing<double> (channel));

            for (int i = 0; i < length; ++i)
                blockEnergy += dest[i] * dest[i];
        }
    }

    if (! std::isfinite (blockEnergy) || blockEnergy < 0.0)
    {
        static std::atomic<bool> reported { false };
        if (! reported.exchange (true))
            juce::Logger::outputDebugString ("LoudnessMeter: non-finite blockEnergy detected, clamping to 0");

        blockEnergy = 0.0;

        // A non-finite sample poisons the filter states; start them afresh so the next block measures again.
        for (auto& filter : preFilters)
            filter.reset();

        for (auto& filter : shelfFilters)
            filter.reset();
    }

    const EnergyFrame frame { blockEnergy, n };
    pushFrame (momentaryFrames, momentaryEnergy, momentarySamples, momentaryWindowSamples, frame);
    pushFrame (shortTermFrames, shortTermEnergy, shortTermSamples, shortTermWindowSamples, frame);

    if (momentarySamples > 0)
        momentaryLufs = toLufs (momentaryEnergy / momentarySamples);

    if (shortTermSamples > 0)
        shortTermLufs = toLufs (shortTermEnergy / shortTermSamples);

    totalEnergy += frame.energy;
    totalSamples += frame.numSamples;
    addToHistogram (frame);
    integratedDirty = true;
    updateIntegrated();
}

void LoudnessMeter::pushFrame (FrameQueue& queue, double& energySum, int& sampleSum, int windowSamples, const EnergyFrame& frame)
{
    bool sumAfresh = false;

    const auto dropOldest = [&] {
        const auto& oldest = queue.front();
        energySum -= oldest.energy;
        sampleSum -= oldest.numSamples;
        sumAfresh = sumAfresh || oldest.energy > kResumRatio * std::abs (energySum);
        queue.popFront();
    };

    if (queue.full())
        dropOldest();

    queue.pushBack (frame);
    energySum += frame.energy;
    sampleSum += frame.numSamples;

    while (sampleSum > windowSamples && ! queue.empty())
        dropOldest();

    if (sumAfresh)
        energySum = queue.energy();
}

float LoudnessMeter::toLufs (double meanSquare)
{
    if (! std::isfinite (meanSquare) || meanSquare <= 0.0)
        meanSquare = kMeanSquareFloor;

    return (float) (10.0 * std::log10 (std::max (meanSquare, kMeanSquareFloor)) + kLoudnessOffset);
}

void LoudnessMeter::addToHistogram (const EnergyFrame& frame)
{
    if (frame.numSamples < 1)
        return;

    const auto meanSquare = frame.energy / frame.numSamples;

    if (! (meanSquare >= kAbsoluteGate))
        return;

    const auto bin = std::min ((int) histogramPosition (meanSquare), kHistogramBins - 1);

    // Tree index 1 is the top bin, so prefix sums of the tree are sums from a bin upwards.
    for (auto i = kHistogramBins - bin; i <= kHistogramBins; i += i & -i)
    {
        histogramEnergy[(size_t) i] += frame.energy;
        histogramSamples[(size_t) i] += frame.numSamples;
    }
}

void LoudnessMeter::histogramFrom (int bin, double& energy, double& samples) const
{
    energy = samples = 0.0;

    for (auto i = kHistogramBins - bin; i > 0; i -= i & -i)
    {
        energy += histogramEnergy[(size_t) i];
        samples += histogramSamples[(size_t) i];
    }
}

void LoudnessMeter::updateIntegrated()
{
    if (! integratedDirty)
        return;

    integratedDirty = false;

    if (totalSamples <= 0.0)
    {
        integratedLufs = kNothingGated;
        return;
    }

    const auto threshold = std::max (kRelativeGate * totalEnergy / totalSamples, kAbsoluteGate);
    const auto position = std::clamp (histogramPosition (threshold), 0.0, (double) kHistogramBins);
    const auto bin = std::min ((int) position, kHistogramBins - 1);

    double energyFromBin = 0.0, samplesFromBin = 0.0, energyAbove = 0.0, samplesAbove = 0.0;
    histogramFrom (bin, energyFromBin, samplesFromBin);
    histogramFrom (bin + 1, energyAbove, samplesAbove);

    // Frames in the threshold's own bin are taken as spread evenly across it.
    const auto fractionAbove = std::clamp (bin + 1.0 - position, 0.0, 1.0);
    const auto gatedEnergy = energyAbove + fractionAbove * (energyFromBin - energyAbove);
    const auto gatedSamples = samplesAbove + fractionAbove * (samplesFromBin - samplesAbove);

    integratedLufs = gatedSamples > 0.0 ? toLufs (gatedEnergy / gatedSamples) : kNothingGated;
}

} // namespace ostrel
