// korvane-analyse --stamp: the figures of its JSON written into the files, read back by readers that
// share no code with it (mediainfo for the bext chunk; mutagen and metaflac for tags). Files that
// cannot be stamped must come out byte for byte as they went in.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/MediaFormats.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
constexpr int rate = 48000;

// The loudness fields of a bext chunk, as mediainfo names them, in the order the tool's JSON names them.
const std::vector<std::pair<const char*, const char*>> bextFields { { "LoudnessValue", "integratedLufs" },
                                                                    { "LoudnessRange", "loudnessRange" },
                                                                    { "MaxTruePeakLevel", "maxTruePeakDb" },
                                                                    { "MaxMomentaryLoudness", "maxMomentaryLufs" },
                                                                    { "MaxShortTermLoudness", "maxShortTermLufs" } };

std::string le (std::uint64_t value, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += (char) (value >> (8 * i));
    return s;
}

std::uint64_t readLe (const std::string& s, size_t at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | (unsigned char) s[at + (size_t) i];
    return value;
}

struct Chunk
{
    std::string id, body;
};

Chunk fmtChunk()
{
    return { "fmt ", le (1, 2) + le (2, 2) + le (rate, 4) + le (rate * 4, 4) + le (4, 2) + le (16, 2) };
}

/** 16-bit stereo: a tone that swells from quiet to loud, so every figure differs from the others. */
Chunk dataChunk (double seconds, double peak)
{
    std::string body;
    const auto frames = (int) (seconds * rate);

    for (int i = 0; i < frames; ++i)
    {
        const auto envelope = peak * (0.1 + 0.9 * i / frames);
        const auto left = envelope * std::sin (juce::MathConstants<double>::twoPi * 997.0 * i / rate);
        const auto right = envelope * std::sin (juce::MathConstants<double>::twoPi * 1499.0 * i / rate);
        body += le ((std::uint16_t) (std::int16_t) std::lround (left * 32767.0), 2) + le ((std::uint16_t) (std::int16_t) std::lround (right * 32767.0), 2);
    }

    return { "data", body };
}

/** A bext chunk of a version with a description, the loudness fields holding stale figures and a coding history. */
Chunk bextChunk (int version, const std::string& history)
{
    std::string body (602, '\0');
    body.replace (0, 11, "Take three.");
    body.replace (256, 9, "Halvorn 1");
    body.replace (346, 2, le ((std::uint64_t) version, 2));
    body.replace (412, 10, std::string (10, '\x11'));
    return { "bext", body + history };
}

/** A RIFF (or RF64, its sizes in a ds64 chunk first) file of these chunks, then the bytes after the RIFF. */
std::string waveFile (const std::vector<Chunk>& chunks, bool rf64, const std::string& after = {})
{
    std::string body;

    for (const auto& c : chunks)
    {
        const auto size = rf64 && c.id == "data" ? 0xffffffffull : (std::uint64_t) c.body.size();
        body += c.id + le (size, 4) + c.body + (c.body.size() % 2 != 0 ? std::string (1, '\0') : "");
    }

    if (! rf64)
        return "RIFF" + le (4 + body.size(), 4) + "WAVE" + body + after;

    const auto& data = std::find_if (chunks.begin(), chunks.end(), [] (const Chunk& c) { return c.id == "data"; })->body;
    const auto ds64 = "ds64" + le (28, 4) + le (4 + 36 + body.size(), 8) + le (data.size(), 8) + le (data.size() / 4, 8) + le (0, 4);
    return "RF64" + le (0xffffffff, 4) + "WAVE" + ds64 + body + after;
}

/** The chunks of a wave file as the test reads them: a data size of all ones is the ds64 chunk's. */
std::vector<Chunk> chunksOf (const std::string& file)
{
    std::vector<Chunk> chunks;
    const auto end = file.substr (0, 4) == "RIFF" ? (size_t) readLe (file, 4, 4) + 8 : (size_t) readLe (file, 20, 8) + 8;

    for (size_t at = 12; at + 8 <= end;)
    {
        auto size = readLe (file, at + 4, 4);
        const auto id = file.substr (at, 4);

        if (size == 0xffffffff && id == "data")
            size = readLe (file, 28, 8);

        chunks.push_back ({ id, file.substr (at + 8, (size_t) size) });
        at += 8 + (size_t) size + (size_t) (size % 2);
    }

    return chunks;
}

std::string load (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.getSize() == 0 ? std::string() : std::string ((const char*) block.getData(), block.getSize());
}

void save (const juce::File& file, const std::string& bytes)
{
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    out.setPosition (0);
    out.truncate();
    out.write (bytes.data(), bytes.size());
}

struct Run
{
    int exitCode;
    juce::String output;
    juce::var json; // the first file's report
};

Run analyse (const juce::StringArray& args)
{
    juce::StringArray command { KORVANE_ANALYSE, "--quiet" };
    command.addArray (args);
    Run run;
    run.exitCode = ostrel::test::runProcess (command, &run.output);
    run.json = juce::JSON::parse (run.output.fromFirstOccurrenceOf ("{", true, false).upToFirstOccurrenceOf ("\n{", false, false).upToLastOccurrenceOf ("}", true, false));
    return run;
}

/** The reports of a batch (JSON Lines), by file name. */
std::map<juce::String, juce::var> reportsOf (const juce::String& output)
{
    std::map<juce::String, juce::var> reports;
    juce::StringArray lines;
    lines.addLines (output);

    for (const auto& line : lines)
        if (line.startsWith ("{"))
            if (const auto report = juce::JSON::parse (line); report.isObject())
                reports[juce::File (report["file"].toString()).getFileName()] = report;

    return reports;
}

/** The loudness fields mediainfo finds in a file's bext chunk: a value in LU, LUFS or dBTP per name. */
std::map<juce::String, double> mediainfoFields (const juce::File& file)
{
    juce::String output;
    EXPECT_EQ (ostrel::test::runProcess ({ "mediainfo", file.getFullPathName() }, &output), 0) << output;
    std::map<juce::String, double> fields;
    juce::StringArray lines;
    lines.addLines (output);

    for (const auto& line : lines)
        for (const auto& [name, key] : bextFields)
            if (line.upToFirstOccurrenceOf (":", false, false).trim() == name)
                fields[name] = line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

    return fields;
}

int modeOf (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

struct StampCase
{
    const char* name;
    std::vector<Chunk> chunks;
    bool rf64;
    std::string after; ///< bytes after the RIFF, such as an appended tag
};

TEST (KorvaneAnalyseStamp, BextFieldsReadBackAsTheReportsFiguresAndNothingElseChanges)
{
    const std::vector<StampCase> cases {
        { "a WAV without bext", { fmtChunk(), dataChunk (3.5, 0.5) }, false, {} },
        { "a BWF with a version 1 bext and an odd coding history", { fmtChunk(), bextChunk (1, "A=PCM,F=48000,W=16\r\n"), dataChunk (3.5, 0.3) }, false, {} },
        { "an RF64 file", { fmtChunk(), dataChunk (3.5, 0.7) }, true, {} },
        { "an RF64 file with bext after its audio", { fmtChunk(), dataChunk (3.5, 0.4), bextChunk (0, "") }, true, {} },
        { "odd chunk orders and sizes, a tag after the RIFF", { { "xtra", "odd" }, fmtChunk(), { "JUNK", std::string (28, '\0') }, dataChunk (4.0, 0.9), { "cue ", "abcde" }, bextChunk (2, "x") }, false, "TAG-appended" },
        { "silence: integrated loudness and range not measured", { fmtChunk(), dataChunk (3.0, 0.0) }, false, {} },
    };

    const ostrel::test::TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file ("take.wav");
        const auto original = waveFile (c.chunks, c.rf64, c.after);
        save (file, original);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0640), 0);

        const auto run = analyse ({ "--stamp", "bext", file.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE ((bool) run.json["stamp"]["written"]);

        // The independent reader sees round(100 x the figure); a figure not measured is no field at all.
        const auto read = mediainfoFields (file);
        for (const auto& [name, key] : bextFields)
        {
            const auto figure = run.json["summary"][key];

            if (figure.isVoid())
                EXPECT_EQ (read.count (name), 0u) << name;
            else
                EXPECT_EQ (std::lround (read.at (name) * 100.0), std::lround ((double) figure * 100.0)) << name;
        }

        // Every other chunk as it was, in its order; the sizes of the whole file right.
        const auto stamped = load (file);
        std::vector<Chunk> before, after;
        for (const auto& chunk : chunksOf (original))
            if (chunk.id != "bext" && chunk.id != "ds64")
                before.push_back (chunk);
        for (const auto& chunk : chunksOf (stamped))
            if (chunk.id != "bext" && chunk.id != "ds64")
                after.push_back (chunk);

        ASSERT_EQ (before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i)
        {
            EXPECT_EQ (before[i].id, after[i].id);
            EXPECT_TRUE (before[i].body == after[i].body) << before[i].id << " changed";
        }

        const auto riffEnd = stamped.size() - c.after.size();
        EXPECT_EQ (stamped.substr (riffEnd), c.after);
        EXPECT_EQ (c.rf64 ? readLe (stamped, 20, 8) : readLe (stamped, 4, 4), riffEnd - 8);

        // The rest of an existing bext kept: description, originator, coding history.
        for (const auto& chunk : chunksOf (stamped))
            if (chunk.id == "bext")
                for (const auto& old : c.chunks)
                    if (old.id == "bext")
                    {
                        EXPECT_EQ (chunk.body.substr (0, 346), old.body.substr (0, 346));
                        EXPECT_EQ (chunk.body.substr (348, 64), old.body.substr (348, 64));
                        EXPECT_EQ (chunk.body.substr (422), old.body.substr (422));
                        EXPECT_EQ (readLe (chunk.body, 346, 2), 2u);
                    }

        EXPECT_EQ (modeOf (file), 0640);
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "nothing left beside it";

        // Again with the same figures: the file is not written.
        const auto modified = file.getLastModificationTime();
        const auto again = analyse ({ "--stamp", "bext", file.getFullPathName() });
        EXPECT_EQ (again.exitCode, 0) << again.output;
        EXPECT_FALSE ((bool) again.json["stamp"]["written"]);
        EXPECT_TRUE (load (file) == stamped);
        EXPECT_EQ (file.getLastModificationTime(), modified);
    }
}

struct Refused
{
    const char* name;
    std::string bytes;
    const char* fileName;
    int mode;
    const char* message;
};

TEST (KorvaneAnalyseStamp, AFileThatCannotBeStampedIsAnErrorAndStaysByteForByte)
{
    const ostrel::test::TempFolder temp;
    const auto good = waveFile ({ fmtChunk(), dataChunk (3.0, 0.5) }, false);

    // A chunk after the audio that claims more than the file holds, the RIFF's size agreeing with the file.
    auto overrun = waveFile ({ fmtChunk(), dataChunk (3.0, 0.5), { "LIST", "abcd" } }, false);
    overrun.replace (overrun.size() - 8, 4, le (4000, 4));

    auto longHeader = good;
    longHeader.replace (4, 4, le (good.size() + 4000, 4));

    const auto flac = temp.file ("source.wav");
    save (flac, good);
    ASSERT_TRUE (ostrel::test::runFfmpeg ({ "-i", flac.getFullPathName(), temp.file ("take.flac").getFullPathName() }));

    const std::vector<Refused> cases {
        { "read-only", good, "take.wav", 0444, "read-only" },
        { "a chunk runs past the end", overrun, "take.wav", 0644, "runs past the end" },
        { "the RIFF claims more than the file holds", longHeader, "take.wav", 0644, "claims more than the file holds" },
        { "a bext chunk too short", waveFile ({ fmtChunk(), { "bext", std::string (100, ' ') }, dataChunk (3.0, 0.5) }, false), "take.wav", 0644, "its bext chunk holds 100 bytes" },
        { "a FLAC file", load (temp.file ("take.flac")), "take.flac", 0644, "bext goes into WAV, BWF and RF64 files" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (c.fileName);
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
        save (file, c.bytes);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), (mode_t) c.mode), 0);

        const auto run = analyse ({ "--stamp", "bext", file.getFullPathName() });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains ("korvane-analyse: cannot stamp " + file.getFullPathName() + ": ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_TRUE (run.json["summary"].isObject()) << "the figures are still reported";
        EXPECT_TRUE (load (file) == c.bytes);
        EXPECT_EQ (modeOf (file), c.mode);
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles, ".korvane-*"), 0) << "nothing left beside it";
    }
}

/** A tag's value as mutagen-inspect prints it: Vorbis comments, ID3v2 TXXX frames or M4A free-form items. */
juce::String tagValue (const juce::String& inspected, const juce::String& name)
{
    juce::StringArray lines;
    lines.addLines (inspected);

    for (auto line : lines)
    {
        for (const auto prefix : { "TXXX=", "----:com.apple.iTunes:" })
            if (line.startsWith (prefix))
                line = line.substring ((int) std::strlen (prefix));

        if (line.upToFirstOccurrenceOf ("=", false, false).equalsIgnoreCase (name))
        {
            const auto value = line.fromFirstOccurrenceOf ("=", false, false);
            return value.startsWith ("MP4FreeForm(b'") ? value.fromFirstOccurrenceOf ("'", false, false).upToFirstOccurrenceOf ("'", false, false) : value;
        }
    }

    return {};
}

juce::String inspect (const juce::File& file)
{
    juce::String output;
    EXPECT_EQ (ostrel::test::runProcess ({ "mutagen-inspect", file.getFullPathName() }, &output), 0) << output;
    return output;
}

/** The checks of one file's ReplayGain and R128 tags against the figures of its report. */
void expectTagsMatch (const juce::String& inspected, const juce::var& report, const juce::var& album)
{
    const auto integrated = (double) report["summary"]["integratedLufs"];
    const auto peak = std::pow (10.0, (double) report["summary"]["maxTruePeakDb"] / 20.0);

    // Each within the precision its text holds: 0.01 dB, a millionth of full scale, 1/256 dB.
    EXPECT_NEAR (tagValue (inspected, "REPLAYGAIN_TRACK_GAIN").upToFirstOccurrenceOf (" dB", false, false).getDoubleValue(), -18.0 - integrated, 0.005 + 1e-9);
    EXPECT_NEAR (tagValue (inspected, "REPLAYGAIN_TRACK_PEAK").getDoubleValue(), peak, 0.5e-6 + 1e-12);
    EXPECT_EQ (tagValue (inspected, "REPLAYGAIN_REFERENCE_LOUDNESS"), "-18.00 LUFS");
    EXPECT_EQ (tagValue (inspected, "R128_TRACK_GAIN").getIntValue(), (int) std::lround ((-23.0 - integrated) * 256.0));

    if (album.isObject())
    {
        EXPECT_NEAR (tagValue (inspected, "REPLAYGAIN_ALBUM_GAIN").upToFirstOccurrenceOf (" dB", false, false).getDoubleValue(), -18.0 - (double) album["integrated"], 0.005 + 1e-9);
        EXPECT_NEAR (tagValue (inspected, "REPLAYGAIN_ALBUM_PEAK").getDoubleValue(), std::pow (10.0, (double) album["maxTruePeak"] / 20.0), 0.5e-6 + 1e-12);
        EXPECT_EQ (tagValue (inspected, "R128_ALBUM_GAIN").getIntValue(), (int) std::lround ((-23.0 - (double) album["integrated"]) * 256.0));
    }
}

TEST (KorvaneAnalyseStamp, TagsReadBackByAnotherReaderOtherTagsKeptAndASecondRunWritesNothing)
{
    const ostrel::test::TempFolder temp;
    const auto wav = temp.file ("source.wav");
    save (wav, waveFile ({ fmtChunk(), dataChunk (3.5, 0.6) }, false));

    const std::vector<std::pair<const char*, const char*>> formats { { "flac", ".flac" }, { "vorbis", ".ogg" }, { "opus", ".opus" }, { "mp3", ".mp3" }, { "aac", ".m4a" } };
    juce::StringArray args { "--stamp", "replaygain", "--stamp", "r128" };

    for (const auto& [name, extension] : formats)
    {
        const auto file = temp.file (juce::String ("take") + extension);
        juce::StringArray encode { "-i", wav.getFullPathName(), "-metadata", "title=Kept" };
        encode.addTokens (ostrel::test::mediaFormat (name).encoding, " ", "");
        if (juce::String (name) == "mp3")
            encode.addArray ({ "-write_id3v1", "1" }); // a tag of another kind, to be kept
        encode.add (file.getFullPathName());
        ASSERT_TRUE (ostrel::test::runFfmpeg (encode)) << name;
        args.add (file.getFullPathName());
    }

    std::map<juce::String, std::string> before;
    for (const auto& [name, extension] : formats)
        before[extension] = load (temp.file (juce::String ("take") + extension));

    const auto run = analyse (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    auto reports = reportsOf (run.output);

    std::map<juce::String, std::string> stamped;
    for (const auto& [name, extension] : formats)
    {
        SCOPED_TRACE (name);
        const auto file = temp.file (juce::String ("take") + extension);
        const auto inspected = inspect (file);
        expectTagsMatch (inspected, reports[file.getFileName()], {});
        EXPECT_TRUE (inspected.contains ("=Kept")) << inspected;
        EXPECT_TRUE (tagValue (inspected, "REPLAYGAIN_ALBUM_GAIN").isEmpty());
        stamped[extension] = load (file);
    }

    // metaflac reads the FLAC's comments as well; the MP3's ID3v1 tag is still its last 128 bytes.
    juce::String flacTags;
    ASSERT_EQ (ostrel::test::runProcess ({ "metaflac", "--export-tags-to=-", temp.file ("take.flac").getFullPathName() }, &flacTags), 0);
    EXPECT_TRUE (flacTags.contains ("R128_TRACK_GAIN=" + tagValue (inspect (temp.file ("take.flac")), "R128_TRACK_GAIN"))) << flacTags;
    EXPECT_EQ (stamped[".mp3"].substr (stamped[".mp3"].size() - 128, 3), "TAG");

    // The audio decodes as before.
    for (const auto& [name, extension] : formats)
        EXPECT_EQ ((double) analyse ({ temp.file (juce::String ("take") + extension).getFullPathName() }).json["summary"]["integratedLufs"],
                   (double) reports[juce::String ("take") + extension]["summary"]["integratedLufs"])
            << name;

    // A dry run and a second run with the same figures change nothing.
    const auto dry = analyse ({ "--stamp", "r128", "--dry-run", temp.file ("take.flac").getFullPathName() });
    EXPECT_TRUE (dry.output.contains ("would write to " + temp.file ("take.flac").getFullPathName() + ": R128_TRACK_GAIN=")) << dry.output;

    const auto again = analyse (args);
    EXPECT_EQ (again.exitCode, 0) << again.output;
    for (const auto& [name, extension] : formats)
    {
        EXPECT_TRUE (load (temp.file (juce::String ("take") + extension)) == stamped[extension]) << name;
        EXPECT_FALSE ((bool) reportsOf (again.output)[juce::String ("take") + extension]["stamp"]["written"]) << name;
    }
}

TEST (KorvaneAnalyseStamp, AlbumGainIsTheLoudnessOfTheFilesMeasuredTogether)
{
    const ostrel::test::TempFolder temp;
    const std::vector<double> peaks { 0.9, 0.2, 0.05 };
    std::string together;
    juce::StringArray args { "--stamp", "replaygain", "--stamp", "r128", "--album" };

    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const auto data = dataChunk (4.0, peaks[i]);
        together += data.body;
        const auto wav = temp.file ("track" + juce::String (i) + ".wav");
        save (wav, waveFile ({ fmtChunk(), data }, false));
        ASSERT_TRUE (ostrel::test::runFfmpeg ({ "-i", wav.getFullPathName(), temp.file ("track" + juce::String (i) + ".flac").getFullPathName() }));
        args.add (temp.file ("track" + juce::String (i) + ".flac").getFullPathName());
    }

    const auto whole = temp.file ("album.wav");
    save (whole, waveFile ({ fmtChunk(), { "data", together } }, false));
    const auto measuredTogether = analyse ({ whole.getFullPathName() }).json["summary"];

    const auto run = analyse (args);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto reports = reportsOf (run.output);
    ASSERT_EQ (reports.size(), peaks.size());

    for (const auto& [name, report] : reports)
    {
        SCOPED_TRACE (name);
        const auto album = report["stamp"]["album"];
        EXPECT_NEAR ((double) album["integrated"], (double) measuredTogether["integratedLufs"], 0.01);
        EXPECT_NEAR ((double) album["maxTruePeak"], (double) measuredTogether["maxTruePeakDb"], 0.01);
        expectTagsMatch (inspect (temp.file (name)), report, album);
    }

    // Per folder, each folder its own album: a lone track's album gain is its track gain.
    const auto folder = temp.file ("single");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (temp.file ("track0.flac").copyFileTo (folder.getChildFile ("track0.flac")));
    const auto perFolder = analyse ({ "--stamp", "replaygain", "--album-per-folder", folder.getChildFile ("track0.flac").getFullPathName(), args[6], args[7] });
    ASSERT_EQ (perFolder.exitCode, 0) << perFolder.output;
    const auto lone = inspect (folder.getChildFile ("track0.flac"));
    EXPECT_EQ (tagValue (lone, "REPLAYGAIN_ALBUM_GAIN"), tagValue (lone, "REPLAYGAIN_TRACK_GAIN"));
    EXPECT_NE (tagValue (inspect (temp.file ("track1.flac")), "REPLAYGAIN_ALBUM_GAIN"), tagValue (lone, "REPLAYGAIN_ALBUM_GAIN"));
}

TEST (KorvaneAnalyseStamp, StampOptionsThatCannotWorkTogetherAreRefused)
{
    const std::vector<std::pair<juce::StringArray, const char*>> refusals {
        { { "--stamp", "loudness", "x.wav" }, "--stamp takes bext, replaygain or r128" },
        { { "--album", "--stamp", "bext", "x.wav" }, "--album and --album-per-folder need --stamp replaygain or --stamp r128" },
        { { "--dry-run", "x.wav" }, "--dry-run needs --stamp" },
        { { "--album", "--album-per-folder", "--stamp", "r128", "x.flac" }, "exclude each other" },
    };

    for (const auto& [args, message] : refusals)
    {
        const auto run = analyse (args);
        EXPECT_EQ (run.exitCode, 2) << message;
        EXPECT_TRUE (run.output.contains (message)) << run.output;
    }
}
} // namespace
