// korvane-analyse's paperwork as a client reads it: the figures in the PDF report's text (read by
// pdftotext) are the JSON's, and the batch sheet lists every file with its verdict.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "tools/AnalyseToolRun.h"

#include <juce_core/juce_core.h>

namespace
{
namespace tool = ostrel::test::analyse_tool;

juce::String pdfText (const juce::File& pdf)
{
    juce::String text;
    EXPECT_EQ (ostrel::test::runProcess ({ "pdftotext", "-layout", pdf.getFullPathName(), "-" }, &text), 0) << text;
    return text;
}

/** A figure as the report prints it: one decimal and its unit. */
juce::String printed (const juce::var& value, const char* unit)
{
    return juce::String ((double) value, 1) + " " + unit;
}

TEST (KorvaneAnalysePaperwork, ThePdfReportPrintsTheJsonsFiguresAndWhatWasAdded)
{
    const ostrel::test::TempFolder temp;
    const auto wav = temp.file ("song.wav");
    tool::writeWav (wav, 2, 48000.0, { { 48000 * 4, 0.1f }, { 48000 * 4, 0.7f }, { 48000 * 2, 0.3f } });
    const auto pdf = temp.file ("song.pdf");

    const auto run = tool::analyse ({ "--quiet", "--target", "streaming", "--report", pdf.getFullPathName(), "--theme", "light", "--title", "Night Drive",
                                      "--client", "Client Co", "--engineer", "A. Engineer", "--note", "Master 3 for approval", wav.getFullPathName() });
    ASSERT_EQ (run.exitCode, 3) << run.output; // too quiet for streaming
    const auto summary = run.report["summary"];
    const auto text = pdfText (pdf);

    for (const auto& figure : { printed (summary["integratedLufs"], "LUFS"), printed (summary["loudnessRange"], "LU"), printed (summary["maxMomentaryLufs"], "LUFS"),
                                printed (summary["maxShortTermLufs"], "LUFS"), printed (summary["maxTruePeakDb"], "dBTP"), printed (run.report["samplePeakDb"], "dBFS"),
                                "low " + juce::String ((double) summary["loudnessRangeLowLufs"], 1), "high " + juce::String ((double) summary["loudnessRangeHighLufs"], 1) })
        EXPECT_TRUE (text.contains (figure)) << figure << "\n"
                                             << text;

    for (const auto* added : { "Night Drive", "song.wav", "Client Co", "A. Engineer", "Master 3 for approval", "gated at -70 LUFS and -10 LU", "FAIL" })
        EXPECT_TRUE (text.contains (added)) << added;

    EXPECT_TRUE (text.contains ("measured " + juce::Time::getCurrentTime().toISO8601 (true).substring (0, 4))) << text;
}

TEST (KorvaneAnalysePaperwork, TheSummarySheetListsEveryFileTheCountsAndTheTarget)
{
    const ostrel::test::TempFolder temp;
    juce::StringArray args { "--quiet", "--jobs", "2", "--target", "ebu-r128", "--summary-report", temp.file ("batch.pdf").getFullPathName() };

    // EBU R 128 wants -23 LUFS: a 1 kHz sine of peak 0.1 reads -20 LUFS, of 0.0708 -23 LUFS.
    for (const auto& [name, amplitude] : { std::pair ("quiet.wav", 0.01f), std::pair ("on-target.wav", 0.0708f), std::pair ("loud.wav", 0.9f) })
    {
        tool::writeWav (temp.file (name), 2, 48000.0, { { 48000 * 4, amplitude } });
        args.add (temp.file (name).getFullPathName());
    }

    args.add (temp.file ("missing.wav").getFullPathName());
    const auto run = tool::analyse (args);
    EXPECT_EQ (run.exitCode, 1) << run.output;

    const auto text = pdfText (temp.file ("batch.pdf"));
    for (const auto* expected : { "quiet.wav", "on-target.wav", "loud.wav", "missing.wav", "not measured: file not found", "4 files: 1 pass, 2 fail, 1 not measured",
                                  "ebu-r128", "PASS", "FAIL" })
        EXPECT_TRUE (text.contains (expected)) << expected << "\n"
                                               << text;

    // The same sheet as one picture.
    const auto svg = temp.file ("batch.svg");
    args.set (args.indexOf ("--summary-report") + 1, svg.getFullPathName());
    tool::analyse (args);
    EXPECT_TRUE (svg.loadFileAsString().contains ("4 files: 1 pass, 2 fail, 1 not measured"));
}
} // namespace
