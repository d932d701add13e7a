// Files through korvane-analyse: every format reads as the WAV it was made from, and every channel
// layout is weighed as BS.1770 weighs its loudspeakers. The judge of the layouts is the loudness of
// steady tones computed here from the K-weighting filter's response in double precision; ffmpeg's
// ebur128 filter, which applies the same weights, must agree as well.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/MediaFormats.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 5;

/** |H(f)|^2 of BS.1770's two K-weighting stages at 48 kHz. */
double kWeightingPower (double frequency)
{
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / rate); // z^-1
    const auto stage = [&] (double b0, double b1, double b2, double a1, double a2) {
        return std::norm ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z));
    };
    return stage (1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585)
           * stage (1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621);
}

/** Channel c carries its own steady tone, so a weight applied to the wrong channel shows. */
double frequencyOf (int channel)
{
    return 250.0 + 350.0 * channel;
}
double amplitudeOf (int channel)
{
    return 0.05 + 0.04 * channel;
}

double idealIntegratedLufs (const std::vector<double>& weights)
{
    double power = 0.0;
    for (size_t c = 0; c < weights.size(); ++c)
        power += weights[c] * 0.5 * amplitudeOf ((int) c) * amplitudeOf ((int) c) * kWeightingPower (frequencyOf ((int) c));
    return -0.691 + 10.0 * std::log10 (power);
}

juce::var analyse (const juce::StringArray& args)
{
    juce::StringArray command { KORVANE_ANALYSE, "--quiet" };
    command.addArray (args);
    juce::String output;
    EXPECT_EQ (ostrel::test::runProcess (command, &output), 0) << output;
    return juce::JSON::parse (output.fromFirstOccurrenceOf ("{", true, false).upToLastOccurrenceOf ("}", true, false));
}
} // namespace

TEST (KorvaneAnalyse, WeighsEveryLayoutAsTheStandardDoes)
{
    constexpr double s = 1.41;
    const struct
    {
        const char* layout;
        int channels;
        bool dualMono;
        std::vector<double> weights;
    } cases[] = {
        { "mono", 1, false, { 1 } },
        { "mono", 1, true, { 2 } },
        { "stereo", 2, false, { 1, 1 } },
        { "5.1", 6, false, { 1, 1, 1, 0, s, s } },
        { "7.1", 8, false, { 1, 1, 1, 0, 1, 1, s, s } }, // the back pair behind the sides weighs 1
    };

    const ostrel::test::TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.layout) + (c.dualMono ? " dual mono" : ""));

        // ffmpeg writes the tones with the layout declared in the file.
        juce::String tones ("aevalsrc=");
        for (int channel = 0; channel < c.channels; ++channel)
            tones << (channel > 0 ? "|" : "") << amplitudeOf (channel) << "*sin(2*PI*" << frequencyOf (channel) << "*t)";
        tones << ":c=" << c.layout << ":s=48000:d=" << seconds;

        const auto file = temp.file (juce::String (c.channels) + "ch.wav");
        ASSERT_TRUE (ostrel::test::runFfmpeg ({ "-f", "lavfi", "-i", tones, "-c:a", "pcm_s24le", file.getFullPathName() }));

        juce::StringArray args;
        if (c.dualMono)
            args.add ("--dual-mono");
        args.add (file.getFullPathName());
        const auto report = analyse (args);
        const auto measured = (double) report["readouts"]["integratedLufs"];
        const auto ideal = idealIntegratedLufs (c.weights);
        EXPECT_NEAR (measured, ideal, 0.05);
        EXPECT_EQ ((int) report["channels"], c.channels);

        // The weights reported are those measured by.
        const auto* reported = report["channelWeights"].getArray();
        ASSERT_NE (reported, nullptr);
        ASSERT_EQ ((size_t) reported->size(), c.weights.size());
        for (size_t k = 0; k < c.weights.size(); ++k)
            EXPECT_NEAR ((double) (*reported)[(int) k], c.weights[k], 1.0e-9) << k;

        // ffmpeg's meter on the same file, for the comparison (it has no dual-mono weight here,
        // and weighs 7.1's back pair as surrounds too, so it reads that file louder).
        if (! c.dualMono)
        {
            juce::String printed;
            ostrel::test::runProcess ({ "ffmpeg", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af", "ebur128", "-f", "null", "-" }, &printed);
            const auto summary = printed.fromLastOccurrenceOf ("Integrated loudness:", false, false);
            const auto ffmpegLufs = summary.fromFirstOccurrenceOf ("I:", false, false).trim().getDoubleValue();
            if (c.channels < 8)
                EXPECT_NEAR (measured, ffmpegLufs, 0.1) << "ffmpeg's ebur128 read " << ffmpegLufs;
            std::printf ("%-8s %d ch  ideal %.3f  korvane-analyse %.3f  ffmpeg ebur128 %.1f LUFS\n", c.layout, c.channels, ideal, measured, ffmpegLufs);
        }
    }
}

// The same programme in every format: lossless ones read as the WAV (MXF pads its last picture's audio
// with a few milliseconds of silence), lossy ones within what their coding changes of the loudness.
// A lossy codec moves true peaks by dB (its quantisation noise rides on the peaks), so theirs are
// printed, not judged.
TEST (KorvaneAnalyse, ReadsEveryFormatAsTheWavItWasMadeFrom)
{
    constexpr double losslessTolerance = 0.01, lossyLoudnessTolerance = 0.3;
    const ostrel::test::TempFolder temp;
    const auto wav = temp.file ("source.wav");
    auto programme = ostrel::test::sweepSignal (6 * (int) rate, rate);
    const auto fade = (int) (0.05 * rate);
    programme.applyGainRamp (0, fade, 0.0f, 1.0f);
    programme.applyGainRamp (programme.getNumSamples() - fade, fade, 1.0f, 0.0f);
    ASSERT_TRUE (ostrel::test::writeWav24 (wav, programme, rate));
    const auto reference = analyse ({ wav.getFullPathName() })["summary"];

    for (const auto& format : ostrel::test::mediaFormats())
    {
        SCOPED_TRACE (format.name);
        const auto file = temp.file (juce::String ("programme-") + format.name + format.extension);

        if (! ostrel::test::makeMediaFile (format, wav, file))
        {
            ADD_FAILURE() << "ffmpeg could not make the file";
            continue;
        }

        const auto summary = analyse ({ file.getFullPathName() })["summary"];
        const auto loudness = format.lossless ? losslessTolerance : lossyLoudnessTolerance;
        EXPECT_NEAR ((double) summary["integratedLufs"], (double) reference["integratedLufs"], loudness);
        EXPECT_NEAR ((double) summary["maxShortTermLufs"], (double) reference["maxShortTermLufs"], loudness);
        if (format.lossless)
            EXPECT_NEAR ((double) summary["maxTruePeakDb"], (double) reference["maxTruePeakDb"], losslessTolerance);

        std::printf ("%-8s integrated %+.3f LU, max true peak %+.2f dB against the WAV\n", format.name,
                     (double) summary["integratedLufs"] - (double) reference["integratedLufs"],
                     (double) summary["maxTruePeakDb"] - (double) reference["maxTruePeakDb"]);
    }
}
