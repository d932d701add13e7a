#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace ostrel
{

/** Second-order filters side by side in the lanes of one SIMD register, each lane with coefficients of
    its own, so one pass of the recursion runs them all. The arithmetic is that of
    juce::dsp::IIR::Filter (transposed direct form II), so a lane reads as that filter would. A lane
    given no coefficients outputs 0.

    Single-threaded; nothing here allocates or locks.
*/
class ParallelBiquads
{
public:
    using Vector = juce::dsp::SIMDRegister<float>;
    static constexpr size_t lanes = Vector::SIMDNumElements;

    /** Takes a second-order filter's coefficients for one lane. */
    void setCoefficients (size_t lane, const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
    {
        jassert (lane < lanes && coefficients.getFilterOrder() == 2);
        const auto* c = coefficients.getRawCoefficients();
        b0.set (lane, c[0]);
        b1.set (lane, c[1]);
        b2.set (lane, c[2]);
        a1.set (lane, c[3]);
        a2.set (lane, c[4]);
    }

    void reset() noexcept
    {
        state1 = Vector::expand (0.0f);
        state2 = Vector::expand (0.0f);
    }

    /** False once a NaN or an infinity has gone through the lane: it stays in the state. */
    bool isLaneFinite (size_t lane) const noexcept
    {
        return std::isfinite (state1.get (lane)) && std::isfinite (state2.get (lane));
    }

    /** Starts the poisoned lanes afresh, so they measure again; the others keep their state. */
    void resetNonFiniteLanes() noexcept
    {
        for (size_t lane = 0; lane < lanes; ++lane)
        {
            if (! isLaneFinite (lane))
            {
                state1.set (lane, 0.0f);
                state2.set (lane, 0.0f);
            }
        }
    }

    /** One sample of every lane. */
    Vector JUCE_VECTOR_CALLTYPE process (Vector input) noexcept
    {
        const auto output = b0 * input + state1;
        state1 = b1 * input - a1 * output + state2;
        state2 = b2 * input - a2 * output;
        return output;
    }

private:
    Vector b0 = Vector::expand (0.0f), b1 = Vector::expand (0.0f), b2 = Vector::expand (0.0f);
    Vector a1 = Vector::expand (0.0f), a2 = Vector::expand (0.0f);
    Vector state1 = Vector::expand (0.0f), state2 = Vector::expand (0.0f);
};

} // namespace ostrel
