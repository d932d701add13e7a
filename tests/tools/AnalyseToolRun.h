#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <string>
#include <vector>

/** Runs the built korvane-analyse on files the test writes. */
namespace ostrel::test::analyse_tool
{
/** A stretch of 1 kHz sine at a peak amplitude (0 for silence). */
struct Part
{
    int samples;
    float amplitude;
};

/** Writes the audio as a 24-bit WAV. */
inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline void writeWav (const juce::File& file, int numChannels, double rate, const std::vector<Part>& parts)
{
    int total = 0;
    for (const auto& part : parts)
        total += part.samples;

    juce::AudioBuffer<float> buffer (numChannels, total);

    for (int c = 0; c < numChannels; ++c)
    {
        int i = 0;

        for (const auto& part : parts)
            for (const auto end = i + part.samples; i < end; ++i)
                buffer.setSample (c, i, part.amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / (float) rate));
    }

    writeWav (file, buffer, rate);
}

/** The tool's command line as exec takes it, for tests that start the process themselves. */
class ToolCommandLine
{
public:
    explicit ToolCommandLine (const juce::StringArray& args)
    {
        storage.push_back (KORVANE_ANALYSE);
        for (const auto& arg : args)
            storage.push_back (arg.toStdString());

        for (auto& arg : storage)
            pointers.push_back (arg.data());
        pointers.push_back (nullptr);
    }

    char* const* argv() const noexcept { return pointers.data(); }

private:
    std::vector<std::string> storage;
    std::vector<char*> pointers;

    JUCE_DECLARE_NON_COPYABLE (ToolCommandLine)
};

struct Run
{
    int exitCode = 0;
    juce::String output;
    juce::var report;
};

inline Run analyse (const juce::StringArray& args)
{
    juce::StringArray command { KORVANE_ANALYSE };
    command.addArray (args);

    Run run;
    run.exitCode = ostrel::test::runProcess (command, &run.output);

    // stdout and stderr arrive together; the report is the JSON object in it.
    const auto json = run.output.fromFirstOccurrenceOf ("{", true, false).upToLastOccurrenceOf ("}", true, false);
    run.report = juce::JSON::parse (json);
    return run;
}

/** Arguments the tool must refuse: with this exit code and one line that says this. */
struct Refusal
{
    juce::StringArray args;
    int exitCode;
    const char* message;
};

inline void expectRefusals (const std::vector<Refusal>& refusals)
{
    for (const auto& r : refusals)
    {
        const auto run = analyse (r.args);
        EXPECT_EQ (run.exitCode, r.exitCode) << r.message;
        EXPECT_TRUE (run.output.startsWith ("korvane-analyse: ")) << run.output;
        EXPECT_TRUE (run.output.contains (r.message)) << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output;
    }
}

/** A run with stdout and stderr apart, for the JSON Lines of a batch. */
struct SplitRun
{
    int exitCode = 0;
    juce::String out, err;

    juce::StringArray outLines() const
    {
        juce::StringArray lines;
        lines.addLines (out);
        lines.removeEmptyStrings();
        return lines;
    }
};

inline SplitRun analyseSplit (const ostrel::test::TempFolder& temp, const juce::StringArray& args)
{
    const auto out = temp.file ("run.out"), err = temp.file ("run.err");
    juce::StringArray command { "/bin/sh", "-c", "out=$1 err=$2; shift 2; exec \"$0\" \"$@\" >\"$out\" 2>\"$err\"",
                                KORVANE_ANALYSE, out.getFullPathName(), err.getFullPathName() };
    command.addArray (args);

    SplitRun run;
    run.exitCode = ostrel::test::runProcess (command);
    run.out = out.loadFileAsString();
    run.err = err.loadFileAsString();
    return run;
}

} // namespace ostrel::test::analyse_tool
