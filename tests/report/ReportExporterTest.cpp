// The window's export against korvane-analyse: the same audio played through the processor at the same
// block size gives the same rows as the tool's series, and the same figures as its report.

#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "report/ReportExporter.h"
#include "tools/AnalyseToolRun.h"

#include <cmath>
#include <map>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A CSV's first table as rows of its named columns (an empty cell is NaN). */
std::vector<std::map<juce::String, double>> firstTable (const juce::String& csv)
{
    juce::StringArray lines;
    lines.addLines (csv);
    const auto header = juce::StringArray::fromTokens (lines[0], ",", {});
    std::vector<std::map<juce::String, double>> rows;

    for (int i = 1; i < lines.size() && lines[i].isNotEmpty(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (lines[i], ",", {});
        auto& row = rows.emplace_back();
        for (int c = 0; c < header.size(); ++c)
            row[header[c]] = cells[c].isEmpty() ? std::nan ("") : cells[c].getDoubleValue();
    }

    return rows;
}

/** Quiet tone, a loud stretch, quiet again: 12 s, so every row ends a whole 100 ms step. */
juce::AudioBuffer<float> programme()
{
    juce::AudioBuffer<float> audio (2, (int) (12 * rate));

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto level = (i > 4 * rate && i < 7 * rate) ? 0.8 : 0.1;
        const auto value = (float) (level * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate));
        audio.setSample (0, i, value);
        audio.setSample (1, i, 0.7f * value);
    }

    return audio;
}
} // namespace

TEST (ReportExporter, WritesWhatKorvaneAnalyseMeasuresOfTheSameAudio)
{
    const ostrel::test::TempFolder temp;
    const auto audio = programme();
    const auto wav = temp.file ("programme.wav"), series = temp.file ("series.csv");
    ASSERT_TRUE (ostrel::test::writeFloatWav (wav, audio, rate));

    const auto tool = ostrel::test::analyse_tool::analyse ({ "--quiet", "--block", juce::String (blockSize), "--target", "streaming", "--series",
                                                             series.getFullPathName(), wav.getFullPathName() });
    ASSERT_EQ (tool.exitCode, 3) << tool.output; // misses the streaming target

    OstrelAudioProcessor processor;
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, audio, c, start, blockSize);
        processor.processBlock (block, midi);
    }

    ASSERT_TRUE (processor.waitForAnalysis (30000));
    const ostrel::ReportExporter::Programme measured { processor.getProgrammeHistory(), processor.getAnalysisSnapshot().readouts,
                                                       ostrel::DeliveryTarget::fromText ("streaming"), rate, 2 };
    const auto folder = temp.file ("export");
    ASSERT_TRUE (ostrel::ReportExporter::exportTo (folder, "take", measured).wasOk());

    // The series: the tool's rows, column for column, within float rounding.
    const auto exported = firstTable (folder.getChildFile ("take.csv").loadFileAsString());
    const auto expected = firstTable (series.loadFileAsString());
    ASSERT_EQ (exported.size(), 120u);
    ASSERT_EQ (exported.size(), expected.size());

    for (size_t i = 0; i < exported.size(); ++i)
    {
        for (const auto& [column, value] : exported[i])
        {
            SCOPED_TRACE ("row " + juce::String ((int) i) + " " + column);
            ASSERT_EQ (expected[i].count (column), 1u);
            const auto other = expected[i].at (column);
            ASSERT_EQ (std::isnan (value), std::isnan (other));

            if (! std::isnan (value))
            {
                ASSERT_NEAR (value, other, 1e-4);
            }
        }
    }

    // The figures: the tool's summary, and its verdict's words.
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("take.csv").loadFileAsString());
    const auto summary = tool.report["summary"];
    int figures = 0;

    for (const auto& line : lines)
    {
        const auto key = line.upToFirstOccurrenceOf (",", false, false), value = line.fromFirstOccurrenceOf (",", false, false);

        if (summary.hasProperty (key) && ! summary[juce::Identifier (key)].isBool())
        {
            EXPECT_NEAR (value.getDoubleValue(), (double) summary[juce::Identifier (key)], 1e-4) << key;
            ++figures;
        }
    }

    EXPECT_GE (figures, 6);
    EXPECT_TRUE (lines.contains ("verdict," + measured.target->judge (measured.readouts).describe().replace (",", ";")));

    const auto picture = juce::ImageFileFormat::loadFrom (folder.getChildFile ("take.png"));
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 900);
}

TEST (ReportExporter, SaysWhyItCannotWrite)
{
    const ostrel::test::TempFolder temp;
    const auto blocker = temp.file ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));

    ostrel::ProgrammeHistory history;
    const ostrel::ReportExporter::Programme nothing { history, {}, std::nullopt, rate, 2 };
    const auto result = ostrel::ReportExporter::exportTo (blocker, "take", nothing);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (blocker.getFullPathName())) << result.getErrorMessage();
}
