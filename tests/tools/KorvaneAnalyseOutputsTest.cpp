// What korvane-analyse writes: its outputs replace only what it wrote before, a file's name stays inside
// the folder the user chose, an output that fails keeps the measurement, and "~" is the user's home.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/ScopedEnvironment.h"
#include "tools/AnalyseToolRun.h"

#include <map>

using namespace ostrel::test::analyse_tool;

namespace
{
constexpr double rate = 48000.0;

/** A second of tone at -20 LUFS. */
void writeTone (const juce::File& file)
{
    writeWav (file, 2, rate, { { (int) rate, 0.1f } });
}
} // namespace

// Each output refused before any work: an input by any path to it, a file of another kind, a folder,
// and two outputs at one path. Everything at those paths is left as it was, and nothing is written.
TEST (KorvaneAnalyseOutputs, RefusesToReplaceWhatItDidNotWrite)
{
    ostrel::test::TempFolder temp;
    const auto path = [&temp] (const char* name) { return temp.file (name).getFullPathName(); };

    for (const auto* name : { "song.wav", "victim.wav", "a/song.wav", "b/song.wav" })
    {
        ASSERT_TRUE (temp.file (name).getParentDirectory().createDirectory());
        writeTone (temp.file (name));
    }

    ASSERT_TRUE (temp.file ("notes.txt").replaceWithText ("my notes"));
    ASSERT_TRUE (temp.file ("series.svg").replaceWithText ("timeSeconds,momentaryLufs\n0.1,-20\n"));
    ASSERT_TRUE (temp.file ("song.wav").createSymbolicLink (temp.file ("link.csv"), false));
    ASSERT_TRUE (temp.file ("folder.csv").createDirectory());
    ASSERT_TRUE (temp.file ("out/song.png").createDirectory());

    std::map<juce::String, juce::MemoryBlock> before;
    for (const auto& file : temp.get().findChildFiles (juce::File::findFiles, true))
        ASSERT_TRUE (file.loadFileAsData (before[file.getFullPathName()]));

    const auto song = path ("song.wav");

    expectRefusals ({
        { { "--series", song, song }, 2, "--series will not overwrite the input " },
        { { "--png", path ("link.csv"), song }, 2, "--png will not overwrite the input " },
        { { "--series", path ("victim.wav"), song }, 2, "victim.wav: it is not a series CSV" },
        { { "--png", path ("notes.txt"), song }, 2, "notes.txt: it is not a PNG picture" },
        { { "--report", path ("series.svg"), song }, 2, "series.svg: it is not an SVG picture" },
        { { "--series", path ("folder.csv"), song }, 2, "--series will not replace the folder " },
        { { "--report", path ("out/{name}.png"), song }, 2, "--report will not replace the folder " },
        { { "--report", path ("out/{name}.svg"), path ("a/song.wav"), path ("b/song.wav") }, 2, "song.svg for two files: their names without extension are alike" },
        { { "--png", path ("w.png"), "--report", path ("w.png"), song }, 2, "--png and --report would both write " },
    });

    for (const auto& [name, bytes] : before)
    {
        juce::MemoryBlock after;
        EXPECT_TRUE (juce::File (name).loadFileAsData (after) && after == bytes) << name;
    }

    EXPECT_TRUE (temp.file ("folder.csv").isDirectory());
    EXPECT_TRUE (temp.file ("out/song.png").isDirectory());
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 9); // as made above
    EXPECT_FALSE (temp.file ("out/song.svg").exists());
}

// A second run replaces the first one's outputs, as an empty file is replaced: nothing is lost there.
TEST (KorvaneAnalyseOutputs, ReplacesItsOwnEarlierOutputs)
{
    ostrel::test::TempFolder temp;
    const auto song = temp.file ("song.wav"), out = temp.file ("out");
    writeTone (song);
    ASSERT_TRUE (out.createDirectory());
    ASSERT_TRUE (out.getChildFile ("s.csv").create());
    const auto args = juce::StringArray { "--quiet", "--series", out.getChildFile ("s.csv").getFullPathName(), "--png", out.getChildFile ("w.png").getFullPathName(),
                                          "--report", out.getChildFile ("r.svg").getFullPathName(), song.getFullPathName() };

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        const auto result = analyseSplit (temp, args);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (out.getChildFile ("s.csv").loadFileAsString().startsWith ("timeSeconds,"));
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (out.getChildFile ("w.png")).isValid());
        EXPECT_NE (juce::parseXML (out.getChildFile ("r.svg")), nullptr);
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3); // no file left beside them
    }
}

// {name} is one path component: a name of dots alone would climb out of the folder it was put in.
TEST (KorvaneAnalyseOutputs, ANameStaysInTheFolderItWasPutIn)
{
    ostrel::test::TempFolder temp;
    const auto out = temp.file ("out");
    const auto pattern = out.getChildFile ("{name}/r.png").getFullPathName();

    const struct
    {
        const char* file;
        const char* report; ///< within out
    } cases[] = {
        { "tone.wav", "tone/r.png" },
        { "...m4a", "...m4a/r.png" }, // its name without extension would be ".."
        { "...", ".../r.png" },       // likewise
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        writeTone (temp.file (c.file));
        ASSERT_TRUE (out.getChildFile (c.report).getParentDirectory().createDirectory());

        const auto run = analyse ({ "--quiet", "--report", pattern, temp.file (c.file).getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (out.getChildFile (c.report)).isValid()) << run.output;
        EXPECT_FALSE (temp.file ("r.png").exists());
        EXPECT_FALSE (out.getChildFile ("r.png").exists());
    }
}

// An output that cannot be written (its folder is missing) is that file's error, exit code 1, yet the
// measurement is printed with the error beside it.
TEST (KorvaneAnalyseOutputs, AnOutputThatCannotBeWrittenKeepsTheMeasurement)
{
    ostrel::test::TempFolder temp;
    const auto song = temp.file ("song.wav");
    writeTone (song);

    for (const auto* option : { "--series", "--png", "--report" })
    {
        SCOPED_TRACE (option);
        const auto target = temp.file ("missing/out.png");
        const auto run = analyseSplit (temp, { "--quiet", option, target.getFullPathName(), song.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1);

        const auto report = juce::JSON::parse (run.out);
        EXPECT_NEAR ((double) report["summary"]["integratedLufs"], -20.0, 0.1) << run.out;
        EXPECT_TRUE (report["error"].toString().startsWith ("could not write ")) << run.out;
        EXPECT_TRUE (report["error"].toString().endsWith (target.getFullPathName())) << run.out;
        EXPECT_EQ (run.err, "korvane-analyse: " + report["error"].toString() + "\n");
    }
}

// The tool runs with a throwaway home of its own; "~" in an argument is still the user's.
TEST (KorvaneAnalyseOutputs, TildeIsTheUsersHome)
{
    ostrel::test::TempFolder temp;
    const auto home = temp.file ("home");
    ASSERT_TRUE (home.createDirectory());
    writeTone (home.getChildFile ("x.wav"));

    const ostrel::test::ScopedEnvironment userHome ("HOME", home.getFullPathName().toRawUTF8());
    const auto run = analyseSplit (temp, { "--quiet", "--series", "~/s.csv", "--report", "~/{name}.svg", "~/x.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (juce::JSON::parse (run.out)["file"].toString(), home.getChildFile ("x.wav").getFullPathName());
    EXPECT_TRUE (home.getChildFile ("s.csv").existsAsFile());
    EXPECT_TRUE (home.getChildFile ("x.svg").existsAsFile());
}
