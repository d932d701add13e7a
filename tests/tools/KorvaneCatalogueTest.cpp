// korvane-catalogue on a local Dask cluster of two workers: the same measurements as korvane-analyse,
// every file exactly once when a worker is lost or the scan is stopped, and only changed files measured
// again.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/MediaFormats.h"
#include "support/SpawnedProcess.h"
#include "tools/AnalyseToolRun.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

using namespace ostrel::test;
using namespace ostrel::test::analyse_tool;

namespace
{
constexpr double rate = 48000.0;
constexpr int filesInLibrary = 36;
// A scan of the library takes seconds; these bound a machine under load.
constexpr int scanBoundMs = 600000;
constexpr int pollMs = 50;

/** Two seconds of a stereo 1 kHz tone whose level decides the verdict against "streaming". */
juce::AudioBuffer<float> tone (float amplitude)
{
    juce::AudioBuffer<float> audio (2, (int) (2 * rate));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / (float) rate));

    return audio;
}

/** A library in folders of its own: tones at levels that pass, are too quiet, too loud or over the
    ceiling, in the formats named (WAV when none), and a damaged file and a text file among them. */
juce::StringArray makeLibrary (const juce::File& root, const std::vector<const char*>& formats)
{
    constexpr float amplitudes[] = { 0.2f, 0.02f, 0.5f, 0.99f };
    juce::StringArray files;

    for (int i = 0; i < filesInLibrary - 2; ++i)
    {
        const auto folder = root.getChildFile ("album-" + juce::String (i % 3));
        folder.createDirectory();
        const auto wav = folder.getChildFile ("track-" + juce::String (i).paddedLeft ('0', 2) + ".wav");
        writeWav24 (wav, tone (amplitudes[i % 4]), rate);

        if (const auto* name = formats[(size_t) i % formats.size()]; juce::String (name) != "wav")
        {
            const auto& format = mediaFormat (name);
            const auto encoded = wav.withFileExtension (format.extension);
            EXPECT_TRUE (makeMediaFile (format, wav, encoded)) << name;
            wav.deleteFile();
            files.add (encoded.getFullPathName());
        }
        else
        {
            files.add (wav.getFullPathName());
        }
    }

    const auto damaged = root.getChildFile ("album-1/damaged.flac");
    damaged.replaceWithText ("fLaC but nothing after it");
    files.add (damaged.getFullPathName());
    const auto empty = root.getChildFile ("album-2/empty.wav");
    empty.create();
    files.add (empty.getFullPathName());
    root.getChildFile ("album-0/notes.txt").replaceWithText ("not audio, not a media file's name");

    files.sort (false);
    return files;
}

juce::StringArray catalogueCommand (const juce::StringArray& args)
{
    juce::StringArray command { KORVANE_CATALOGUE };
    command.addArray (args);
    return command;
}

juce::StringArray scanArgs (const juce::File& root, const juce::File& out, int batchSize)
{
    return { "scan", root.getFullPathName(), "--out", out.getFullPathName(), "--target", "streaming", "--workers", "2",
             "--batch-size", juce::String (batchSize), "--analyse", KORVANE_ANALYSE };
}

int runCatalogue (const juce::StringArray& args, juce::String* output = nullptr)
{
    return runProcess (catalogueCommand (args), output, scanBoundMs);
}

std::vector<std::string> stdArgs (const juce::StringArray& args)
{
    std::vector<std::string> list;
    for (const auto& arg : args)
        list.push_back (arg.toStdString());
    return list;
}

juce::Array<juce::File> shardsIn (const juce::File& out)
{
    return out.getChildFile ("shards").findChildFiles (juce::File::findFiles, false, "*.jsonl");
}

/** Every line of every shard, as parsed. */
std::vector<juce::var> shardLines (const juce::File& out)
{
    std::vector<juce::var> lines;

    for (const auto& shard : shardsIn (out))
    {
        juce::StringArray texts;
        texts.addLines (shard.loadFileAsString());
        texts.removeEmptyStrings();

        for (const auto& text : texts)
            lines.push_back (juce::JSON::parse (text));
    }

    return lines;
}

/** How often each file is measured over all the shards. */
std::map<juce::String, int> timesMeasured (const juce::File& out)
{
    std::map<juce::String, int> times;
    for (const auto& line : shardLines (out))
        ++times[line["file"].toString()];
    return times;
}

std::map<juce::String, int> onceEach (const juce::StringArray& files)
{
    std::map<juce::String, int> times;
    for (const auto& file : files)
        times[file] = 1;
    return times;
}

/** The line as korvane-analyse writes it: without what the catalogue adds. */
juce::var withoutCatalogueFields (juce::var line)
{
    if (auto* object = line.getDynamicObject())
        for (const auto* key : { "toolVersion", "fileSize", "fileModifiedNs", "measuredAt" })
            object->removeProperty (key);

    return line;
}

/** The same JSON, numbers within what a decimal text carries through two parsers (the framework's
    reads the last digit of a long number inexactly). */
bool sameJson (const juce::var& a, const juce::var& b)
{
    if (auto* x = a.getDynamicObject(), *y = b.getDynamicObject(); x != nullptr && y != nullptr)
    {
        const auto& p = x->getProperties();
        const auto& q = y->getProperties();

        if (p.size() != q.size())
            return false;

        for (int i = 0; i < p.size(); ++i)
            if (p.getName (i) != q.getName (i) || ! sameJson (p.getValueAt (i), q.getValueAt (i)))
                return false;

        return true;
    }

    if (a.isArray() && b.isArray())
    {
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! sameJson (a[i], b[i]))
                return false;

        return true;
    }

    const auto isNumber = [] (const juce::var& v) { return v.isDouble() || v.isInt() || v.isInt64(); };

    if (isNumber (a) && isNumber (b))
        return std::abs ((double) a - (double) b) <= 1.0e-12 * juce::jmax (1.0, std::abs ((double) a));

    return a == b;
}

/** The "N to measure" a scan says it found. */
int filesToMeasure (const juce::String& output)
{
    return output.fromFirstOccurrenceOf ("files found, ", false, false).upToFirstOccurrenceOf (" to measure", false, false).getIntValue();
}

bool waitForShards (const juce::File& out, int count, SpawnedProcess& scan)
{
    for (int waited = 0; waited < scanBoundMs && scan.isRunning(); waited += pollMs)
    {
        if (shardsIn (out).size() >= count)
            return true;

        juce::Thread::sleep (pollMs);
    }

    return false;
}

/** A file of /proc, read to its end (the framework's streams trust its size, which says 0). */
std::string procFile (const juce::File& entry, const char* name)
{
    std::ifstream in (entry.getChildFile (name).getFullPathName().toStdString(), std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

/** The local cluster's worker processes: the children of the scan that Python spawned. */
std::vector<pid_t> workersOf (pid_t scan)
{
    std::vector<pid_t> workers;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;

        const auto stat = procFile (entry, "stat");
        const auto afterName = stat.rfind (')');
        int parent = 0;

        if (afterName == std::string::npos || std::sscanf (stat.c_str() + afterName + 1, " %*c %d", &parent) != 1)
            continue;

        if (parent == scan && procFile (entry, "cmdline").find ("spawn_main") != std::string::npos)
            workers.push_back (entry.getFileName().getIntValue());
    }

    return workers;
}

class KorvaneCatalogue : public ::testing::Test
{
protected:
    TempFolder temp;
    juce::File root = temp.file ("library"), out = temp.file ("catalogue");
};

TEST_F (KorvaneCatalogue, MeasuresWhatTheToolMeasuresAndSummarisesIt)
{
    const auto files = makeLibrary (root, { "wav", "flac", "mp3", "opus" });

    juce::String output;
    ASSERT_EQ (runCatalogue (scanArgs (root, out, 8), &output), 0) << output;
    EXPECT_EQ (filesToMeasure (output), filesInLibrary) << output;
    ASSERT_EQ (runCatalogue ({ "summary", out.getFullPathName() }, &output), 0) << output;

    juce::StringArray toolArgs { "--jobs", "2", "--target", "streaming" };
    toolArgs.addArray (files);
    const auto tool = analyseSplit (temp, toolArgs);
    ASSERT_EQ (tool.exitCode, 1) << "files that do not decode come before missed targets";

    std::map<juce::String, juce::var> expected, measured;
    for (const auto& text : tool.outLines())
    {
        const auto line = juce::JSON::parse (text);
        expected[line["file"].toString()] = line;
    }

    juce::StringArray catalogue;
    catalogue.addLines (out.getChildFile ("catalogue.jsonl").loadFileAsString());
    catalogue.removeEmptyStrings();
    juce::StringArray inOrder;

    for (const auto& text : catalogue)
    {
        const auto line = juce::JSON::parse (text);
        EXPECT_EQ (line["toolVersion"].toString(), KORVANE_VERSION);
        EXPECT_TRUE (line["fileSize"].isInt() || line["fileSize"].isInt64());
        inOrder.add (line["file"].toString());
        measured[line["file"].toString()] = withoutCatalogueFields (line);
    }

    EXPECT_EQ (inOrder, files) << "one line per file, sorted";
    for (const auto& [file, line] : expected)
        EXPECT_TRUE (sameJson (measured[file], line)) << juce::JSON::toString (measured[file], true) << "\n"
                                                      << juce::JSON::toString (line, true);

    // Nine files at -14 LUFS and nine at -34, eight at -6 and eight near 0 LUFS with their peaks over
    // the ceiling; the two that do not decode are neither passes nor failures.
    EXPECT_TRUE (output.contains ("34 measured, 2 could not be measured")) << output;
    EXPECT_TRUE (output.contains ("target streaming: 9 pass, 25 fail")) << output;
    EXPECT_TRUE (output.contains ("too quiet: 9")) << output;
    EXPECT_TRUE (output.contains ("too loud: 16")) << output;
    EXPECT_TRUE (output.contains ("true peak over: 8")) << output;

    juce::StringArray csv;
    csv.addLines (out.getChildFile ("catalogue.csv").loadFileAsString());
    csv.removeEmptyStrings();
    EXPECT_EQ (csv.size(), filesInLibrary + 1);
    EXPECT_TRUE (csv[0].startsWith ("file,error,integratedLufs")) << csv[0];
    EXPECT_TRUE (out.getChildFile ("catalogue.png").getSize() > 0);
}

TEST_F (KorvaneCatalogue, ALostWorkerLosesNothingAndCountsNothingTwice)
{
    const auto files = makeLibrary (root, { "wav" });
    SpawnedProcess scan (stdArgs (catalogueCommand (scanArgs (root, out, 2))));
    ASSERT_TRUE (waitForShards (out, 1, scan));

    const auto workers = workersOf (scan.processId());
    ASSERT_EQ (workers.size(), 2u);
    ASSERT_EQ (::kill (workers.front(), SIGKILL), 0);

    EXPECT_EQ (scan.waitForExit (scanBoundMs), 0);
    EXPECT_EQ (timesMeasured (out), onceEach (files));
}

TEST_F (KorvaneCatalogue, AStoppedScanGoesOnFromTheShardsWritten)
{
    const auto files = makeLibrary (root, { "wav" });
    std::map<juce::String, juce::Time> written;
    int filesWritten = 0;

    {
        SpawnedProcess scan (stdArgs (catalogueCommand (scanArgs (root, out, 2))));
        ASSERT_TRUE (waitForShards (out, 2, scan));
        ASSERT_TRUE (scan.signal (SIGTERM));
        EXPECT_EQ (scan.waitForExit (scanBoundMs), 130);
    }

    for (const auto& shard : shardsIn (out))
        written[shard.getFileName()] = shard.getLastModificationTime();

    for (const auto& [file, times] : timesMeasured (out))
        filesWritten += times;

    ASSERT_LT (filesWritten, filesInLibrary) << "stopped before the end";

    juce::String output;
    ASSERT_EQ (runCatalogue (scanArgs (root, out, 2), &output), 0) << output;
    EXPECT_EQ (filesToMeasure (output), filesInLibrary - filesWritten) << output;
    EXPECT_EQ (timesMeasured (out), onceEach (files));

    for (const auto& [name, time] : written)
        EXPECT_EQ (out.getChildFile ("shards").getChildFile (name).getLastModificationTime(), time) << name << " was written again";
}

TEST_F (KorvaneCatalogue, RescanChangedMeasuresOnlyTheFilesChanged)
{
    const auto files = makeLibrary (root, { "wav" });
    juce::String output;
    ASSERT_EQ (runCatalogue (scanArgs (root, out, 8), &output), 0) << output;

    // The first file passed at -14 LUFS; it is mastered again 6 dB quieter.
    const juce::File changed (files[0]);
    ASSERT_TRUE (writeWav24 (changed, tone (0.1f), rate));
    changed.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10));

    ASSERT_EQ (runCatalogue (scanArgs (root, out, 8), &output), 0) << output;
    EXPECT_EQ (filesToMeasure (output), 0) << "without --rescan-changed, a measured file stays measured";

    auto rescan = scanArgs (root, out, 8);
    rescan.add ("--rescan-changed");
    ASSERT_EQ (runCatalogue (rescan, &output), 0) << output;
    EXPECT_EQ (filesToMeasure (output), 1) << output;

    ASSERT_EQ (runCatalogue ({ "summary", out.getFullPathName() }, &output), 0) << output;
    const auto tool = analyse ({ changed.getFullPathName() });
    juce::StringArray catalogue;
    catalogue.addLines (out.getChildFile ("catalogue.jsonl").loadFileAsString());
    catalogue.removeEmptyStrings();
    const auto line = juce::JSON::parse (catalogue[0]);
    EXPECT_EQ (line["file"].toString(), changed.getFullPathName());
    EXPECT_EQ ((double) line["summary"]["integratedLufs"], (double) tool.report["summary"]["integratedLufs"]);
    EXPECT_EQ (catalogue.size(), filesInLibrary) << "the older measurement is superseded, not counted again";
}

TEST_F (KorvaneCatalogue, RefusesWhatItCannotDo)
{
    juce::String output;
    EXPECT_EQ (runCatalogue ({ "summary", out.getFullPathName() }, &output), 1);
    EXPECT_TRUE (output.contains ("no shards")) << output;
    EXPECT_EQ (runCatalogue ({ "scan", root.getFullPathName() }, &output), 2) << "no --out";
    EXPECT_EQ (runCatalogue ({ "scan", root.getFullPathName(), "--out", out.getFullPathName(), "--batch-size", "0" }, &output), 2);
}
} // namespace
