#include <gtest/gtest.h>

#include "dsp/BandColourEngine.h"

#include <cmath>
#include <limits>
#include <vector>

using ostrel::BandColourEngine;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> sine (double frequency, float amplitude, int numSamples)
{
    std::vector<float> samples ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        samples[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate);

    return samples;
}

struct Description
{
    ostrel::EnvelopePoint envelope;
    ostrel::WaveColourSample colour;
};

/** The description of the last of `blocks` blocks of the signal, so the filters have settled. */
Description describe (const std::vector<float>& left, const std::vector<float>& right, int blocks = 4)
{
    BandColourEngine engine;
    engine.prepare (rate);
    Description d;

    for (int b = 0; b < blocks; ++b)
        engine.process (left.data(), right.data(), (int) left.size(), d.envelope, d.colour);

    return d;
}
} // namespace

TEST (BandColourEngine, PeaksOfLeftRightMidAndSide)
{
    // Left at 0.8 with one full-scale sample, right silent: mid and side both peak at half of left.
    auto left = sine (100.0, 0.8f, 1024);
    left[120] = 0.8f;
    const std::vector<float> right (1024, 0.0f);

    const auto d = describe (left, right, 1);
    EXPECT_FLOAT_EQ (d.envelope.peakLeft, 0.8f);
    EXPECT_EQ (d.envelope.peakRight, 0.0f);
    EXPECT_FLOAT_EQ (d.envelope.peakMid, 0.4f);
    EXPECT_FLOAT_EQ (d.envelope.peakSide, 0.4f);
    EXPECT_EQ (d.envelope.numSamples, 1024);
    EXPECT_EQ (d.colour.numSamples, 1024);
}

TEST (BandColourEngine, EachBandLightsForItsOwnFrequencies)
{
    struct Case
    {
        double frequency;
        float ostrel::WaveColourSample::*loudest;
    };

    const Case cases[] = {
        { 60.0, &ostrel::WaveColourSample::lowBand },
        { 750.0, &ostrel::WaveColourSample::midBand },
        { 8000.0, &ostrel::WaveColourSample::highBand },
    };

    for (const auto& c : cases)
    {
        const auto tone = sine (c.frequency, 0.5f, 2048);
        const auto colour = describe (tone, tone).colour;

        for (auto band : { &ostrel::WaveColourSample::lowBand, &ostrel::WaveColourSample::midBand, &ostrel::WaveColourSample::highBand })
            EXPECT_TRUE (band == c.loudest || colour.*c.loudest > colour.*band) << c.frequency << " Hz";

        EXPECT_FLOAT_EQ (colour.energy, std::max ({ colour.lowBand, colour.midBand, colour.highBand }));
    }
}

TEST (BandColourEngine, FullScaleIsAnRmsOfAQuarterAndValuesStayInRange)
{
    // A 0.5 amplitude low tone has an RMS of about 0.35 through the low pass: clamped to 1.
    const auto loud = sine (50.0, 0.5f, 4096);
    EXPECT_FLOAT_EQ (describe (loud, loud).colour.lowBand, 1.0f);

    // An RMS of about 0.125 reads as half scale.
    const auto half = sine (50.0, 0.125f * std::sqrt (2.0f), 4096);
    EXPECT_NEAR (describe (half, half).colour.lowBand, 0.5f, 0.03f);

    const std::vector<float> silence (512, 0.0f);
    const auto quiet = describe (silence, silence).colour;
    EXPECT_EQ (quiet.energy, 0.0f);
}

TEST (BandColourEngine, NonFiniteSamplesNeverPoisonTheColours)
{
    BandColourEngine engine;
    engine.prepare (rate);
    ostrel::EnvelopePoint envelope;
    ostrel::WaveColourSample colour;

    auto broken = sine (440.0, 0.5f, 256);
    broken[10] = std::numeric_limits<float>::quiet_NaN();
    auto brokenRight = sine (440.0, 0.5f, 256);
    brokenRight[20] = -std::numeric_limits<float>::infinity();
    engine.process (broken.data(), brokenRight.data(), 256, envelope, colour);
    EXPECT_TRUE (std::isfinite (envelope.peakLeft) && std::isfinite (envelope.peakRight));

    const auto clean = sine (440.0, 0.5f, 256);
    engine.process (clean.data(), clean.data(), 256, envelope, colour);

    for (auto v : { colour.lowBand, colour.midBand, colour.highBand, colour.energy })
    {
        EXPECT_TRUE (std::isfinite (v));
        EXPECT_GE (v, 0.0f);
        EXPECT_LE (v, 1.0f);
    }

    EXPECT_GT (colour.energy, 0.0f);
}

TEST (BandColourEngine, MonoReadsAsIdenticalSides)
{
    const auto tone = sine (440.0, 0.6f, 512);
    const auto d = describe (tone, tone, 1);
    EXPECT_EQ (d.envelope.peakRight, d.envelope.peakLeft);
    EXPECT_EQ (d.envelope.peakMid, d.envelope.peakLeft);
    EXPECT_EQ (d.envelope.peakSide, 0.0f);
}
