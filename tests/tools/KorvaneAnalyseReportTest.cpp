#include <gtest/gtest.h>

#include "TestSupport.h"
#include "report/LoudnessReportLayout.h"
#include "report/LoudnessReportPainter.h"
#include "support/MediaFormats.h"
#include "tools/AnalyseToolRun.h"
#include "ui/Palette.h"
#include "ui/RenderProbe.h"

#include <cmath>

using namespace ostrel::test::analyse_tool;
using ostrel::LoudnessReport;
using Roles = ostrel::LoudnessReportPainter::Roles;
namespace readings = ostrel::readings;

namespace
{
constexpr double rate = 48000.0;
constexpr double burstStart = 30.0;
constexpr double burstSeconds = 3.0; // as long as the short-term window: its loudness peaks once, where the burst ends

/** A WAV file of a minute of quiet tone (about -26 LUFS) with a burst 20 dB louder (about -6 LUFS)
    from 0:30 to 0:33, in a folder of its own. */
struct KorvaneAnalyseBurstReport : public ::testing::Test
{
    KorvaneAnalyseBurstReport()
    {
        const auto samples = [] (double seconds) { return (int) std::lround (seconds * rate); };
        writeWav (file, 2, rate, { { samples (burstStart), 0.05f }, { samples (burstSeconds), 0.5f }, { samples (60.0 - burstStart - burstSeconds), 0.05f } });
    }

    ostrel::test::TempFolder temp;
    const juce::File file = temp.file ("burst.wav");
};

/** The report the tool draws, as far as its layout depends on it, rebuilt from the JSON report. */
LoudnessReport layoutSource (const juce::var& json, const std::optional<ostrel::DeliveryTarget>& target = {})
{
    const auto figure = [&json] (const ostrel::Reading& reading) {
        const auto value = json["summary"][reading.key];
        return value.isVoid() ? LoudnessReport::noReading : (double) value;
    };

    LoudnessReport report;
    report.durationSeconds = (double) json["frames"] / (double) json["sampleRate"];
    report.integratedLufs = figure (readings::integrated);
    report.loudnessRange = figure (readings::loudnessRange);
    report.loudnessRangeLowLufs = figure (readings::loudnessRangeLow);
    report.loudnessRangeHighLufs = figure (readings::loudnessRangeHigh);
    report.maxMomentaryLufs = figure (readings::maxMomentary);
    report.maxShortTermLufs = figure (readings::maxShortTerm);
    report.maxTruePeakDb = figure (readings::maxTruePeak);
    report.target = target;
    return report;
}

/** The SVG's texts of one class, in order. */
juce::StringArray svgTexts (const juce::XmlElement& svg, const juce::String& role)
{
    juce::StringArray texts;

    for (const auto* element : svg.getChildWithTagNameIterator ("text"))
        if (element->getStringAttribute ("class") == role)
            texts.add (element->getAllSubText());

    return texts;
}

/** The verdict the JSON report holds, read back, so that it describes itself as the picture should. */
ostrel::DeliveryTarget::Verdict verdictFromJson (const juce::var& json)
{
    ostrel::DeliveryTarget::Verdict verdict;
    verdict.target = json["target"].toString();
    verdict.measurable = ! json.hasProperty ("measurable") || (bool) json["measurable"];

    for (const auto& failure : *json["failures"].getArray())
    {
        const auto* rule = failure["rule"].toString() == readings::integrated.key ? &readings::integrated : &readings::maxTruePeak;
        verdict.failures.push_back ({ rule, failure["measured"], failure["limit"], failure["gainDb"], failure.getProperty ("peakReductionDb", 0.0) });
    }

    return verdict;
}

/** A pixel of the target band's edges: green well above red and blue, as nothing else in the plot is. */
bool isTargetEdge (juce::Colour pixel)
{
    return (int) pixel.getGreen() >= juce::jmax ((int) pixel.getRed(), (int) pixel.getBlue()) + 25;
}
} // namespace

// The loud burst's short-term peak lands where the layout puts its time and level, in the PNG itself.
TEST_F (KorvaneAnalyseBurstReport, DrawsTheShortTermPeakAtItsTimeAndLevel)
{
    const auto png = temp.file ("burst.png");
    const auto series = temp.file ("burst.csv");
    const auto run = analyse ({ "--report", png.getFullPathName(), "--series", series.getFullPathName(), file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // The series agrees that the short-term loudness peaks at the burst's end, 20 dB above the rest.
    const auto peakLufs = (double) run.report["summary"]["maxShortTermLufs"];
    EXPECT_NEAR (peakLufs, 20.0 * std::log10 (0.5), 0.2);
    juce::StringArray rows;
    rows.addLines (series.loadFileAsString());
    rows.removeEmptyStrings();
    double peakTime = 0.0, highest = -1000.0;

    for (int i = 1; i < rows.size(); ++i)
    {
        const auto cells = juce::StringArray::fromTokens (rows[i], ",", {});

        if (cells[2].isNotEmpty() && cells[2].getDoubleValue() > highest)
        {
            peakTime = cells[0].getDoubleValue();
            highest = cells[2].getDoubleValue();
        }
    }

    EXPECT_NEAR (peakTime, burstStart + burstSeconds, 0.15);

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 1600);
    ASSERT_EQ (image.getHeight(), 900);

    // The highest pixels of the short-term line's colour in the plot: the peak's.
    const ostrel::LoudnessReportLayout layout (layoutSource (run.report), 1600, 900);
    const auto top = ostrel::test::topOfColour (image, layout.getPlot().toNearestInt(), juce::Colour (ostrel::palette::shortTermLoudness), 24);
    ASSERT_TRUE (top.has_value());
    EXPECT_NEAR (top->x, layout.xForTime (burstStart + burstSeconds), 2.0f);
    EXPECT_NEAR (top->y, layout.yForLevel ((float) peakLufs), 2.0f);
}

// Every figure and word of the summary box is the JSON report's, as the readings table prints it.
TEST_F (KorvaneAnalyseBurstReport, TheSummaryBoxSaysWhatTheJsonSays)
{
    for (const auto* target : { "streaming", "ebu-r128" })
    {
        SCOPED_TRACE (target);
        const auto svgFile = temp.file ("burst.svg");
        const auto run = analyse ({ "--report", svgFile.getFullPathName(), "--target", target, file.getFullPathName() });
        ASSERT_TRUE (run.report.isObject()) << run.output;
        const auto svg = juce::parseXML (svgFile);
        ASSERT_NE (svg, nullptr);

        const std::pair<const char*, const ostrel::Reading*> figures[] = {
            { Roles::integratedFigure, &readings::integrated },
            { Roles::loudnessRangeFigure, &readings::loudnessRange },
            { Roles::maxMomentaryFigure, &readings::maxMomentary },
            { Roles::maxShortTermFigure, &readings::maxShortTerm },
            { Roles::maxTruePeakFigure, &readings::maxTruePeak },
            { Roles::plrFigure, &readings::plr },
        };

        for (const auto& [role, reading] : figures)
        {
            const auto value = run.report["summary"][reading->key];
            ASSERT_FALSE (value.isVoid()) << reading->key;
            EXPECT_EQ (svgTexts (*svg, role).joinIntoString ("|"), reading->format ((double) value) + " " + reading->unit) << reading->key;
        }

        // The verdict: its badge and its description, as the JSON's verdict describes itself.
        const auto verdict = verdictFromJson (run.report["verdict"]);
        EXPECT_EQ (svgTexts (*svg, Roles::verdict).joinIntoString ("|"), verdict.passes() ? "PASS" : "FAIL");
        EXPECT_EQ (verdict.passes() ? "pass" : "fail: " + svgTexts (*svg, Roles::verdictText).joinIntoString (" "), verdict.describe());
        EXPECT_EQ (svgTexts (*svg, Roles::target).joinIntoString (" "), ostrel::DeliveryTarget::named (target)->describeValues());
        EXPECT_EQ (run.exitCode, verdict.passes() ? 0 : 3);

        // What the file is.
        EXPECT_EQ (svgTexts (*svg, Roles::title).joinIntoString ("|"), "burst.wav");
        EXPECT_EQ ((int) run.report["streams"][0]["bitsPerSample"], 24);
        EXPECT_EQ (svgTexts (*svg, Roles::format).joinIntoString ("|"), "PCM 24-bit");
        EXPECT_EQ (svgTexts (*svg, Roles::duration).joinIntoString ("|"), "01:00");
        EXPECT_EQ (svgTexts (*svg, Roles::sampleRate).joinIntoString ("|"), "48 kHz");
        EXPECT_EQ (svgTexts (*svg, Roles::channels).joinIntoString ("|"), "2 (stereo)");
    }
}

// With a target, its band spans the target's tolerance on the level axis, in the PNG and in the SVG.
TEST_F (KorvaneAnalyseBurstReport, DrawsTheTargetBandAtTheTarget)
{
    for (const auto* name : { "ebu-r128", "podcast" })
    {
        SCOPED_TRACE (name);
        const auto target = ostrel::DeliveryTarget::named (name);
        const auto png = temp.file ("burst.png"), svg = temp.file ("burst.svg");
        const auto run = analyse ({ "--report", png.getFullPathName(), "--target", name, file.getFullPathName() });
        ASSERT_TRUE (run.report.isObject()) << run.output;
        ASSERT_TRUE (analyse ({ "--report", svg.getFullPathName(), "--target", name, file.getFullPathName() }).report.isObject());

        const ostrel::LoudnessReportLayout layout (layoutSource (run.report, target), 1600, 900);
        const auto top = layout.yForLevel ((float) (target->lufs + target->toleranceLu));
        const auto bottom = layout.yForLevel ((float) (target->lufs - target->toleranceLu));

        const auto xml = juce::parseXML (svg);
        ASSERT_NE (xml, nullptr);
        const auto* band = [&]() -> const juce::XmlElement* {
            for (const auto* rect : xml->getChildWithTagNameIterator ("rect"))
                if (rect->getStringAttribute ("class") == Roles::targetBand)
                    return rect;
            return nullptr;
        }();
        ASSERT_NE (band, nullptr);
        EXPECT_NEAR (band->getDoubleAttribute ("y"), top, 0.5);
        EXPECT_NEAR (band->getDoubleAttribute ("y") + band->getDoubleAttribute ("height"), bottom, 0.5);

        // In the picture, around 0:10: the band's dashed edges are the plot's only green rows.
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        const auto plot = layout.getPlot().toNearestInt();
        const auto x = juce::roundToInt (layout.xForTime (10.0));
        juce::Array<int> greenRows;

        for (int y = plot.getY() + 2; y < plot.getBottom() - 2; ++y)
            for (int dx = 0; dx < 20; ++dx)
                if (isTargetEdge (image.getPixelAt (x + dx, y)))
                {
                    greenRows.add (y);
                    break;
                }

        ASSERT_FALSE (greenRows.isEmpty());
        EXPECT_NEAR ((float) greenRows.getFirst(), top, 1.5f);
        EXPECT_NEAR ((float) greenRows.getLast(), bottom, 1.5f);
    }
}

// Several files: {name} gives each its own picture, at the asked size; one that cannot be written is
// that file's error beside its measurement, and the others go on.
TEST (KorvaneAnalyseReport, WritesOnePictureForEachFileOfABatch)
{
    ostrel::test::TempFolder temp;
    writeWav (temp.file ("quiet.wav"), 2, rate, { { (int) rate * 5, 0.05f } });
    writeWav (temp.file ("loud.wav"), 1, 44100.0, { { 44100 * 5, 0.5f } });
    const auto out = temp.file ("out");
    ASSERT_TRUE (out.createDirectory());
    const auto pattern = out.getChildFile ("{name}.svg").getFullPathName();

    const auto run = analyseSplit (temp, { "--report", pattern, "--size", "3200x1800", temp.file ("quiet.wav").getFullPathName(), temp.file ("loud.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lines = run.outLines();
    ASSERT_EQ (lines.size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        const auto json = juce::JSON::parse (lines[i]);
        const auto name = juce::File (json["file"].toString()).getFileNameWithoutExtension();
        const auto svg = juce::parseXML (out.getChildFile (name + ".svg"));
        ASSERT_NE (svg, nullptr) << name;
        EXPECT_EQ (svg->getIntAttribute ("width"), 3200);
        EXPECT_EQ (svg->getIntAttribute ("height"), 1800);
        EXPECT_EQ (svgTexts (*svg, Roles::title).joinIntoString ("|"), name + ".wav");
        EXPECT_EQ (svgTexts (*svg, Roles::integratedFigure).joinIntoString ("|"), readings::integrated.format ((double) json["summary"]["integratedLufs"]) + " LUFS");
    }

    // Each picture in a folder of the file's name, and only quiet's folder is there.
    ASSERT_TRUE (out.getChildFile ("quiet").createDirectory());
    const auto failed = analyseSplit (temp, { "--report", out.getChildFile ("{name}/r.png").getFullPathName(), temp.file ("quiet.wav").getFullPathName(),
                                              temp.file ("loud.wav").getFullPathName() });
    EXPECT_EQ (failed.exitCode, 1);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (out.getChildFile ("quiet/r.png")).isValid());
    EXPECT_TRUE (failed.err.contains ("korvane-analyse: could not write the report " + out.getChildFile ("loud/r.png").getFullPathName())) << failed.err;
    ASSERT_EQ (failed.outLines().size(), 2);
    EXPECT_FALSE (juce::JSON::parse (failed.outLines()[0]).hasProperty ("error"));
    const auto loud = juce::JSON::parse (failed.outLines()[1]);
    EXPECT_TRUE (loud["summary"].isObject());
    EXPECT_TRUE (loud["error"].toString().startsWith ("could not write the report")) << failed.outLines()[1];
}

// The format line names the codec as people write it, with the bit depth of lossless audio and the bit
// rate of lossy audio where the file states one (Ogg Opus states none).
TEST (KorvaneAnalyseReport, NamesTheFormatWithItsDepthOrRate)
{
    ostrel::test::TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (ostrel::test::writeWav24 (wav, ostrel::test::sweepSignal (48000, rate), rate));

    // The encoders' own choices (WavPack's depth, an average bit rate) vary with ffmpeg's version.
    const struct
    {
        const char* format;
        const char* expected; ///< a wildcard pattern
    } cases[] = {
        { "wav", "PCM 24-bit" },
        { "aiff", "PCM 24-bit" },
        { "flac", "FLAC 24-bit" },
        { "alac", "ALAC 24-bit" },
        { "wavpack", "WavPack *-bit" },
        { "mp3", "MP3 192 kb/s" },
        { "aac", "AAC 1?? kb/s" },
        { "vorbis", "Vorbis 1?? kb/s" },
        { "opus", "Opus" },
    };

    for (const auto& c : cases)
    {
        const auto& format = ostrel::test::mediaFormat (c.format);
        const auto file = temp.file (juce::String ("audio") + format.extension);

        if (! ostrel::test::makeMediaFile (format, wav, file))
            GTEST_SKIP() << "ffmpeg could not make " << c.format;

        const auto svg = temp.file ("audio.svg");
        const auto run = analyse ({ "--quiet", "--report", svg.getFullPathName(), file.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto xml = juce::parseXML (svg);
        ASSERT_NE (xml, nullptr);
        const auto text = svgTexts (*xml, Roles::format).joinIntoString ("|");
        EXPECT_TRUE (text.matchesWildcard (c.expected, false)) << c.format << ": " << text;
    }
}

TEST (KorvaneAnalyseReport, RefusesWhatItCannotDrawWithOneClearLine)
{
    ostrel::test::TempFolder temp;
    writeWav (temp.file ("a.wav"), 2, rate, { { (int) rate, 0.1f } });
    const auto wav = temp.file ("a.wav").getFullPathName();

    expectRefusals ({
        { { "--report", "r.png", wav, wav }, 2, "--report needs {name} in its name for several files" },
        { { "--report", "r.jpg", wav }, 2, "--report takes a file name ending in .png, .svg or .pdf" },
        { { "--report", "report", wav }, 2, "--report takes a file name ending in .png, .svg or .pdf" },
        { { "--report", "r.png", "--size", "199x900", wav }, 2, "--size takes WxH from 200x200 to 8000x8000 with --report" },
        { { "--report", "r.svg", "--size", "1600x8001", wav }, 2, "--size takes WxH from 200x200 to 8000x8000 with --report" },
        { { "--report", "r.png", "--png", "w.png", "--size", "3200x1800", wav }, 2, "--size takes WxH from 700x450 to 2800x1800 with --png" },
    });
}
