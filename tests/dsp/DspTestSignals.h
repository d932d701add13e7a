#pragma once

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ostrel::test
{

/** A continuous sine written block after block into every channel of a buffer. */
struct Sine
{
    double frequency = 1000.0;
    double sampleRate = 48000.0;
    double amplitude = 1.0;
    double phase = 0.0; ///< radians at the next sample

    void fill (juce::AudioBuffer<float>& buffer)
    {
        const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto value = (float) (amplitude * std::sin (phase + step * i));

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, i, value);
        }

        phase = std::fmod (phase + step * buffer.getNumSamples(), juce::MathConstants<double>::twoPi);
    }
};

/** Seeded noise with a roughly -3 dB/octave (pink-like) slope, independent per channel, scaled by `gain`. */
class PinkNoise
{
public:
    PinkNoise (unsigned seed, double gainToUse)
        : generator (seed)
        , gain (gainToUse)
    {
    }

    void fill (juce::AudioBuffer<float>& buffer)
    {
        std::uniform_real_distribution<double> white (-1.0, 1.0);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto& s = state[(size_t) std::min (c, 1)];

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Three one-pole low-passes at spread corner frequencies summed with the white input.
                const auto w = white (generator);
                s[0] = 0.99765 * s[0] + w * 0.0990460;
                s[1] = 0.96300 * s[1] + w * 0.2965164;
                s[2] = 0.57000 * s[2] + w * 1.0526913;
                buffer.setSample (c, i, (float) (gain * (s[0] + s[1] + s[2] + w * 0.1848)));
            }
        }
    }

private:
    std::mt19937 generator;
    double gain;
    std::array<std::array<double, 3>, 2> state {};
};

/** Blocks shorter, longer and narrower than a meter was prepared for, taken in turn by index. */
struct MixedBlocks
{
    explicit MixedBlocks (Sine sine)
    {
        sine.fill (small);
        sine.fill (large);
        sine.fill (mono);
    }

    juce::AudioBuffer<float>& operator[] (int i) { return i % 3 == 0 ? large : (i % 3 == 1 ? small : mono); }

    juce::AudioBuffer<float> small { 2, 100 }, large { 2, 5000 }, mono { 1, 2048 };
};

/** A broken block: every sample, or a single sample in the middle, set to value. */
struct BadBlockCase
{
    const char* name;
    float value;
    bool wholeBlock;

    /** Breaks the block: every sample of every channel, or the middle sample of one channel. */
    void applyTo (juce::AudioBuffer<float>& block, int channel) const
    {
        if (wholeBlock)
            for (int c = 0; c < block.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), value, block.getNumSamples());
        else
            block.setSample (channel, block.getNumSamples() / 2, value);
    }
};

/** The non-finite, denormal and huge blocks every meter must survive. */
inline std::vector<BadBlockCase> badBlockCases()
{
    return { { "NaNBlock", std::numeric_limits<float>::quiet_NaN(), true },
             { "OneNaN", std::numeric_limits<float>::quiet_NaN(), false },
             { "InfinityBlock", std::numeric_limits<float>::infinity(), true },
             { "OneMinusInfinity", -std::numeric_limits<float>::infinity(), false },
             { "DenormalBlock", 1.0e-40f, true },
             { "HugeBlock", 3.0e38f, true } };
}

inline std::string badBlockCaseName (const ::testing::TestParamInfo<BadBlockCase>& info)
{
    return info.param.name;
}

inline double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

} // namespace ostrel::test
