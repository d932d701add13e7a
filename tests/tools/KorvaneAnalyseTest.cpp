#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "TestSupport.h"
#include "ui/RenderProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <vector>

namespace
{
/** A stretch of 1 kHz sine at a peak amplitude (0 for silence). */
struct Part
{
    int samples;
    float amplitude;
};

void writeWav (const juce::File& file, int numChannels, double rate, const std::vector<Part>& parts)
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

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) numChannels, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (buffer, 0, total);
}

struct Run
{
    int exitCode = 0;
    juce::String output;
    juce::var report;
};

Run analyse (const juce::StringArray& args)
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

/** Points the temporary folder, and so the debug log, of child processes somewhere else for a while. */
class ScopedTmpDir
{
public:
    explicit ScopedTmpDir (const juce::File& folder)
        : previous (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "")
    {
        setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTmpDir()
    {
        if (previous.empty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", previous.c_str(), 1);
    }

private:
    std::string previous;
};
} // namespace

TEST (KorvaneAnalyse, ReportsWhatTheProcessorPublished)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("sine.wav");
    writeWav (file, 2, 48000.0, { { 48000, 0.5f } });

    const auto run = analyse ({ "--block", "480", "--bpm", "100", file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto& r = run.report;
    EXPECT_EQ (r["file"].toString(), file.getFullPathName());
    EXPECT_EQ ((double) r["sampleRate"], 48000.0);
    EXPECT_EQ ((int) r["channels"], 2);
    EXPECT_EQ ((int) r["blocks"], 100);
    EXPECT_EQ ((int) r["snapshots"], 100);

    const auto& transport = r["transport"];
    EXPECT_EQ ((int) transport["version"], 100);
    EXPECT_TRUE ((bool) transport["hasHostInfo"]);
    EXPECT_EQ ((double) transport["bpm"], 100.0);
    EXPECT_TRUE ((bool) transport["isPlaying"]);
    EXPECT_EQ ((juce::int64) transport["timeInSamples"], 99 * 480);
    EXPECT_NEAR ((double) transport["timeSeconds"], 0.99, 1e-9);

    EXPECT_NEAR ((double) r["envelopePeaks"]["peakLeft"], 0.5, 1e-3);
    EXPECT_NEAR ((double) r["envelopePeaks"]["peakSide"], 0.0, 1e-6);
    EXPECT_GT ((double) r["waveColourPeaks"]["energy"], 0.0);

    // Identical channels of a sine at half scale: -6 LUFS and -6 dBTP.
    auto* readouts = r["readouts"].getDynamicObject();
    ASSERT_NE (readouts, nullptr);
    juce::StringArray keys;
    for (const auto& property : readouts->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "momentaryLufs,shortTermLufs,integratedLufs,truePeakDb,dynamicRangeDb,"
                                          "correlation,sideToMidDb,lowBandPower,transientsPerBeat,clipping,loudnessRange");

    const auto halfScaleDb = 20.0 * std::log10 (0.5);
    EXPECT_NEAR ((double) r["readouts"]["momentaryLufs"], halfScaleDb, 0.2);
    EXPECT_NEAR ((double) r["readouts"]["truePeakDb"], halfScaleDb, 0.2);
    EXPECT_FALSE ((bool) r["readouts"]["clipping"]);
    EXPECT_NEAR ((double) r["summary"]["maxTruePeakDb"], halfScaleDb, 0.2);
    EXPECT_NEAR ((double) r["summary"]["maxMomentaryLufs"], halfScaleDb, 0.2);
    EXPECT_GT ((int) r["analysisPasses"], 0);
}

// A tone followed by silence, as when the transport stops: the integrated loudness is the tone's, and the
// momentary and short-term readings have fallen to their floor.
TEST (KorvaneAnalyse, IntegratesTheWholeFileAndWritesTheSeries)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("long.wav");
    writeWav (file, 2, 48000.0, { { 48000 * 20, 0.1f }, { 48000 * 10, 0.0f } });

    const auto series = temp.file ("series.csv");
    const auto run = analyse ({ "--series", series.getFullPathName(), file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NEAR ((double) run.report["readouts"]["integratedLufs"], -20.0, 0.1);
    EXPECT_LT ((double) run.report["readouts"]["momentaryLufs"], -100.0);
    EXPECT_LT ((double) run.report["readouts"]["shortTermLufs"], -100.0);

    juce::StringArray lines;
    lines.addLines (series.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_GT (lines.size(), 10);
    EXPECT_EQ (lines[0], "timeSeconds,momentaryLufs,shortTermLufs,integratedLufs,truePeakDb,dynamicRangeDb,"
                         "correlation,sideToMidDb,lowBandPower,transientsPerBeat,clipping,loudnessRange");

    double previousTime = -1.0;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", {});
        ASSERT_EQ (fields.size(), 12) << lines[i];
        EXPECT_GE (fields[0].getDoubleValue(), previousTime);
        previousTime = fields[0].getDoubleValue();
    }

    EXPECT_GT (previousTime, 25.0);
}

// The loudness range of EBU Tech 3342's first case, shortened: 1 kHz at -20 dBFS, then at -30 dBFS.
TEST (KorvaneAnalyse, ReportsTheLoudnessRange)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("steps.wav");
    writeWav (file, 1, 44100.0, { { 44100 * 8, 0.1f }, { 44100 * 8, 0.0316228f } });

    const auto run = analyse ({ "--block", "1024", file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_NEAR ((double) run.report["readouts"]["loudnessRange"], 10.0, 0.1);
}

TEST (KorvaneAnalyse, MonoFilesPlayOnBothSidesAndShortLastBlocksCount)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("mono.wav");
    writeWav (file, 1, 44100.0, { { 1000, 0.25f } });

    const auto run = analyse ({ "--block", "300", file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ ((int) run.report["channels"], 1);
    EXPECT_EQ ((int) run.report["blocks"], 4);
    EXPECT_NEAR ((double) run.report["envelopePeaks"]["peakRight"], 0.25, 1e-3);
    EXPECT_NEAR ((double) run.report["envelopePeaks"]["peakSide"], 0.0, 1e-6);
}

TEST (KorvaneAnalyse, FailsWithOneClearLine)
{
    ostrel::test::TempFolder temp;
    temp.file ("notes.wav").replaceWithText ("this is not audio");
    writeWav (temp.file ("empty.wav"), 2, 48000.0, { { 0, 0.0f } });

    const struct
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    } cases[] = {
        { { temp.file ("missing.wav").getFullPathName() }, 1, "file not found" },
        { { temp.file ("notes.wav").getFullPathName() }, 1, "not a readable WAV, AIFF or FLAC file" },
        { { temp.file ("empty.wav").getFullPathName() }, 1, "the file holds no audio" },
        { { "--block", "0", temp.file ("empty.wav").getFullPathName() }, 2, "--block takes" },
        { { "--png", "w.png", "--size", "699x450", temp.file ("empty.wav").getFullPathName() }, 2, "--size takes" },
        { { "--png", "w.png", "--size", "1400by900", temp.file ("empty.wav").getFullPathName() }, 2, "--size takes" },
        { { "--png", "w.png", "--size", "x900", temp.file ("empty.wav").getFullPathName() }, 2, "--size takes" },
        { { "--size", "1400x900", temp.file ("empty.wav").getFullPathName() }, 2, "--size needs --png" },
        { {}, 2, "usage:" },
    };

    for (const auto& c : cases)
    {
        const auto run = analyse (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE (run.output.startsWith ("korvane-analyse: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output;
    }
}

TEST (KorvaneAnalyse, LeavesTheProcessorsBreadcrumbsInTheDebugLog)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("sine.wav");
    writeWav (file, 2, 48000.0, { { 4800, 0.5f } });

    {
        const ScopedTmpDir tmp (temp.get());
        ASSERT_EQ (analyse ({ "--block", "480", file.getFullPathName() }).exitCode, 0);
    }

    const auto logs = temp.file ("KorvaneLogs").findChildFiles (juce::File::findFiles, false, "Korvane_DebugLog_*.txt");
    ASSERT_EQ (logs.size(), 1);

    juce::StringArray lines;
    lines.addLines (logs[0].loadFileAsString());

    const char* expectedInOrder[] = {
        "[CRASH] site=P_CONSTRUCT_END detail=Processor ctor end",
        "[CRASH] site=P_PREPARE_START detail=prepareToPlay",
        "[Processor] prepareToPlay sr=48000.00 bs=480",
        "[CRASH] site=P_PROCESS_BLOCK_TOP detail=processBlock start",
        "[ProcessBlock] block=0 channels=2 samples=480 nonRealtime=1",
        "[CRASH] site=P_PROCESS_BEFORE_METRICS_ENQUEUE detail=About to enqueue to LevelMetricsEngine",
        "[ProcessBlock] block=8 channels=2 samples=480 nonRealtime=1",
        "[CRASH] site=P_RELEASE_START detail=releaseResources",
        "[Processor] releaseResources",
        "[CRASH] site=P_DTOR_START detail=Processor dtor begin",
    };

    int from = 0;
    for (const auto* expected : expectedInOrder)
    {
        const auto index = lines.indexOf (expected, false, from);
        EXPECT_GE (index, 0) << "missing or out of order: " << expected;
        from = juce::jmax (from, index);
    }

    // Logged before the log was started, so dropped; blocks 5-7 and 9 are throttled away.
    EXPECT_FALSE (lines.contains ("[CRASH] site=P_CONSTRUCT_START detail=Processor ctor begin"));
    EXPECT_FALSE (lines.contains ("[ProcessBlock] block=5 channels=2 samples=480 nonRealtime=1"));
    EXPECT_FALSE (lines.contains ("[ProcessBlock] block=9 channels=2 samples=480 nonRealtime=1"));
    EXPECT_FALSE (lines.contains ("[DebugLog] Writer thread exiting"));
}

TEST (KorvaneAnalyse, PaintsTheWindowAsItLooksWhenTheFileEnds)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("sine.wav");
    const auto png = temp.file ("window.png");
    writeWav (file, 2, 48000.0, { { 3 * 48000, 0.5f } });

    const auto run = analyse ({ "--png", png.getFullPathName(), file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.report.isObject()); // the report is still printed

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), 1400);
    ASSERT_EQ (image.getHeight(), 900);
    const auto layout = OstrelAudioProcessorEditor::computeLayout (image.getBounds());

    // Spectrum: the curve reaches highest in the column of 1 kHz on the log axis (20 Hz to 24 kHz).
    const auto spectrum = layout.spectrum.reduced (4);
    int peakColumn = -1, peakTop = spectrum.getBottom();

    for (int x = spectrum.getX(); x < spectrum.getRight(); ++x)
        for (int y = spectrum.getY(); y < peakTop; ++y)
            if (const auto c = image.getPixelAt (x, y); c.getGreen() > 180 && c.getBlue() > 180 && c.getRed() < 120)
            {
                peakColumn = x;
                peakTop = y;
                break;
            }

    ASSERT_GE (peakColumn, 0);
    const auto expectedColumn = spectrum.getX() + spectrum.getWidth() * std::log10 (1000.0 / 20.0) / std::log10 (24000.0 / 20.0);
    EXPECT_NEAR (peakColumn, expectedColumn, 3.0);

    // Stats rail: the sine's readings, drawn as a rail showing the report's readouts draws them (up to
    // anti-aliasing at another position in the window).
    const auto& readouts = run.report["readouts"];
    ostrel::MeterReadouts expected;
    expected.integratedLufs = (float) (double) readouts["integratedLufs"];
    expected.truePeakDb = (float) (double) readouts["truePeakDb"];
    expected.momentaryLufs = (float) (double) readouts["momentaryLufs"];
    expected.shortTermLufs = (float) (double) readouts["shortTermLufs"];
    EXPECT_EQ (ostrel::StatsRailComponent::formatValue ("True Peak", expected.truePeakDb), "-6.0");
    EXPECT_EQ (ostrel::StatsRailComponent::formatValue ("LUFS S", expected.shortTermLufs), "-6.0");

    ostrel::StatsRailComponent reference;
    reference.setSize (layout.statsRail.getWidth(), layout.statsRail.getHeight());
    reference.setStats (expected);
    const auto referenceImage = ostrel::test::renderComponent (reference);
    const auto rowHeight = (layout.statsRail.getHeight() - 20.0f) / 7.0f;

    for (int row = 0; row < 4; ++row) // "LUFS I", "True Peak", "LUFS M", "LUFS S"
    {
        SCOPED_TRACE (row);
        const auto card = juce::Rectangle<float> (10.0f, 10.0f + rowHeight * (float) row, (float) layout.statsRail.getWidth() - 20.0f, rowHeight)
                              .reduced (0.0f, 6.0f)
                              .toNearestInt();
        int differing = 0;

        for (int y = card.getY(); y < card.getBottom(); ++y)
            for (int x = card.getX(); x < card.getRight(); ++x)
                if (ostrel::test::colourDistance (image.getPixelAt (layout.statsRail.getX() + x, layout.statsRail.getY() + y), referenceImage.getPixelAt (x, y)) > 6)
                    ++differing;

        EXPECT_EQ (differing, 0);
    }

    // The loudness of -6 LUFS tints its cards blue; the true peak of -6 dBTP does not tint its card.
    const auto cardPixel = [&] (int row) { return image.getPixelAt (layout.statsRail.getX() + 18, layout.statsRail.getY() + juce::roundToInt (10.0f + rowHeight * ((float) row + 0.5f))); };
    EXPECT_EQ (cardPixel (1).getARGB(), 0xff161b22);
    EXPECT_EQ (cardPixel (3).getARGB(), juce::Colour (0xff161b22).overlaidWith (juce::Colour (0x4421a0ff)).getARGB());

    // The overview graph has data: its legend is drawn where "awaiting data" would be otherwise.
    EXPECT_GT (ostrel::test::countPixelsNear (image, layout.overview.withHeight (40), juce::Colour (0xff89c2ff), 10), 20);
}

TEST (KorvaneAnalyse, PaintsTheSpectrogramOfASweepAlongItsFrequencyAxis)
{
    // A logarithmic sweep from 100 Hz to 10 kHz over four seconds: a straight rising line on the log axis.
    constexpr double rate = 48000.0, seconds = 4.0, lowHz = 100.0, highHz = 10000.0;
    const auto sweepHz = [&] (double t) { return lowHz * std::pow (highHz / lowHz, t / seconds); };

    ostrel::test::TempFolder temp;
    const auto file = temp.file ("sweep.wav");
    {
        const auto numSamples = (int) (rate * seconds);
        juce::AudioBuffer<float> buffer (2, numSamples);
        double phase = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            phase += juce::MathConstants<double>::twoPi * sweepHz (i / rate) / rate;
            buffer.setSample (0, i, 0.5f * (float) std::sin (phase));
            buffer.setSample (1, i, 0.5f * (float) std::sin (phase));
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
    }

    const auto png = temp.file ("sweep.png");
    ASSERT_EQ (analyse ({ "--png", png.getFullPathName(), file.getFullPathName() }).exitCode, 0);
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());

    // Where the window puts the picture: the spectrogram's area below its controls.
    const auto area = OstrelAudioProcessorEditor::computeLayout (image.getBounds()).spectrogram;
    ScrollingTestSpectrogramComponent view;
    view.setSize (area.getWidth(), area.getHeight());
    const auto picture = view.getImageArea() + area.getPosition();

    const auto yOf = [&] (double hz) {
        const auto t = std::log10 (hz / 20.0) / std::log10 (rate / 2.0 / 20.0);
        return picture.getBottom() - 1 - t * (picture.getHeight() - 1);
    };

    // The newest column, at the right edge, ends with the file; each column to its left is one hop
    // (512 samples) older. A column shows the frame that ends there, centred 2048 samples earlier.
    for (const auto columnsBack : { 5, 100, 200, 300 })
    {
        SCOPED_TRACE (columnsBack);
        const auto x = picture.getRight() - 1 - columnsBack;
        const auto t = seconds - (2048.0 + 512.0 * columnsBack) / rate;

        auto brightestY = picture.getY();
        for (auto y = picture.getY(); y < picture.getBottom(); ++y)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > image.getPixelAt (x, brightestY).getPerceivedBrightness())
                brightestY = y;

        // On the line where time runs left to right and frequency bottom to top; dark where it would lie
        // were the rows upside down.
        EXPECT_NEAR (brightestY, yOf (sweepHz (t)), 6.0);
        EXPECT_GT (image.getPixelAt (x, brightestY).getPerceivedBrightness(), 0.6f);
        const auto mirroredY = juce::roundToInt (picture.getY() + picture.getBottom() - 1 - yOf (sweepHz (t)));
        if (std::abs (mirroredY - brightestY) > 20)
        {
            EXPECT_LT (image.getPixelAt (x, mirroredY).getPerceivedBrightness(), 0.1f);
        }
    }

    // Before the file started there is nothing: the oldest part of the picture is still black.
    EXPECT_EQ (image.getPixelAt (picture.getX() + 40, picture.getCentreY()).getARGB(), 0xff000000);
}

TEST (KorvaneAnalyse, PaintsTheWindowAtTheAskedSize)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("sine.wav");
    writeWav (file, 1, 44100.0, { { 44100, 0.25f } });

    const auto png = temp.file ("small.png");
    ASSERT_EQ (analyse ({ "--png", png.getFullPathName(), "--size", "700x450", file.getFullPathName() }).exitCode, 0);
    const auto image = juce::ImageFileFormat::loadFrom (png);
    EXPECT_EQ (image.getWidth(), 700);
    EXPECT_EQ (image.getHeight(), 450);

    const auto unwritable = analyse ({ "--png", temp.file ("missing/folder/w.png").getFullPathName(), file.getFullPathName() });
    EXPECT_EQ (unwritable.exitCode, 1);
    EXPECT_TRUE (unwritable.output.contains ("could not write")) << unwritable.output;
}
