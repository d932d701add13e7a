// korvane-analyse on float files holding samples that are not audio (NaN, infinity, values far beyond
// any converter): the readings agree with each other, a few such samples leave the programme's
// loudness as it was, the samples are counted in the report and on stderr, and a file that is mostly
// not audio is not measurable against a target.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "tools/AnalyseToolRun.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

using namespace ostrel::test::analyse_tool;

namespace
{
constexpr double rate = 48000.0;
constexpr int programmeFrames = 20 * 48000;

// A 1 kHz tone in both channels at -14 LUFS, the streaming target's loudness, its peak at -14 dBTP.
constexpr float programmeAmplitude = 0.2f;

/** The programme, with `frames` frames from `at` set to `value` in both channels. */
juce::AudioBuffer<float> programme (int at = 0, int frames = 0, float value = 0.0f)
{
    juce::AudioBuffer<float> audio (2, programmeFrames);

    for (int i = 0; i < programmeFrames; ++i)
    {
        const auto x = i >= at && i < at + frames ? value : programmeAmplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate);
        audio.setSample (0, i, x);
        audio.setSample (1, i, x);
    }

    return audio;
}

/** Writes the audio as a 32-bit float WAV, which keeps every value as it is. */
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct Case
{
    const char* name;
    int at, frames;
    float value;
    std::int64_t nonFinite, outOfRange;
    bool measurable; ///< against the target: the share of samples that are not audio is small
};

constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto infinite = std::numeric_limits<float>::infinity();
constexpr int middle = programmeFrames / 2;

const Case cases[] = {
    { "clean", 0, 0, 0.0f, 0, 0, true },
    { "ten-frames-1e30", middle, 10, 1.0e30f, 0, 20, true },
    { "ten-frames-1e18", middle, 10, 1.0e18f, 0, 20, true },
    { "ten-frames-nan", middle, 10, notANumber, 20, 0, true },
    { "one-frame-infinity", middle, 1, -infinite, 2, 0, true },
    // A tenth of a second of NaN is 0.5 % of the samples: the file lacks audio the verdict would vouch for.
    { "tenth-of-a-second-nan", middle, 4800, notANumber, 9600, 0, false },
    { "full-of-3e38", 0, programmeFrames, 3.0e38f, 0, 2 * programmeFrames, false },
};

double number (const juce::var& value)
{
    return value.isVoid() ? std::numeric_limits<double>::quiet_NaN() : (double) value;
}
} // namespace

TEST (KorvaneAnalyseAbsurdSamples, MeasuresThemAsSilenceCountsThemAndJudgesTheRest)
{
    const ostrel::test::TempFolder temp;
    juce::StringArray args { "--target", "streaming" };

    for (const auto& c : cases)
    {
        const auto file = temp.file (juce::String (c.name) + ".wav");
        writeFloatWav (file, programme (c.at, c.frames, c.value));
        args.add (file.getFullPathName());
    }

    const auto run = analyseSplit (temp, args);
    EXPECT_EQ (run.exitCode, 3); // the files not measurable missed the target
    const auto lines = run.outLines();
    ASSERT_EQ (lines.size(), (int) std::size (cases)) << run.out << run.err;
    const auto clean = juce::JSON::parse (lines[0])["summary"];

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);
        const auto report = juce::JSON::parse (lines[i]);
        const auto& summary = report["summary"];
        const auto maxTruePeak = number (summary["maxTruePeakDb"]);
        const auto maxMomentary = number (summary["maxMomentaryLufs"]);

        // Counted, in the report and in one line on stderr.
        EXPECT_EQ ((juce::int64) summary["nonFiniteSamples"], c.nonFinite);
        EXPECT_EQ ((juce::int64) summary["outOfRangeSamples"], c.outOfRange);
        const auto warning = juce::String (c.nonFinite) + " samples not finite and " + juce::String (c.outOfRange)
                             + " beyond +60 dBFS, measured as silence: " + report["file"].toString();
        EXPECT_EQ (run.err.contains (warning), c.nonFinite + c.outOfRange > 0) << run.err;

        // The readings agree: no loudness above what the peak allows, clipping only with a peak at full scale.
        EXPECT_LE (maxMomentary, maxTruePeak + 7.0);
        EXPECT_EQ ((bool) summary["clipping"], maxTruePeak >= -0.1);

        if (c.frames == programmeFrames)
        {
            // Nothing but samples that are not audio: silence everywhere, and no loudness.
            EXPECT_TRUE (summary["integratedLufs"].isVoid());
            EXPECT_LE (maxTruePeak, -100.0);
            EXPECT_LE (maxMomentary, -120.0);
        }
        else
        {
            // The programme as it was: a few missing samples move its loudness by a few hundred-thousandths of an LU.
            EXPECT_NEAR (number (summary["integratedLufs"]), (double) clean["integratedLufs"], c.measurable ? 0.01 : 0.1);
            // The gap's edges ring a little in the reconstruction: its peak may rise by a fraction of a dB.
            EXPECT_NEAR (maxTruePeak, (double) clean["maxTruePeakDb"], 1.5);
            EXPECT_NEAR (maxMomentary, (double) clean["maxMomentaryLufs"], 0.01);
        }

        // The target judges the programme unless too much of it was not audio.
        const auto& verdict = report["verdict"];
        EXPECT_EQ ((bool) verdict["pass"], c.measurable);
        EXPECT_EQ (verdict.hasProperty ("measurable"), ! c.measurable);
    }
}

TEST (KorvaneAnalyseAbsurdSamples, TheTableSaysAFileOfGarbageIsNotMeasurable)
{
    const ostrel::test::TempFolder temp;
    const auto clean = temp.file ("clean.wav"), garbage = temp.file ("garbage.wav");
    writeFloatWav (clean, programme());
    writeFloatWav (garbage, programme (0, programmeFrames, notANumber));

    const auto run = analyseSplit (temp, { "--table", "--target", "streaming", clean.getFullPathName(), garbage.getFullPathName() });
    EXPECT_EQ (run.exitCode, 3);
    const auto lines = run.outLines();
    ASSERT_EQ (lines.size(), 3) << run.out;
    EXPECT_TRUE (lines[1].startsWith (clean.getFullPathName()) && lines[1].endsWith ("pass")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith (garbage.getFullPathName()) && lines[2].endsWith ("not measurable")) << lines[2];
    EXPECT_TRUE (run.err.contains (juce::String (2 * programmeFrames) + " samples not finite and 0 beyond +60 dBFS")) << run.err;
}
