// Compares the loudness meter and the true-peak detector with an outside BS.1770 implementation: the
// ebur128 filter of the system's ffmpeg, run on the same samples written to a float WAV file. Steady
// signals first, then material where the gates and the windows matter.

#include "dsp/LoudnessMeter.h"
#include "dsp/TruePeakDetector.h"

#include "TestSupport.h"
#include "dsp/DspTestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace ostrel
{
namespace
{

enum class Kind
{
    sine,
    pink,
};

struct ReferenceCase
{
    const char* name;
    double rate;
    Kind kind;
    double frequency;
    double levelDb;
    double seconds;
    double truePeakTolerance;
};

constexpr double kLoudnessTolerance = 0.1;
constexpr double kSineTruePeakTolerance = 0.2;

// ffmpeg's true peak is not the judge (the true-peak detector's own tests compare it with an ideal
// reconstruction); on noise it reads up to about 0.1 dB away from ours.
constexpr double kNoiseTruePeakTolerance = 0.2;

/** Gain per sample: a 50 ms raised-cosine fade-in (an abrupt start makes both oversamplers ring, which is
    not what is compared here). */
float gainAt (const ReferenceCase& c, int sample)
{
    const auto fadeSamples = 0.05 * c.rate;
    return sample < fadeSamples ? (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * sample / fadeSamples)) : 1.0f;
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
        // Starting at 45 degrees puts a quarter-rate sine's samples at +-0.707 of its peak.
        test::Sine sine { c.frequency, c.rate, test::dbToGain (c.levelDb), juce::MathConstants<double>::pi / 4.0 };
        sine.fill (audio);
    }

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, audio.getSample (ch, i) * gainAt (c, i));

    return audio;
}

bool ffmpegMissing()
{
    return test::runProcess ({ "ffmpeg", "-version" }) != 0;
}

struct Readings
{
    double momentary;
    double integrated;
    double truePeak;
};

/** Drives the meter and the detector directly with 20 ms blocks. The true peak is the highest held value seen. */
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
    if (ffmpegMissing())
        GTEST_SKIP() << "ffmpeg is not installed";

    const auto& c = GetParam();
    auto audio = makeSignal (c);
    const auto output = test::runEbur128 (audio, c.rate);
    ASSERT_TRUE (output.isNotEmpty());

    const Readings reference { test::lastValue (output, "lavfi.r128.M"),
                               test::lastValue (output, "lavfi.r128.I"),
                               juce::Decibels::gainToDecibels (test::lastValue (output, "lavfi.r128.true_peak"), -100.0) };
    ASSERT_TRUE (std::isfinite (reference.momentary) && std::isfinite (reference.integrated) && std::isfinite (reference.truePeak)) << output;

    const auto ours = measure (audio, c.rate);
    const auto deltaM = ours.momentary - reference.momentary;
    const auto deltaI = ours.integrated - reference.integrated;
    const auto deltaTp = ours.truePeak - reference.truePeak;

    std::printf ("[reference] %-22s ffmpeg M %8.3f I %8.3f TP %7.3f | ours M %8.3f I %8.3f TP %7.3f | delta M %+.3f I %+.3f TP %+.3f\n",
                 c.name, reference.momentary, reference.integrated, reference.truePeak,
                 ours.momentary, ours.integrated, ours.truePeak, deltaM, deltaI, deltaTp);

    EXPECT_NEAR (deltaM, 0.0, kLoudnessTolerance);
    EXPECT_NEAR (deltaI, 0.0, kLoudnessTolerance);
    EXPECT_NEAR (deltaTp, 0.0, c.truePeakTolerance);
}

INSTANTIATE_TEST_SUITE_P (
    Signals,
    LoudnessReference,
    ::testing::Values (
        ReferenceCase { "Sine1k_m20_48k", 48000.0, Kind::sine, 1000.0, -20.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine100_m6_48k", 48000.0, Kind::sine, 100.0, -6.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine2500_m12_48k", 48000.0, Kind::sine, 2500.0, -12.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine10k_m3_48k", 48000.0, Kind::sine, 10000.0, -3.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "QuarterRate_0_48k", 48000.0, Kind::sine, 12000.0, 0.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine1k_m20_44k", 44100.0, Kind::sine, 1000.0, -20.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine5k_m10_44k", 44100.0, Kind::sine, 5000.0, -10.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "QuarterRate_0_44k", 44100.0, Kind::sine, 11025.0, 0.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine1k_m20_96k", 96000.0, Kind::sine, 1000.0, -20.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "Sine12k_m6_96k", 96000.0, Kind::sine, 12000.0, -6.0, 8.0, kSineTruePeakTolerance },
        ReferenceCase { "Pink_m20_48k", 48000.0, Kind::pink, 0.0, -20.0, 10.0, kNoiseTruePeakTolerance },
        ReferenceCase { "Pink_m10_96k", 96000.0, Kind::pink, 0.0, -10.0, 10.0, kNoiseTruePeakTolerance }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Material where the gates and windows matter ------------------------------------------------------------

enum class Material
{
    drumHits,             // a decaying low thump with a noisy attack on every beat at 120 bpm, silence between
    speech,               // voiced syllables of varying pitch, length and level, with pauses between phrases
    clicks,               // a 2 ms click four times a second, silence between
    programmeThenSilence, // 40 s of noise in sections 2 to 8 dB apart, then 8 s of digital silence
    quietProgramme,       // a swelling chord that peaks at -58 dBFS
};

struct GatingCase
{
    const char* name;
    Material material;
    int seconds;
};

/** The material at a rate, stereo. Seeded, so every rate and every run hears the same programme. */
juce::AudioBuffer<float> makeMaterial (const GatingCase& c, double rate)
{
    const auto total = c.seconds * (int) rate;
    juce::AudioBuffer<float> audio (2, total);
    audio.clear();
    auto* left = audio.getWritePointer (0);
    auto* right = audio.getWritePointer (1);
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto twoPi = juce::MathConstants<double>::twoPi;

    switch (c.material)
    {
        case Material::drumHits:
            for (int beat = 0; beat * rate / 2 < total; ++beat)
            {
                const auto start = (int) (beat * rate / 2);
                for (int i = 0; i < (int) (0.25 * rate) && start + i < total; ++i)
                {
                    const auto t = i / rate;
                    const auto thump = 0.6 * std::exp (-t / 0.06) * std::sin (twoPi * 55.0 * t);
                    const auto attack = 0.3 * std::exp (-t / 0.005) * noise (random);
                    left[start + i] = (float) (thump + attack);
                    right[start + i] = 0.9f * left[start + i];
                }
            }
            break;

        case Material::speech:
        {
            std::uniform_real_distribution<double> pitch (110.0, 220.0), length (0.12, 0.3), gap (0.04, 0.25), pause (0.4, 1.2), levelDb (-18.0, -6.0);
            std::uniform_int_distribution<int> syllablesPerPhrase (4, 8);
            auto at = 0.3 * rate;

            while (at < total)
            {
                for (int s = syllablesPerPhrase (random); s > 0 && at < total; --s)
                {
                    const auto f0 = pitch (random), gain = test::dbToGain (levelDb (random)) / 3.0;
                    const auto n = (int) (length (random) * rate);
                    for (int i = 0; i < n && (int) at + i < total; ++i)
                    {
                        const auto envelope = 0.5 - 0.5 * std::cos (twoPi * i / n);
                        double voiced = 0.0;
                        for (int h = 1; h <= 8; ++h)
                            voiced += std::sin (twoPi * h * f0 * i / rate) / h;
                        left[(int) at + i] = right[(int) at + i] = (float) (gain * envelope * voiced);
                    }
                    at += n + gap (random) * rate;
                }
                at += pause (random) * rate;
            }
            break;
        }

        case Material::clicks:
            for (int click = 0; click * rate / 4 < total; ++click)
            {
                const auto start = (int) (click * rate / 4);
                for (int i = 0; i < (int) (0.002 * rate) && start + i < total; ++i)
                {
                    const auto t = i / rate;
                    left[start + i] = right[start + i] = (float) (0.8 * std::exp (-t / 0.0005) * std::sin (twoPi * 3000.0 * t));
                }
            }
            break;

        case Material::programmeThenSilence:
        {
            const double sectionDb[] = { -26.0, -32.0, -28.0, -36.0 }; // about -21 to -31 LUFS
            const auto programme = std::min (total, (int) (40 * rate));
            juce::AudioBuffer<float> mix (audio.getArrayOfWritePointers(), 2, programme);
            test::PinkNoise (5u, 1.0).fill (mix);
            for (int i = 0; i < programme; ++i)
            {
                const auto gain = (float) test::dbToGain (sectionDb[std::min (3, (int) (i / (10 * rate)))]);
                left[i] *= gain;
                right[i] *= gain;
            }
            break;
        }

        case Material::quietProgramme:
        {
            // Together the three tones peak at no more than three times their amplitude; the swell spans 0.25 to 1.
            const auto amplitude = test::dbToGain (-58.0) / 3.0;
            for (int i = 0; i < total; ++i)
            {
                const auto t = i / rate;
                const auto swell = 0.625 - 0.375 * std::cos (twoPi * 0.2 * t);
                const auto chord = std::sin (twoPi * 220.0 * t) + std::sin (twoPi * 261.63 * t) + std::sin (twoPi * 329.63 * t);
                left[i] = right[i] = (float) (amplitude * swell * chord);
            }
            break;
        }
    }

    return audio;
}

class LoudnessGatingReference : public ::testing::TestWithParam<std::tuple<GatingCase, double>>
{
};

// Integrated loudness within 0.1 LU and loudness range within 0.2 LU of ffmpeg, whatever the size of the
// blocks the meter is handed (a host's small blocks, odd sizes, more than an analysis pass at once).
TEST_P (LoudnessGatingReference, AgreesWithFfmpegEbur128AtAnyBlockSize)
{
    if (ffmpegMissing())
        GTEST_SKIP() << "ffmpeg is not installed";

    const auto& [c, rate] = GetParam();
    auto audio = makeMaterial (c, rate);
    const auto output = test::runEbur128 (audio, rate);
    ASSERT_TRUE (output.isNotEmpty());

    const auto referenceI = test::lastValue (output, "lavfi.r128.I");
    const auto referenceLra = test::lastValue (output, "lavfi.r128.LRA");
    ASSERT_TRUE (std::isfinite (referenceI) && std::isfinite (referenceLra)) << output;

    for (const auto blockSize : { 64, 997, 8192 })
    {
        SCOPED_TRACE (blockSize);
        LoudnessMeter meter;
        meter.prepare (rate, 2, 2048);

        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
            meter.process (juce::AudioBuffer<float> (audio.getArrayOfWritePointers(), 2, start, std::min (blockSize, audio.getNumSamples() - start)));

        std::printf ("[gating] %-22s %6.0f Hz block %5d | ffmpeg I %8.3f LRA %6.3f | ours I %8.3f LRA %6.3f | delta I %+.3f LRA %+.3f\n",
                     c.name, rate, blockSize, referenceI, referenceLra, meter.getIntegratedLUFS(), meter.getLoudnessRange(),
                     meter.getIntegratedLUFS() - referenceI, meter.getLoudnessRange() - referenceLra);

        EXPECT_NEAR (meter.getIntegratedLUFS(), referenceI, kLoudnessTolerance);
        EXPECT_NEAR (meter.getLoudnessRange(), referenceLra, 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Material,
    LoudnessGatingReference,
    ::testing::Combine (::testing::Values (GatingCase { "DrumHits", Material::drumHits, 16 },
                                           GatingCase { "Speech", Material::speech, 24 },
                                           GatingCase { "Clicks", Material::clicks, 12 },
                                           GatingCase { "ProgrammeThenSilence", Material::programmeThenSilence, 48 },
                                           GatingCase { "QuietProgramme", Material::quietProgramme, 16 }),
                        ::testing::Values (44100.0, 48000.0, 96000.0)),
    [] (const auto& testInfo) { return std::string (std::get<0> (testInfo.param).name) + "_" + std::to_string ((int) std::get<1> (testInfo.param)); });

} // namespace
} // namespace ostrel
