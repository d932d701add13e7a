// The built plug-in binaries, loaded by real hosts, must hand back exactly the audio they were given.

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <random>

namespace
{
constexpr int numChannels = 2;

/** Stereo test material: seeded noise, silence, full-scale peaks and denormals, in uneven sections. */
std::vector<float> makeInterleavedSignal (double sampleRate)
{
    const auto frames = (size_t) (sampleRate * 0.75) + 37;
    std::vector<float> samples (frames * numChannels);
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> noise (-0.9f, 0.9f);

    for (size_t f = 0; f < frames; ++f)
    {
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto& s = samples[f * numChannels + c];
            const auto section = (f * 4) / frames;

            if (section == 0)
                s = noise (rng);
            else if (section == 1)
                s = 0.0f;
            else if (section == 2)
                s = (f % 3 == 0) ? (c == 0 ? 1.0f : -1.0f) : noise (rng);
            else
                s = (f % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::denorm_min() * (float) (1 + f % 1000);
        }
    }

    return samples;
}

void writeFloats (const juce::File& file, const std::vector<float>& samples)
{
    ASSERT_TRUE (file.replaceWithData (samples.data(), samples.size() * sizeof (float)));
}

std::vector<float> readFloats (const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data));
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}

bool bitIdentical (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

class HostPassThrough : public ::testing::TestWithParam<double>
{
};
} // namespace

TEST_P (HostPassThrough, Lv2BundleThroughLilvIsBitExact)
{
    const auto sampleRate = GetParam();
    ostrel::test::TempFolder temp;
    const auto input = makeInterleavedSignal (sampleRate);
    writeFloats (temp.file ("in.f32"), input);

    juce::String output;
    const auto exitCode = ostrel::test::runProcess ({ KORVANE_LV2_RENDER, KORVANE_LV2_BUNDLE, KORVANE_LV2_URI,
                                                      juce::String (sampleRate), "512",
                                                      temp.file ("in.f32").getFullPathName(),
                                                      temp.file ("out.f32").getFullPathName() },
                                                    &output);
    ASSERT_EQ (exitCode, 0) << output;
    EXPECT_TRUE (bitIdentical (readFloats (temp.file ("out.f32")), input));
}

TEST_P (HostPassThrough, Vst3BundleThroughFrameworkHostingIsBitExact)
{
    const auto sampleRate = GetParam();
    constexpr int blockSize = 480;

    juce::String error;
    auto plugin = ostrel::test::loadBuiltVst3 (sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "Korvane");

    plugin->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    const auto input = makeInterleavedSignal (sampleRate);
    const auto frames = (int) (input.size() / numChannels);
    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < frames; start += blockSize)
    {
        const auto n = juce::jmin (blockSize, frames - start);
        buffer.setSize (numChannels, n, false, false, true);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, input[(size_t) ((start + i) * numChannels + c)]);

        plugin->processBlock (buffer, midi);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                output[(size_t) ((start + i) * numChannels + c)] = buffer.getSample (c, i);
    }

    plugin->releaseResources();
    EXPECT_TRUE (bitIdentical (output, input));
}

INSTANTIATE_TEST_SUITE_P (Rates, HostPassThrough, ::testing::Values (44100.0, 96000.0),
                          [] (const auto& rate) { return std::to_string ((int) rate.param); });
