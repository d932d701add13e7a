#include "dsp/BandColourEngine.h"

#include "core/NonFinite.h"

namespace ostrel
{

namespace
{
constexpr float lowBandCutoffHz = 200.0f;
constexpr float midBandCentreHz = 750.0f;
constexpr float midBandQ = 0.707f;
constexpr float highBandCutoffHz = 2000.0f;

} // namespace

void BandColourEngine::prepare (double sampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    bands.setCoefficients (lowLane, *Coefficients::makeLowPass (sampleRate, lowBandCutoffHz));
    bands.setCoefficients (midLane, *Coefficients::makeBandPass (sampleRate, midBandCentreHz, midBandQ));
    bands.setCoefficients (highLane, *Coefficients::makeHighPass (sampleRate, highBandCutoffHz));
    reset();
}

void BandColourEngine::reset() noexcept
{
    bands.reset();
}

void BandColourEngine::process (const float* left, const float* right, int numSamples, EnvelopePoint& envelope, WaveColourSample& colour) noexcept
{
    using Vector = ParallelBiquads::Vector;
    envelope = {};
    auto squares = Vector::expand (0.0f);

    for (int s = 0; s < numSamples; ++s)
    {
        const auto l = finiteOr (left[s]);
        const auto r = finiteOr (right[s]);
        const auto mid = (l + r) * 0.5f;
        const auto side = (l - r) * 0.5f;

        envelope.peakLeft = juce::jmax (envelope.peakLeft, std::abs (l));
        envelope.peakRight = juce::jmax (envelope.peakRight, std::abs (r));
        envelope.peakMid = juce::jmax (envelope.peakMid, std::abs (mid));
        envelope.peakSide = juce::jmax (envelope.peakSide, std::abs (side));

        const auto filtered = bands.process (Vector::expand (mid));
        squares += filtered * filtered;
    }

    envelope.numSamples = numSamples;

    const auto k = numSamples > 0 ? 1.0f / (float) numSamples : 0.0f;
    const auto toBand = [k] (float sum) { return juce::jlimit (0.0f, 1.0f, std::sqrt (sum * k) / fullScaleBandRms); };

    colour.lowBand = toBand (squares.get (lowLane));
    colour.midBand = toBand (squares.get (midLane));
    colour.highBand = toBand (squares.get (highLane));
    colour.energy = juce::jlimit (0.0f, 1.0f, juce::jmax (colour.lowBand, colour.midBand, colour.highBand));
    colour.numSamples = numSamples;
}

} // namespace ostrel
