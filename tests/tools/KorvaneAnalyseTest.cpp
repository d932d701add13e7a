#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "TestSupport.h"
#include "dsp/ProgrammeMeter.h"
#include "support/JsonKeys.h"
#include "support/LogFrequencyAxis.h"
#include "support/MediaFormats.h"
#include "support/ScopedEnvironment.h"
#include "tools/AnalyseToolRun.h"
#include "ui/RenderProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ostrel::test::analyse_tool;

namespace
{
/** The window korvane-analyse paints for the file with --png; an invalid image when it failed. */
juce::Image paintWindow (const ostrel::test::TempFolder& temp, const juce::File& file)
{
    const auto png = temp.file ("window.png");
    const auto run = analyse ({ "--png", png.getFullPathName(), file.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    return juce::ImageFileFormat::loadFrom (png);
}

/** The meter's readouts as a report gives them: the live ones from "readouts", the programme's from "summary". */
ostrel::MeterReadouts readoutsOf (const juce::var& report)
{
    const auto& readouts = report["readouts"];
    const auto& summary = report["summary"];
    const auto value = [] (const juce::var& v) { return v.isVoid() ? ostrel::noReadingDb : (float) (double) v; };

    auto r = ostrel::ProgrammeMeter::noReadings();
    r.integratedLufs = value (summary["integratedLufs"]);
    r.truePeakDb = value (readouts["truePeakDb"]);
    r.momentaryLufs = value (readouts["momentaryLufs"]);
    r.shortTermLufs = value (readouts["shortTermLufs"]);
    r.dynamicRangeDb = value (readouts["dynamicRangeDb"]);
    r.correlation = value (readouts["correlation"]);
    r.loudnessRange = value (summary["loudnessRange"]);
    r.maxTruePeakDb = value (summary["maxTruePeakDb"]);
    r.maxMomentaryLufs = value (summary["maxMomentaryLufs"]);
    r.maxShortTermLufs = value (summary["maxShortTermLufs"]);
    return r;
}

/** Every heading and card of the window's rail is drawn as the reference rail draws it (up to
    anti-aliasing at another position in the window). */
void expectRailAsDrawn (const juce::Image& window, juce::Rectangle<int> railArea, ostrel::StatsRailComponent& reference)
{
    const auto referenceImage = ostrel::test::renderComponent (reference);
    std::vector<juce::Rectangle<int>> parts;

    for (const auto& heading : reference.getHeadingLayouts())
        parts.push_back (heading.area.toNearestInt());

    for (const auto* layouts : { &reference.getCardLayouts(), &reference.getVerdictLayouts() })
        for (const auto& card : *layouts)
            parts.push_back (card.card.toNearestInt().reduced (2));

    for (const auto& part : parts)
    {
        int differing = 0;

        for (int y = part.getY(); y < part.getBottom(); ++y)
            for (int x = part.getX(); x < part.getRight(); ++x)
                if (ostrel::test::colourDistance (window.getPixelAt (railArea.getX() + x, railArea.getY() + y), referenceImage.getPixelAt (x, y)) > 6)
                    ++differing;

        EXPECT_EQ (differing, 0) << part.toString();
    }
}

/** Runs the tool with its stdout and stderr on a pseudo-terminal, as from a shell; everything it wrote. */
juce::String analyseOnTerminal (const juce::StringArray& args)
{
    const ToolCommandLine command (args);
    int terminal = -1;
    const auto child = forkpty (&terminal, nullptr, nullptr, nullptr);

    if (child == 0)
    {
        execv (command.argv()[0], command.argv());
        _exit (127);
    }

    juce::MemoryOutputStream seen;
    char buffer[4096];

    if (child > 0)
    {
        // Reading ends with an error once the child has closed its side.
        for (ssize_t n; (n = read (terminal, buffer, sizeof (buffer))) > 0;)
            seen.write (buffer, (size_t) n);

        int status = 0;
        waitpid (child, &status, 0);
        close (terminal);
    }

    return seen.toString();
}

/** Cuts a WAV file after keepFrames frames of its data, and with claimedBytes sets its data chunk's size. */
void cutShort (const juce::File& file, juce::int64 keepFrames, int bytesPerFrame, std::optional<juce::uint32> claimedBytes = {})
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());
    const auto* end = data + bytes.getSize();
    const auto dataChunk = (size_t) (std::search (data, data + bytes.getSize(), "data", "data" + 4) - data);
    ASSERT_LT (dataChunk + 8, bytes.getSize());

    const auto keep = dataChunk + 8 + (size_t) (keepFrames * bytesPerFrame);
    ASSERT_LE (data + keep, end);

    if (claimedBytes.has_value())
        for (int i = 0; i < 4; ++i)
            data[dataChunk + 4 + (size_t) i] = (char) ((*claimedBytes >> (8 * i)) & 0xff);

    ASSERT_TRUE (file.replaceWithData (data, keep));
}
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
                         "correlation,sideToMidDb,lowBandPower,transientsPerBeat,clipping,loudnessRange,stepTruePeakDb");

    double previousTime = -1.0;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", {});
        ASSERT_EQ (fields.size(), 13) << lines[i];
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
    writeWav (temp.file ("header.wav"), 2, 48000.0, { { 96000, 0.5f } });
    cutShort (temp.file ("header.wav"), 0, 6); // the header alone, claiming 2 s
    const auto wav = temp.file ("empty.wav").getFullPathName();

    expectRefusals ({
        { { temp.file ("missing.wav").getFullPathName() }, 1, "file not found" },
        { { temp.file ("notes.wav").getFullPathName() }, 1, "not an audio or video file" },
        { { temp.file ("empty.wav").getFullPathName() }, 1, "no audio decodes" },
        { { temp.file ("header.wav").getFullPathName() }, 1, "no audio decodes" },
        { { "--jobs", "0", wav }, 2, "--jobs takes" },
        { { "--target", "radio", wav }, 2, "--target takes" },
        { { "--lufs", "-16", "--tolerance", "1", wav }, 2, "a custom target needs" },
        { { "--lufs", "loud", wav }, 2, "--lufs takes a number" },
        { { "--target", "streaming", "--lufs", "-16", "--tolerance", "1", "--max-true-peak", "-1", wav }, 2, "exclude each other" },
        { { "--series", "s.csv", wav, wav }, 2, "--series and --png take a single FILE" },
        { { "--block", "0", temp.file ("empty.wav").getFullPathName() }, 2, "--block takes" },
        { { "--png", "w.png", "--size", "699x450", temp.file ("empty.wav").getFullPathName() }, 2, "--size takes" },
        { { "--png", "w.png", "--size", "1400by900", temp.file ("empty.wav").getFullPathName() }, 2, "--size takes" },
        { { "--png", "w.png", "--size", "x900", temp.file ("empty.wav").getFullPathName() }, 2, "--size takes" },
        { { "--size", "1400x900", temp.file ("empty.wav").getFullPathName() }, 2, "--size needs --png" },
        { {}, 2, "usage:" },
    });
}

TEST (KorvaneAnalyse, LeavesTheProcessorsBreadcrumbsInTheDebugLog)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("sine.wav");
    writeWav (file, 2, 48000.0, { { 4800, 0.5f } });

    {
        const ostrel::test::ScopedEnvironment tmp ("TMPDIR", temp.get().getFullPathName().toRawUTF8());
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
    const auto expectedColumn = spectrum.getX() + spectrum.getWidth() * ostrel::test::logFrequencyPosition (1000.0, 48000.0);
    EXPECT_NEAR (peakColumn, expectedColumn, 3.0);

    // Stats rail: the window measured the file with the same engine in the same passes as the report,
    // so it shows the report's readouts and summary as a rail given them shows them.
    const auto expected = readoutsOf (run.report);
    EXPECT_EQ (ostrel::readings::truePeak.format (expected.truePeakDb), "-6.0");
    EXPECT_EQ (ostrel::readings::shortTerm.format (expected.shortTermLufs), "-6.0");
    EXPECT_EQ (ostrel::readings::maxTruePeak.format (expected.maxTruePeakDb), "-6.0");

    ostrel::StatsRailComponent reference;
    reference.setSize (layout.statsRail.getWidth(), layout.statsRail.getHeight());
    reference.setStats (expected);
    expectRailAsDrawn (image, layout.statsRail, reference);

    // The loudness of -6 LUFS tints its cards blue; the true peak of -6 dBTP does not tint its card.
    const auto cardPixel = [&] (int row) {
        const auto& card = reference.getCardLayouts()[(size_t) row];
        return image.getPixelAt (layout.statsRail.getX() + juce::roundToInt (card.strip.getRight() + 2.0f), layout.statsRail.getY() + juce::roundToInt (card.card.getCentreY()));
    };
    EXPECT_EQ (cardPixel (8).getARGB(), 0xff161b22);                                                                   // true peak
    EXPECT_EQ (cardPixel (7).getARGB(), juce::Colour (0xff161b22).overlaidWith (juce::Colour (0x4421a0ff)).getARGB()); // short-term

    // The overview graph has data: its legend is drawn where "awaiting data" would be otherwise.
    EXPECT_GT (ostrel::test::countPixelsNear (image, layout.overview.withHeight (40), juce::Colour (0xff89c2ff), 10), 20);
}

TEST (KorvaneAnalyse, TheWindowJudgesTheFileAsTheReportDoes)
{
    // A quiet tone with a short loud burst: too quiet for streaming, and the gain that reaches -14 LUFS
    // would lift the burst's peak far over -1 dBTP.
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("quiet.wav");
    const auto png = temp.file ("window.png");
    writeWav (file, 2, 48000.0, { { 4 * 48000, 0.05f }, { 2400, 0.5f }, { 2 * 48000, 0.05f } });

    const auto run = analyse ({ "--png", png.getFullPathName(), "--target", "streaming", file.getFullPathName() });
    ASSERT_EQ (run.exitCode, 3) << run.output; // the target was missed
    const auto& verdict = run.report["verdict"];
    ASSERT_EQ (verdict["failures"].size(), 1) << run.output;
    const auto& failure = verdict["failures"][0];
    ASSERT_EQ (failure["rule"].toString(), "integratedLufs");
    const auto gain = (double) failure["gainDb"];
    const auto peakReduction = (double) failure["peakReductionDb"];
    ASSERT_GT (gain, 5.0);
    ASSERT_GT (peakReduction, 1.0);

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    const auto layout = OstrelAudioProcessorEditor::computeLayout (image.getBounds());

    // The rail the window painted is the rail of the report's readings against the same target ...
    ostrel::StatsRailComponent reference;
    reference.setSize (layout.statsRail.getWidth(), layout.statsRail.getHeight());
    reference.setTarget (ostrel::DeliveryTarget::named ("streaming"));
    reference.setStats (readoutsOf (run.report));
    expectRailAsDrawn (image, layout.statsRail, reference);

    // ... whose verdict says what the report's does: too quiet by the gain, and the peak reduction.
    const auto lines = reference.buildVerdictCards();
    ASSERT_EQ (lines.size(), 3u);
    EXPECT_EQ (lines[0].label, "Too quiet");
    EXPECT_EQ (lines[0].value, juce::String (-gain, 1));
    EXPECT_EQ (lines[1].label, "gain " + juce::String (gain, 1) + " dB");
    EXPECT_EQ (lines[2].label, "peak reduction after the gain " + juce::String (peakReduction, 1) + " dB");
    EXPECT_EQ (reference.judge()->describe(), "fail: too quiet, " + lines[1].label + ", " + lines[2].label);

    // The verdict's cards are tinted: amber for the missed loudness, red for the peak reduction.
    const auto cardPixel = [&] (const ostrel::StatsRailComponent::CardLayout& card) {
        return image.getPixelAt (layout.statsRail.getX() + juce::roundToInt (card.strip.getRight() + 2.0f), layout.statsRail.getY() + juce::roundToInt (card.card.getCentreY()));
    };
    const auto plain = juce::Colour (0xff161b22);
    EXPECT_EQ (cardPixel (reference.getVerdictLayouts()[0]).getARGB(), plain.overlaidWith (juce::Colour (0x40ff9800)).getARGB());
    EXPECT_EQ (cardPixel (reference.getVerdictLayouts()[2]).getARGB(), plain.overlaidWith (juce::Colour (0x44e53935)).getARGB());
    EXPECT_EQ (cardPixel (reference.getCardLayouts()[0]).getARGB(), plain.overlaidWith (juce::Colour (0x40ff9800)).getARGB()); // integrated

    // The header names the target and the overview draws its line at -14 LUFS.
    EXPECT_GT (ostrel::test::countPixelsNear (image, layout.target, juce::Colours::white, 60), 20);
    ostrel::OverviewGraphComponent graph;
    graph.setBounds (layout.overview);
    const auto overview = graph.plotArea() + layout.overview.getPosition().toFloat();
    const auto lineY = juce::roundToInt (graph.getLoudnessScale().toY (-14.0, overview.getY(), overview.getBottom()));
    int lineColumns = 0;

    for (int x = juce::roundToInt (overview.getCentreX()); x < juce::roundToInt (overview.getRight()); ++x)
        for (int y = lineY - 1; y <= lineY + 1; ++y)
            if (const auto c = image.getPixelAt (x, y); c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150)
            {
                ++lineColumns;
                break;
            }

    EXPECT_GT (lineColumns, juce::roundToInt (overview.getWidth() / 2.0f) / 2);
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

        writeWav (file, buffer, rate);
    }

    const auto image = paintWindow (temp, file);
    ASSERT_TRUE (image.isValid());

    // Where the window puts the picture: the spectrogram's area below its controls.
    const auto area = OstrelAudioProcessorEditor::computeLayout (image.getBounds()).spectrogram;
    ScrollingTestSpectrogramComponent view;
    view.setSize (area.getWidth(), area.getHeight());
    const auto picture = view.getImageArea() + area.getPosition();

    const auto yOf = [&] (double hz) {
        const auto t = ostrel::test::logFrequencyPosition (hz, rate);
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

TEST (KorvaneAnalyse, PaintsTheWindowWithoutTouchingTheUsersFiles)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("sine.wav");
    writeWav (file, 2, 48000.0, { { 4800, 0.5f } });
    const auto home = temp.file ("home");
    const auto tmp = temp.file ("tmp");
    ASSERT_TRUE (home.createDirectory());
    ASSERT_TRUE (tmp.createDirectory());

    {
        const ostrel::test::ScopedEnvironment homeFolder ("HOME", home.getFullPathName().toRawUTF8());
        const ostrel::test::ScopedEnvironment tmpFolder ("TMPDIR", tmp.getFullPathName().toRawUTF8());
        ASSERT_EQ (analyse ({ "--png", temp.file ("w.png").getFullPathName(), file.getFullPathName() }).exitCode, 0);
    }

    // The window kept its preferences in a home of the tool's own, which is gone again; only the
    // debug log remains in the temporary folder.
    EXPECT_TRUE (home.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());
    EXPECT_EQ (tmp.findChildFiles (juce::File::findDirectories, false, "*").size(), 1);
    EXPECT_TRUE (tmp.getChildFile ("KorvaneLogs").isDirectory());
}

TEST (KorvaneAnalyse, PaintsTheTimeDomainViewsOfAToneOverNoise)
{
    // Left: a loud 220 Hz tone over faint noise; right: the same tone at a fifth of the level.
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("tone.wav");
    constexpr double rate = 48000.0;
    constexpr int length = 2 * 48000;
    {
        juce::AudioBuffer<float> buffer (2, length);
        juce::Random noise (7);

        for (int i = 0; i < length; ++i)
        {
            const auto tone = std::sin (juce::MathConstants<float>::twoPi * 220.0f * (float) i / (float) rate);
            buffer.setSample (0, i, 0.6f * tone + 0.05f * (noise.nextFloat() - 0.5f));
            buffer.setSample (1, i, 0.12f * tone + 0.05f * (noise.nextFloat() - 0.5f));
        }

        writeWav (file, buffer, rate);
    }

    const auto image = paintWindow (temp, file);
    ASSERT_TRUE (image.isValid());
    const auto layout = OstrelAudioProcessorEditor::computeLayout (image.getBounds());
    const auto background = juce::Colour (0xff0e141b);

    // Waveform: the newest bars reach about 0.6 of the half height, the left channel's peak (the
    // right one would stay below a quarter of it).
    const auto wave = layout.waveform;
    const auto halfHeight = wave.getHeight() / 2;
    const auto barX = wave.getRight() - 4;
    EXPECT_NE (image.getPixelAt (barX, wave.getCentreY() - halfHeight / 2), background);
    EXPECT_NE (image.getPixelAt (barX, wave.getCentreY() + halfHeight / 2), background);
    EXPECT_EQ (image.getPixelAt (barX, wave.getCentreY() - halfHeight * 8 / 10), background);

    // Oscilloscope: the mono mix swings to about +-0.36 of the half height.
    const auto scope = layout.oscilloscope;
    const auto traceNear = [&] (float level) {
        const auto y = scope.getCentreY() - juce::roundToInt (level * (float) scope.getHeight() / 2.0f);
        return ostrel::test::countPixelsNear (image, { scope.getX() + 2, y - 3, scope.getWidth() - 4, 7 }, juce::Colour (0xff4a9eff), 60);
    };
    EXPECT_GT (traceNear (0.36f), 5);
    EXPECT_GT (traceNear (-0.36f), 5);
    EXPECT_EQ (traceNear (0.6f), 0);

    // Goniometer: with the left channel louder, the dots lean from lower left to upper right.
    const auto gonio = layout.goniometer;
    const auto centre = gonio.getCentre();
    const auto dotsIn = [&] (int dx, int dy) {
        return ostrel::test::countPixelsNear (image, { centre.x + (dx > 0 ? 8 : -48), centre.y + (dy > 0 ? 8 : -48), 40, 40 }, juce::Colours::white, 60);
    };
    EXPECT_GT (dotsIn (1, -1), 20);
    EXPECT_GT (dotsIn (-1, 1), 20);
    EXPECT_EQ (dotsIn (-1, -1), 0);
    EXPECT_EQ (dotsIn (1, 1), 0);
}

// A quiet tone with a loud burst in its last second: the burst counts in the summary and shows in the
// series at its own time, every 100 ms step is there, and a second run writes the same series.
TEST (KorvaneAnalyse, TheLastSecondsCountAndEveryPassIsKeptAtItsTime)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("burst.wav");
    constexpr double rate = 48000.0;
    constexpr int burstStart = 456000;                                                                    // 9.5 s
    writeWav (file, 2, rate, { { burstStart, 0.0316228f }, { 14400, 0.891251f }, { 9600, 0.0316228f } }); // -30, -1 dBFS

    juce::String series[2];

    for (int run = 0; run < 2; ++run)
    {
        const auto csv = temp.file ("series" + juce::String (run) + ".csv");
        const auto result = analyse ({ "--series", csv.getFullPathName(), file.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        series[run] = csv.loadFileAsString();

        // A stereo sine of peak A reads 20 log10 A LUFS; the 0.3 s burst fills 3/4 of a 400 ms window.
        const auto& summary = result.report["summary"];
        EXPECT_NEAR ((double) summary["maxTruePeakDb"], -1.0, 0.1);
        EXPECT_NEAR ((double) summary["maxMomentaryLufs"], -1.0 + 10.0 * std::log10 (0.75), 0.3);
        EXPECT_FALSE ((bool) summary["clipping"]);
        EXPECT_EQ ((double) summary["integratedLufs"], (double) result.report["readouts"]["integratedLufs"]);
        EXPECT_EQ ((double) summary["loudnessRange"], (double) result.report["readouts"]["loudnessRange"]);
    }

    EXPECT_EQ (series[0], series[1]);

    juce::StringArray lines;
    lines.addLines (series[0]);
    lines.removeEmptyStrings();

    // One row per 100 ms step of the loudness windows; ten seconds end on a step.
    constexpr int step = 4800;
    ASSERT_EQ (lines.size(), 1 + 480000 / step);

    double burstSeenAt = -1.0;

    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", {});
        const auto seconds = fields[0].getDoubleValue();
        EXPECT_NEAR (seconds, i * step / rate, 1e-6);

        if (burstSeenAt < 0.0 && fields[4].getDoubleValue() > -10.0) // true peak
            burstSeenAt = seconds;
    }

    EXPECT_GE (burstSeenAt, burstStart / rate);
    EXPECT_LE (burstSeenAt, (burstStart + step) / rate);
}

TEST (KorvaneAnalyse, ReportsHowLongItClipped)
{
    ostrel::test::TempFolder temp;
    const auto clean = temp.file ("clean.wav"), clipped = temp.file ("clipped.wav");
    writeWav (clean, 2, 48000.0, { { 96000, 0.5f } });
    writeWav (clipped, 2, 48000.0, { { 48000, 0.1f }, { 4800, 1.0f }, { 43200, 0.1f } });

    const auto run = analyseSplit (temp, { "--quiet", clean.getFullPathName(), clipped.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lines = run.outLines();
    ASSERT_EQ (lines.size(), 2) << run.out;

    const auto cleanSummary = juce::JSON::parse (lines[0])["summary"];
    EXPECT_FALSE ((bool) cleanSummary["clipping"]);
    EXPECT_EQ ((double) cleanSummary["clippingSeconds"], 0.0);

    // The flag stays lit while the held true peak decays back below the clipping threshold.
    const auto clippedSummary = juce::JSON::parse (lines[1])["summary"];
    EXPECT_TRUE ((bool) clippedSummary["clipping"]);
    EXPECT_GE ((double) clippedSummary["clippingSeconds"], 0.1);
    EXPECT_LE ((double) clippedSummary["clippingSeconds"], 0.5);
}

namespace
{
/** A quiet file, one at the streaming target and one too loud with peaks over the ceiling. */
juce::Array<juce::File> writeDeliveryBatch (const ostrel::test::TempFolder& temp)
{
    juce::Array<juce::File> files { temp.file ("quiet.wav"), temp.file ("ontarget.wav"), temp.file ("loud.wav") };
    const float amplitudes[] = { 0.0316228f, 0.2f, 0.95f }; // -30, -14, -0.45 LUFS (and dBTP)

    for (int i = 0; i < files.size(); ++i)
        writeWav (files[i], 2, 44100.0, { { 44100 * 4, amplitudes[i] } });

    return files;
}

juce::StringArray joined (juce::StringArray first, const juce::StringArray& second)
{
    first.addArray (second);
    return first;
}

juce::StringArray pathsOf (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getFullPathName());
    return paths;
}
} // namespace

TEST (KorvaneAnalyse, JudgesABatchAgainstADeliveryTarget)
{
    ostrel::test::TempFolder temp;
    const auto files = writeDeliveryBatch (temp);
    auto args = juce::StringArray { "--quiet", "--jobs", "2", "--target", "streaming" };
    args.addArray (pathsOf (files));

    const auto run = analyseSplit (temp, args);
    EXPECT_EQ (run.exitCode, 3) << run.err;
    const auto lines = run.outLines();
    ASSERT_EQ (lines.size(), 3) << run.out;

    std::vector<juce::var> verdicts;
    for (int i = 0; i < 3; ++i)
    {
        const auto report = juce::JSON::parse (lines[i]);
        EXPECT_EQ (report["file"].toString(), files[i].getFullPathName());
        EXPECT_EQ (report["verdict"]["target"].toString(), "streaming");
        verdicts.push_back (report["verdict"]);
    }

    const auto expectFailure = [] (const juce::var& failure, const char* rule, double measured, double limit, double gain) {
        EXPECT_EQ (failure["rule"].toString(), rule);
        EXPECT_NEAR ((double) failure["measured"], measured, 0.1);
        EXPECT_EQ ((double) failure["limit"], limit);
        EXPECT_NEAR ((double) failure["gainDb"], gain, 0.1);
    };

    EXPECT_FALSE ((bool) verdicts[0]["pass"]);
    ASSERT_EQ (verdicts[0]["failures"].size(), 1);
    expectFailure (verdicts[0]["failures"][0], "integratedLufs", -30.0, -15.0, 16.0);

    EXPECT_TRUE ((bool) verdicts[1]["pass"]);
    EXPECT_EQ (verdicts[1]["failures"].size(), 0);

    EXPECT_FALSE ((bool) verdicts[2]["pass"]);
    ASSERT_EQ (verdicts[2]["failures"].size(), 2);
    expectFailure (verdicts[2]["failures"][0], "integratedLufs", -0.45, -13.0, -13.55);
    expectFailure (verdicts[2]["failures"][1], "maxTruePeakDb", -0.45, -1.0, -0.55);

    // The same as a table: one row per file, in order, with its verdict.
    args.add ("--table");
    const auto table = analyseSplit (temp, args);
    EXPECT_EQ (table.exitCode, 3);
    const auto rows = table.outLines();
    ASSERT_EQ (rows.size(), 4) << table.out;
    EXPECT_TRUE (rows[0].startsWith ("file ") && rows[0].endsWith ("verdict")) << rows[0];
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (rows[i + 1].startsWith (files[i].getFullPathName() + " ")) << rows[i + 1];

    EXPECT_TRUE (rows[1].contains ("-30.0") && rows[1].contains ("fail: too quiet, gain 16.0 dB")) << rows[1];
    EXPECT_TRUE (rows[2].contains ("-14.0") && rows[2].endsWith ("pass")) << rows[2];
    EXPECT_TRUE (rows[3].contains ("fail: too loud, gain -13.") && rows[3].contains ("; true peak 0.") && rows[3].endsWith (" dB over")) << rows[3];

    // Aligned: every verdict starts under the header's.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (rows[i].indexOf (i == 2 ? "pass" : "fail: "), rows[0].indexOf ("verdict")) << rows[i];

    // A custom target, met by the loud file alone.
    const auto custom = analyseSplit (temp, { "--quiet", "--lufs", "-1", "--tolerance", "1", "--max-true-peak", "0", files[2].getFullPathName() });
    EXPECT_EQ (custom.exitCode, 0) << custom.err;
    EXPECT_TRUE ((bool) juce::JSON::parse (custom.out)["verdict"]["pass"]) << custom.out;
    EXPECT_EQ (juce::JSON::parse (custom.out)["verdict"]["target"].toString(), "custom");
}

TEST (KorvaneAnalyse, ABadFileInABatchGetsAnErrorLineAndTheOthersGoOn)
{
    ostrel::test::TempFolder temp;
    const auto files = writeDeliveryBatch (temp);
    const auto missing = temp.file ("missing.wav");
    temp.file ("notes.wav").replaceWithText ("this is not audio");

    const auto run = analyseSplit (temp, { "--quiet", "--target", "streaming", files[0].getFullPathName(), missing.getFullPathName(),
                                           temp.file ("notes.wav").getFullPathName(), files[1].getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    const auto lines = run.outLines();
    ASSERT_EQ (lines.size(), 4) << run.out;

    EXPECT_NEAR ((double) juce::JSON::parse (lines[0])["summary"]["integratedLufs"], -30.0, 0.1);
    EXPECT_EQ (juce::JSON::parse (lines[1])["file"].toString(), missing.getFullPathName());
    EXPECT_TRUE (juce::JSON::parse (lines[1])["error"].toString().startsWith ("file not found")) << lines[1];
    EXPECT_TRUE (juce::JSON::parse (lines[2])["error"].toString().startsWith ("not an audio or video file")) << lines[2];
    EXPECT_TRUE ((bool) juce::JSON::parse (lines[3])["verdict"]["pass"]) << lines[3];
    EXPECT_TRUE (run.err.contains ("korvane-analyse: file not found: " + missing.getFullPathName())) << run.err;

    const auto table = analyseSplit (temp, { "--quiet", "--table", files[0].getFullPathName(), missing.getFullPathName() });
    EXPECT_EQ (table.exitCode, 1);
    ASSERT_EQ (table.outLines().size(), 3) << table.out;
    EXPECT_TRUE (table.outLines()[2].contains ("error: file not found")) << table.out;
}

// A line break or a tab in a file's name, or in its error, keeps the file on its own row of the table.
TEST (KorvaneAnalyse, TheTableKeepsEveryFileOnOneRowWhateverItsName)
{
    ostrel::test::TempFolder temp;
    const auto broken = temp.file ("two\nlines.wav"), tabbed = temp.file ("a\ttab.wav"), missing = temp.file ("gone\r\n.wav");

    for (const auto& file : { broken, tabbed })
        writeWav (file, 2, 48000.0, { { 48000, 0.2f } });

    const auto run = analyseSplit (temp, { "--quiet", "--table", broken.getFullPathName(), tabbed.getFullPathName(), missing.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1);
    const auto rows = run.outLines();
    ASSERT_EQ (rows.size(), 4) << run.out;
    EXPECT_TRUE (rows[1].contains ("/two\\nlines.wav ")) << rows[1];
    EXPECT_TRUE (rows[2].contains ("/a\\ttab.wav ")) << rows[2];
    EXPECT_TRUE (rows[3].contains ("/gone\\r\\n.wav ")) << rows[3];
    EXPECT_TRUE (rows[3].contains (" error: file not found: ")) << rows[3];
    EXPECT_TRUE (rows[3].endsWith ("/gone\\r\\n.wav")) << rows[3];
}

// Raw ADTS AAC declares no encoder delay: the report says it is not known, and why the start is silent.
TEST (KorvaneAnalyse, SaysWhenTheEncoderDelayIsNotKnown)
{
    ostrel::test::TempFolder temp;
    const auto wav = temp.file ("tone.wav"), aac = temp.file ("tone.aac");
    writeWav (wav, 2, 48000.0, { { 48000, 0.2f } });

    if (! ostrel::test::runFfmpeg ({ "-i", wav.getFullPathName(), "-c:a", "aac", aac.getFullPathName() }))
        GTEST_SKIP() << "ffmpeg cannot make raw AAC here";

    for (const auto& [file, known] : { std::pair (wav, true), std::pair (aac, false) })
    {
        SCOPED_TRACE (file.getFileName());
        const auto run = analyseSplit (temp, { "--quiet", file.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto report = juce::JSON::parse (run.out);
        EXPECT_EQ ((bool) report["encoderDelayKnown"], known);
        EXPECT_EQ ((int) report["suspectFrames"], 0);
        EXPECT_EQ (run.err.contains ("korvane-analyse: the file declares no encoder delay; its first frames of silence are measured: " + file.getFullPathName()), ! known)
            << run.err;

        // Appended: the keys before them keep their order.
        const auto keys = ostrel::test::keysOf (report);
        EXPECT_EQ (keys.indexOf ("encoderDelayKnown"), keys.indexOf ("skippedPackets") + 1) << keys.joinIntoString (",");
        EXPECT_EQ (keys.indexOf ("suspectFrames"), keys.indexOf ("encoderDelayKnown") + 1) << keys.joinIntoString (",");
    }
}

TEST (KorvaneAnalyse, ParallelAndSequentialRunsAgree)
{
    ostrel::test::TempFolder temp;
    auto args = juce::StringArray { "--quiet", "--target", "ebu-r128" };
    args.addArray (pathsOf (writeDeliveryBatch (temp)));

    const auto sequential = analyseSplit (temp, joined ({ "--jobs", "1" }, args));
    const auto parallel = analyseSplit (temp, joined ({ "--jobs", "3" }, args));
    EXPECT_EQ (sequential.exitCode, 3);
    EXPECT_EQ (parallel.exitCode, 3);
    ASSERT_EQ (sequential.outLines().size(), 3);
    EXPECT_EQ (parallel.out, sequential.out);
}

// Each format decodes to the readings of the WAV it was made from: the lossless ones exactly, the lossy
// ones within their own error on a steady tone (at 192 kbit/s the MP3 encoder's own output is 0.3 dB
// low, as ffmpeg's meter reads it too). ffmpeg makes the files.
TEST (KorvaneAnalyse, ReadsEveryCommonFormat)
{
    ostrel::test::TempFolder temp;
    const auto wav = temp.file ("tone.wav");
    writeWav (wav, 2, 44100.0, { { 44100 * 5, 0.2f } });

    const struct
    {
        const char* name;
        juce::StringArray codec;
        double tolerance;
    } formats[] = {
        { "tone.aiff", { "-c:a", "pcm_s24be" }, 0.0 },
        { "tone.flac", {}, 0.0 },
        { "tone.ogg", { "-c:a", "libvorbis", "-q:a", "6" }, 0.2 },
        { "tone.mp3", { "-c:a", "libmp3lame", "-b:a", "320k" }, 0.2 },
    };

    juce::StringArray paths { wav.getFullPathName() };

    for (const auto& f : formats)
    {
        juce::StringArray command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.getFullPathName() };
        command.addArray (f.codec);
        command.add (temp.file (f.name).getFullPathName());

        if (ostrel::test::runProcess (command) != 0)
            GTEST_SKIP() << "ffmpeg could not make " << f.name;

        paths.add (temp.file (f.name).getFullPathName());
    }

    const auto run = analyseSplit (temp, joined ({ "--quiet" }, paths));
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto lines = run.outLines();
    ASSERT_EQ (lines.size(), 5) << run.out;
    const auto reference = juce::JSON::parse (lines[0])["summary"];
    EXPECT_NEAR ((double) reference["integratedLufs"], -14.0, 0.1);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (formats[i].name);
        const auto report = juce::JSON::parse (lines[i + 1]);
        ASSERT_TRUE (report["summary"].isObject()) << lines[i + 1];
        EXPECT_EQ ((double) report["sampleRate"], 44100.0);

        for (const auto* key : { "integratedLufs", "maxMomentaryLufs", "maxShortTermLufs" })
            EXPECT_NEAR ((double) report["summary"][key], (double) reference[key], formats[i].tolerance) << key;

        if (formats[i].tolerance == 0.0)
        {
            EXPECT_EQ ((double) report["summary"]["maxTruePeakDb"], (double) reference["maxTruePeakDb"]);
            EXPECT_EQ ((juce::int64) report["frames"], (juce::int64) 44100 * 5);
        }
    }
}

// A recording cut short: the header claims more than the file holds, or a size its writer never filled
// in. The file is played to its real end, not padded with silence, and the report says so.
TEST (KorvaneAnalyse, ReadsCutShortFilesToTheirRealEnd)
{
    ostrel::test::TempFolder temp;
    constexpr int bytesPerFrame = 2 * 3; // stereo, 24-bit
    const auto cut = temp.file ("cut.wav"), unsized = temp.file ("unsized.wav");

    for (const auto& file : { cut, unsized })
        writeWav (file, 2, 48000.0, { { 48000 * 3, 0.2f } });

    cutShort (cut, 48000, bytesPerFrame);
    cutShort (unsized, 48000, bytesPerFrame, 0xfffffff0u);

    const struct
    {
        juce::File file;
        juce::int64 claimed;
    } cases[] = { { cut, 48000 * 3 }, { unsized, 0xfffffff0u / bytesPerFrame } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto run = analyseSplit (temp, { "--quiet", c.file.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto report = juce::JSON::parse (run.out);
        EXPECT_EQ ((juce::int64) report["frames"], 48000);
        EXPECT_TRUE ((bool) report["truncated"]);
        EXPECT_EQ ((juce::int64) report["claimedFrames"], c.claimed);
        EXPECT_EQ ((int) report["blocks"], (48000 + 511) / 512);

        // Had silence been added, the last readings would have fallen to the floor.
        EXPECT_NEAR ((double) report["readouts"]["momentaryLufs"], -14.0, 0.1);
        EXPECT_TRUE (run.err.contains ("korvane-analyse: truncated: the header claims " + juce::String (c.claimed) + " frames, the file holds 48000"))
            << run.err;
    }

    const auto whole = temp.file ("whole.wav");
    writeWav (whole, 2, 48000.0, { { 48000, 0.2f } });
    const auto run = analyseSplit (temp, { "--quiet", whole.getFullPathName() });
    EXPECT_FALSE ((bool) juce::JSON::parse (run.out)["truncated"]);
    EXPECT_EQ (run.err, "");
}

TEST (KorvaneAnalyse, ShowsProgressOnlyOnATerminalAndQuietSilencesTheEngines)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("long.wav");
    writeWav (file, 2, 48000.0, { { 48000 * 30, 0.2f } });

    const auto onTerminal = analyseOnTerminal ({ "--quiet", file.getFullPathName() });
    EXPECT_TRUE (onTerminal.contains ("long.wav  ") && onTerminal.contains ("x real time")) << onTerminal;
    EXPECT_TRUE (onTerminal.contains ("\x1b[J")) << "the progress lines are cleared"; // erased before the report
    EXPECT_TRUE (onTerminal.contains ("\"integratedLufs\"")) << onTerminal;

    const auto piped = analyseSplit (temp, { file.getFullPathName() });
    ASSERT_EQ (piped.exitCode, 0);
    EXPECT_FALSE (piped.err.contains ("real time")) << piped.err;
    EXPECT_FALSE (piped.out.contains ("real time"));

    // The engines' diagnostic lines go; the tool's own stay.
    const auto header = temp.file ("header.wav");
    writeWav (header, 2, 48000.0, { { 4800, 0.2f } });
    cutShort (header, 0, 6);
    const auto quiet = analyseSplit (temp, { "--quiet", file.getFullPathName(), header.getFullPathName() });
    EXPECT_EQ (quiet.exitCode, 1);
    EXPECT_EQ (quiet.err, "korvane-analyse: no audio decodes from this file: " + header.getFullPathName() + "\n");
}

TEST (KorvaneAnalyse, WritesTheEnginesDiagnosticsOnlyWhenAskedFor)
{
    ostrel::test::TempFolder temp;
    const auto file = temp.file ("sine.wav");
    writeWav (file, 2, 48000.0, { { 4800, 0.5f } });

    // A release build runs as with KORVANE_DIAGNOSTICS=0; the test build keeps them on by default.
    const struct
    {
        const char* environment;
        const char* flag;
        bool diagnostics;
    } cases[] = {
        { "0", nullptr, false },
        { "0", "--verbose", true },
        { "1", nullptr, true },
        { "1", "--quiet", false },
        { nullptr, nullptr, true },
    };

    for (const auto& c : cases)
    {
        const ostrel::test::ScopedEnvironment diagnostics ("KORVANE_DIAGNOSTICS", c.environment);
        juce::StringArray args { file.getFullPathName() };

        if (c.flag != nullptr)
            args.insert (0, c.flag);

        const auto run = analyseSplit (temp, args);
        const auto context = juce::String (c.environment != nullptr ? c.environment : "(unset)") + " " + (c.flag != nullptr ? c.flag : "");
        EXPECT_EQ (run.exitCode, 0) << context;
        EXPECT_TRUE (run.out.contains ("\"integratedLufs\"")) << context;

        if (c.diagnostics)
            EXPECT_TRUE (run.err.contains ("TruePeakDetector prepared")) << context << ": " << run.err;
        else
            EXPECT_EQ (run.err, "") << context;
    }

    EXPECT_EQ (analyseSplit (temp, { "--quiet", "--verbose", file.getFullPathName() }).exitCode, 2);
}
