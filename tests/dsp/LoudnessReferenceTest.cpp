// Compares the loudness meter and the true-peak detector with an outside BS.1770 implementation: the
// ebur128 filter of the system's ffmpeg, run on the same samples written to a float WAV file.

#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakDetector.h"

#include "TestSupport.h"
#include "dsp/DspTestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace ostrel
{
namespace
{

enum class Kind
{
    sine,
    pink,
    loudQuiet,        // 2 s loud, 2 s 15 dB quieter, three times
    loudQuietSilence, // 2 s loud, 2 s 15 dB quieter, then 16 s of digital silence
};

struct ReferenceCase
{
    const char* name;
    double rate;
    Kind kind;
    double frequency;
    double levelDb;
    double seconds;
    double expectedIntegratedDelta; // ours minus ffmpeg, where the gate rules differ by design
    double integratedTolerance;
};

constexpr double kQuietDb = -15.0;
constexpr double kSegmentSeconds = 2.0;
constexpr double kMomentaryTolerance = 0.1;
constexpr double kTruePeakTolerance = 0.2;

juce::AudioBuffer<float> makeSignal (const ReferenceCase& c)
{
    const auto numSamples = (int) std::lround (c.seconds * c.rate);
    juce::AudioBuffer<float> audio (2, numSamples);

    if (c.kind == Kind::pink)
    {
        test::PinkNoise noise (7u, test::dbToGain (c.levelDb));
        noise.fill (audio);
        return audio;
    }

    // Starting at 45 degrees puts a quarter-rate sine's samples at +-0.707 of its peak.
    test::Sine sine{c.frequency, c.rate, test::dbToGain (c.levelDb), juce::MathConstants<double>::pi / 4.0};
    sine.fill (audio);

    if (c.kind == Kind::sine)
        return audio;

    const auto segment = (int) std::lround (kSegmentSeconds * c.rate);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto index = i / segment;
        auto gain = index % 2 == 1 ? (float) test::dbToGain (kQuietDb) : 1.0f;

        if (c.kind == Kind::loudQuietSilence && index >= 2)
            gain = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, audio.getSample (ch, i) * gain);
    }

    return audio;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** The last value ffmpeg printed for a frame-metadata key, or NaN. */
double lastValue (const juce::String& output, const juce::String& key)
{
    const auto at = output.lastIndexOf (key + "=");
    if (at < 0)
        return std::numeric_limits<double>::quiet_NaN();

    return output.substring (at + key.length() + 1).upToFirstOccurrenceOf ("\n", false, false).trim().getDoubleValue();
}

struct Readings
{
    double momentary;
    double integrated;
    double truePeak;
};

/** Drives the meter and the detector directly with 20 ms blocks, so 20 blocks make exactly the 400 ms window
    that ffmpeg reports at each 100 ms step. The true peak is the highest held value seen. */
Readings measure (juce::AudioBuffer<float>& audio, double rate)
{
    const auto block = (int) std::lround (rate / 50.0);
    LoudnessMeter meter;
    TruePeakDetector detector;
    meter.prepare (rate, 2, block);
    detector.prepare (rate, block, 2);
    double truePeak = -100.0;

    for (int start = 0; start + block <= audio.getNumSamples(); start += block)
    {
        const juce::AudioBuffer<float> piece (audio.getArrayOfWritePointers(), 2, start, block);
        meter.process (piece);
        detector.processBlock (piece);
        truePeak = std::max (truePeak, (double) detector.getTruePeakDbOverall());
    }

    return {meter.getMomentaryLUFS(), meter.getIntegratedLUFS(), truePeak};
}

class LoudnessReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P (LoudnessReference, AgreesWithFfmpegEbur128)
{
    if (test::runProcess ({"ffmpeg", "-version"}) != 0)
        GTEST_SKIP() << "ffmpeg is not installed";

    const auto& c = GetParam();
    auto audio = makeSignal (c);
    test::TempFolder folder;
    const auto wav = folder.file ("signal.wav");
    ASSERT_TRUE (writeFloatWav (wav, audio, c.rate));

    juce::String output;
    ASSERT_EQ (test::runProcess ({"ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-i", wav.getFullPathName(),
                                  "-af", "ebur128=metadata=1:peak=true,ametadata=mode=print", "-f", "null", "-"},
                                 &output),
               0)
        << output;

    const Readings reference{lastValue (output, "lavfi.r128.M"),
                             lastValue (output, "lavfi.r128.I"),
                             juce::Decibels::gainToDecibels (lastValue (output, "lavfi.r128.true_peak"), -100.0)};
    ASSERT_TRUE (std::isfinite (reference.momentary) && std::isfinite (reference.integrated) && std::isfinite (reference.truePeak)) << output;

    const auto ours = measure (audio, c.rate);
    const auto deltaM = ours.momentary - reference.momentary;
    const auto deltaI = ours.integrated - reference.integrated;
    const auto deltaTp = ours.truePeak - reference.truePeak;

    std::printf ("[reference] %-22s ffmpeg M %8.3f I %8.3f TP %7.3f | ours M %8.3f I %8.3f TP %7.3f | delta M %+.3f I %+.3f TP %+.3f\n",
                 c.name, reference.momentary, reference.integrated, reference.truePeak,
                 ours.momentary, ours.integrated, ours.truePeak, deltaM, deltaI, deltaTp);

    EXPECT_NEAR (deltaM, 0.0, kMomentaryTolerance);
    EXPECT_NEAR (deltaI, c.expectedIntegratedDelta, c.integratedTolerance);
    EXPECT_NEAR (deltaTp, 0.0, kTruePeakTolerance);
}

// With 15 dB-quieter stretches the two gates only part ways when digital silence is in the history: this
// meter's relative gate comes from the ungated mean of every frame, silence included, so the quiet
// stretches pass it; BS.1770 takes the relative gate after the absolute one and drops them.
const double kSilenceGateDelta = 10.0 * std::log10 ((1.0 + std::pow (10.0, kQuietDb / 10.0)) / 2.0);

INSTANTIATE_TEST_SUITE_P (
    Signals,
    LoudnessReference,
    ::testing::Values (
        ReferenceCase{"Sine1k_m20_48k", 48000.0, Kind::sine, 1000.0, -20.0, 8.0, 0.0, 0.1},
        ReferenceCase{"Sine100_m6_48k", 48000.0, Kind::sine, 100.0, -6.0, 8.0, 0.0, 0.1},
        ReferenceCase{"Sine2500_m12_48k", 48000.0, Kind::sine, 2500.0, -12.0, 8.0, 0.0, 0.1},
        ReferenceCase{"Sine10k_m3_48k", 48000.0, Kind::sine, 10000.0, -3.0, 8.0, 0.0, 0.1},
        ReferenceCase{"QuarterRate_0_48k", 48000.0, Kind::sine, 12000.0, 0.0, 8.0, 0.0, 0.1},
        ReferenceCase{"Sine1k_m20_44k", 44100.0, Kind::sine, 1000.0, -20.0, 8.0, 0.0, 0.1},
        ReferenceCase{"Sine5k_m10_44k", 44100.0, Kind::sine, 5000.0, -10.0, 8.0, 0.0, 0.1},
        ReferenceCase{"QuarterRate_0_44k", 44100.0, Kind::sine, 11025.0, 0.0, 8.0, 0.0, 0.1},
        ReferenceCase{"Sine1k_m20_96k", 96000.0, Kind::sine, 1000.0, -20.0, 8.0, 0.0, 0.1},
        ReferenceCase{"Sine12k_m6_96k", 96000.0, Kind::sine, 12000.0, -6.0, 8.0, 0.0, 0.1},
        ReferenceCase{"Pink_m20_48k", 48000.0, Kind::pink, 0.0, -20.0, 10.0, 0.0, 0.1},
        ReferenceCase{"Pink_m10_96k", 96000.0, Kind::pink, 0.0, -10.0, 10.0, 0.0, 0.1},
        // Quiet stretches gated out by both; ffmpeg's 400 ms gating blocks straddle each change of level.
        ReferenceCase{"LoudQuiet_48k", 48000.0, Kind::loudQuiet, 1000.0, -20.0, 12.0, 0.0, 0.3},
        ReferenceCase{"LoudQuietSilence_48k", 48000.0, Kind::loudQuietSilence, 1000.0, -20.0, 20.0, kSilenceGateDelta, 0.3}),
    [] (const auto& testInfo)
    { return std::string (testInfo.param.name); });

} // namespace
} // namespace ostrel
