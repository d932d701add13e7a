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
    double expectedIntegratedDelta; // ours minus ffmpeg, where the two gates differ by design
    double truePeakTolerance;
};

constexpr double kQuietDb = -15.0;
constexpr double kSegmentSeconds = 2.0;
constexpr double kLoudnessTolerance = 0.1;
constexpr double kSineTruePeakTolerance = 0.2;

// ffmpeg's true peak is not the judge (the true-peak detector's own tests compare it with an ideal
// reconstruction); on noise it reads up to about 0.1 dB away from ours.
constexpr double kNoiseTruePeakTolerance = 0.2;

/** Gain per sample: the level pattern of the case, after a 50 ms raised-cosine fade-in (an abrupt start
    makes both oversamplers ring, which is not what is compared here). */
float gainAt (const ReferenceCase& c, int sample)
{
    const auto fadeSamples = 0.05 * c.rate;
    auto gain = sample < fadeSamples ? (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * sample / fadeSamples)) : 1.0f;

    if (c.kind == Kind::loudQuiet || c.kind == Kind::loudQuietSilence)
    {
        const auto segment = (int) (sample / (kSegmentSeconds * c.rate));

        if (c.kind == Kind::loudQuietSilence && segment >= 2)
            gain = 0.0f;
        else if (segment % 2 == 1)
            gain *= (float) test::dbToGain (kQuietDb);
    }

    return gain;
}

juce::AudioBuffer<float> makeSignal (const ReferenceCase& c)
{
    juce::AudioBuffer<float> audio (2, (int) std::lround (c.seconds * c.rate));

    if (c.kind == Kind::pink)
    {
        test::PinkNoise noise (7u, test::dbToGain (c.levelDb));
        noise.fill (audio);
    }
    else
    {
        // Starting a plain tone at 45 degrees puts a quarter-rate sine's samples at +-0.707 of its peak; the
        // level patterns start at 0 degrees so that every change of level falls on a zero crossing.
        const auto phase = c.kind == Kind::sine ? juce::MathConstants<double>::pi / 4.0 : 0.0;
        test::Sine sine { c.frequency, c.rate, test::dbToGain (c.levelDb), phase };
        sine.fill (audio);
    }

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, audio.getSample (ch, i) * gainAt (c, i));

    return audio;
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

    return { meter.getMomentaryLUFS(), meter.getIntegratedLUFS(), truePeak };
}

class LoudnessReference : public ::testing::TestWithParam<ReferenceCase>
{
};

TEST_P (LoudnessReference, AgreesWithFfmpegEbur128)
{
    if (test::runProcess ({ "ffmpeg", "-version" }) != 0)
        GTEST_SKIP() << "ffmpeg is not installed";

    const auto& c = GetParam();
    auto audio = makeSignal (c);
    test::TempFolder folder;
    const auto wav = folder.file ("signal.wav");
    ASSERT_TRUE (test::writeFloatWav (wav, audio, c.rate));

    juce::String output;
    ASSERT_EQ (test::runProcess ({ "ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-i", wav.getFullPathName(),
                                   "-af", "ebur128=metadata=1:peak=true,ametadata=mode=print", "-f", "null", "-" },
                                 &output),
               0)
        << output;

    // ffmpeg prints "nan" for the momentary loudness of digital silence.
    const Readings reference { lastValue (output, "lavfi.r128.M"),
                               lastValue (output, "lavfi.r128.I"),
                               juce::Decibels::gainToDecibels (lastValue (output, "lavfi.r128.true_peak"), -100.0) };
    ASSERT_TRUE (std::isfinite (reference.integrated) && std::isfinite (reference.truePeak)) << output;

    const auto ours = measure (audio, c.rate);
    const auto deltaM = ours.momentary - reference.momentary;
    const auto deltaI = ours.integrated - reference.integrated;
    const auto deltaTp = ours.truePeak - reference.truePeak;

    std::printf ("[reference] %-22s ffmpeg M %8.3f I %8.3f TP %7.3f | ours M %8.3f I %8.3f TP %7.3f | delta M %+.3f I %+.3f TP %+.3f\n",
                 c.name, reference.momentary, reference.integrated, reference.truePeak,
                 ours.momentary, ours.integrated, ours.truePeak, deltaM, deltaI, deltaTp);

    if (std::isfinite (reference.momentary))
        EXPECT_NEAR (deltaM, 0.0, kLoudnessTolerance);
    else
        EXPECT_LT (ours.momentary, -120.0);

    EXPECT_NEAR (deltaI, c.expectedIntegratedDelta, kLoudnessTolerance);
    EXPECT_NEAR (deltaTp, 0.0, c.truePeakTolerance);
}

// Where the integrated readings part ways by design. BS.1770 gates 400 ms blocks taken every 100 ms, and
// the three blocks that straddle a change between loud and 15 dB quieter (75, 50 and 25 % loud) all pass
// its relative gate, pulling its reading down; this meter gates whole analysis blocks (20 ms here), which
// barely straddle anything.
const double kQuiet = std::pow (10.0, kQuietDb / 10.0);
const double kStraddling = 1.5 + 1.5 * kQuiet; // the three straddling blocks, in loud-block units

// Loud, quiet, loud, quiet, loud, quiet: 3 x 17 whole loud blocks and 5 x 3 straddling ones pass
// BS.1770's gate; this meter keeps only the loud frames.
const double kLoudQuietDelta = -10.0 * std::log10 ((51.0 + 5.0 * kStraddling) / 66.0);

// Loud, quiet, then silence. This meter's relative gate comes from the ungated mean of every frame, the
// silence included, so it sits low enough to let the quiet stretch in; BS.1770 takes it after the absolute
// gate and keeps 17 loud blocks plus the 3 straddling the loud-to-quiet change.
const double kLoudQuietSilenceDelta = 10.0 * std::log10 ((1.0 + kQuiet) / 2.0) - 10.0 * std::log10 ((17.0 + kStraddling) / 20.0);

INSTANTIATE_TEST_SUITE_P (
    Signals,
    LoudnessReference,
    ::testing::Values (
        ReferenceCase { "Sine1k_m20_48k", 48000.0, Kind::sine, 1000.0, -20.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine100_m6_48k", 48000.0, Kind::sine, 100.0, -6.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine2500_m12_48k", 48000.0, Kind::sine, 2500.0, -12.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine10k_m3_48k", 48000.0, Kind::sine, 10000.0, -3.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "QuarterRate_0_48k", 48000.0, Kind::sine, 12000.0, 0.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine1k_m20_44k", 44100.0, Kind::sine, 1000.0, -20.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine5k_m10_44k", 44100.0, Kind::sine, 5000.0, -10.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "QuarterRate_0_44k", 44100.0, Kind::sine, 11025.0, 0.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine1k_m20_96k", 96000.0, Kind::sine, 1000.0, -20.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine12k_m6_96k", 96000.0, Kind::sine, 12000.0, -6.0, 8.0, 0.0, kSineTruePeakTolerance },
        ReferenceCase { "Pink_m20_48k", 48000.0, Kind::pink, 0.0, -20.0, 10.0, 0.0, kNoiseTruePeakTolerance },
        ReferenceCase { "Pink_m10_96k", 96000.0, Kind::pink, 0.0, -10.0, 10.0, 0.0, kNoiseTruePeakTolerance },
        ReferenceCase { "LoudQuiet_48k", 48000.0, Kind::loudQuiet, 1000.0, -20.0, 12.0, kLoudQuietDelta, kSineTruePeakTolerance },
        ReferenceCase { "LoudQuietSilence_48k", 48000.0, Kind::loudQuietSilence, 1000.0, -20.0, 20.0, kLoudQuietSilenceDelta, kSineTruePeakTolerance }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
} // namespace ostrel
