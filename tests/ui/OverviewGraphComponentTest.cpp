#include <gtest/gtest.h>

#include "ui/OstrelLookAndFeel.h"
#include "ui/OverviewGraphComponent.h"
#include "ui/RenderProbe.h"

#include <algorithm>
#include <cmath>
#include <limits>

using ostrel::MeterReadouts;
using ostrel::OverviewGraphComponent;
using ostrel::UiSnapshot;
using ostrel::test::mouseEventAt;

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

enum Series
{
    momentary,
    shortTerm,
    truePeak,
    dynamicRange,
    crest
};

MeterReadouts readoutsWith (float shortTermLufs, float truePeakDb = -6.0f, float dynamicRangeDb = 10.0f)
{
    MeterReadouts r;
    r.momentaryLufs = shortTermLufs;
    r.shortTermLufs = shortTermLufs;
    r.truePeakDb = truePeakDb;
    r.dynamicRangeDb = dynamicRangeDb;
    return r;
}

/** Hands a graph the snapshots a processor publishes for consecutive blocks of audio. */
class Audio
{
public:
    Audio (OverviewGraphComponent& g, double rate = 48000.0, int samplesPerBlock = 2400)
        : graph (g)
        , sampleRate (rate)
        , blockSize (samplesPerBlock)
    {
    }

    /** One block (50 ms by default, so one history sample) with these readouts. */
    void play (const MeterReadouts& readouts, bool hasReadings = true)
    {
        UiSnapshot s;
        s.sampleRate = sampleRate;
        s.readouts = readouts;
        s.hasReadings = hasReadings;
        s.blockStartSample = s.writePosition = samplesPlayed;
        s.blockSize = blockSize;
        graph.pushSnapshot (s);
        samplesPlayed += (std::uint64_t) blockSize;
    }

    void play (float shortTermLufs, float truePeakDb = -6.0f, float dynamicRangeDb = 10.0f) { play (readoutsWith (shortTermLufs, truePeakDb, dynamicRangeDb)); }

    /** Blocks for a stretch of audio time. */
    void playSeconds (double seconds, const MeterReadouts& readouts)
    {
        for (const auto end = samplesPlayed + (std::uint64_t) std::llround (seconds * sampleRate); samplesPlayed < end;)
            play (readouts);
    }

    /** The processor was prepared again: its sample count restarts. */
    void restart (double newRate)
    {
        sampleRate = newRate;
        samplesPlayed = 0;
    }

private:
    OverviewGraphComponent& graph;
    double sampleRate;
    int blockSize;
    std::uint64_t samplesPlayed = 0;
};

int countSubPaths (const juce::Path& path)
{
    int count = 0;
    juce::Path::Iterator it (path);

    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++count;

    return count;
}
} // namespace

TEST (OverviewGraphComponent, MapsValuesIntoTheRangeAndPinsOutliersToTheEdges)
{
    struct Case
    {
        float value;
        float low, high;
        float expectedY; // plot of height 100 whose bottom is at 150
    };

    const Case cases[] = {
        { -4.5f, -12.0f, 3.0f, 100.0f },
        { 6.0f, -12.0f, 3.0f, 50.0f },    // +6 dBTP: the top
        { -30.0f, -12.0f, 3.0f, 150.0f }, // -30 dBTP: the bottom
        { -infinity, -60.0f, 0.0f, 150.0f },
        { infinity, -60.0f, 0.0f, 50.0f },
        { -60.0f, -60.0f, 0.0f, 150.0f },
        { 0.0f, -60.0f, 0.0f, 50.0f },
        { 12.0f, 0.0f, 24.0f, 100.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (OverviewGraphComponent::mapValue (c.value, { c.low, c.high }, 100.0f, 150.0f), c.expectedY) << c.value;

    const auto notANumberY = OverviewGraphComponent::mapValue (notANumber, { -60.0f, 0.0f }, 100.0f, 150.0f);
    EXPECT_TRUE (std::isnan (notANumberY));
}

TEST (OverviewGraphComponent, KeepsTheNewest900SamplesAndRestartsAfterClearing)
{
    OverviewGraphComponent graph;
    Audio audio (graph);

    for (int i = 0; i < 901; ++i)
        audio.play ((float) -i);

    const auto& history = graph.getHistory();
    ASSERT_EQ (history.size(), 900u);
    EXPECT_EQ (history.front().sequence, 1);
    EXPECT_EQ (history.front().readouts.shortTermLufs, -1.0f);
    EXPECT_EQ (history.back().sequence, 900);
    EXPECT_EQ (history.back().readouts.shortTermLufs, -900.0f);

    graph.clearHistory();
    EXPECT_TRUE (graph.getHistory().empty());

    audio.play (-20.0f);
    EXPECT_EQ (graph.getHistory().front().sequence, 0);
}

TEST (OverviewGraphComponent, Spans45SecondsOfAudioAtEveryBlockSizeAndRate)
{
    const auto loud = readoutsWith (-10.0f);
    const auto quiet = readoutsWith (-40.0f);

    for (const auto rate : { 44100.0, 96000.0 })
    {
        for (const auto blockSize : { 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (blockSize) + " samples at " + juce::String (rate));
            OverviewGraphComponent graph;
            Audio audio (graph, rate, blockSize);

            // 20 s loud, then 30 s quiet: 50 s, of which the graph holds the last 45.
            audio.playSeconds (20.0, loud);
            EXPECT_NEAR ((double) graph.getHistory().size(), 20.0 * 20, 1.0);
            audio.playSeconds (30.0, quiet);

            const auto& history = graph.getHistory();
            ASSERT_EQ (history.size(), 900u);

            // One sample per 50 ms: the step lies 30 s before the newest sample, two thirds of the
            // caption's 45 seconds back from the right edge (within one block of audio).
            const auto firstQuiet = std::find_if (history.begin(), history.end(), [] (const auto& s) { return s.readouts.shortTermLufs < -30.0f; });
            const auto secondsBeforeTheEnd = (double) std::distance (firstQuiet, history.end()) / 20.0;
            EXPECT_NEAR (secondsBeforeTheEnd, 30.0, 0.05 + blockSize / rate);
        }
    }
}

TEST (OverviewGraphComponent, OnlyAudioTimeAddsSamples)
{
    OverviewGraphComponent graph;
    Audio audio (graph, 48000.0, 512);

    // 2400 samples make 50 ms at 48 kHz: 512-sample blocks reach a boundary every 4.69 blocks.
    for (int block = 0; block < 75; ++block)
        audio.play (-20.0f);

    EXPECT_EQ (graph.getHistory().size(), 75u * 512u / 2400u);

    // A snapshot without a block of audio (the editor's transport-only ones) adds nothing, however many.
    UiSnapshot transportOnly;
    transportOnly.sampleRate = 48000.0;
    transportOnly.hasReadings = true;
    transportOnly.writePosition = 1'000'000;

    for (int i = 0; i < 100; ++i)
        graph.pushSnapshot (transportOnly);

    EXPECT_EQ (graph.getHistory().size(), 16u);

    // Audio without a reading moves the time on but adds no sample; the next reading takes the next boundary.
    for (int block = 0; block < 10; ++block)
        audio.play (readoutsWith (-70.0f), false);

    EXPECT_EQ (graph.getHistory().size(), 16u);

    // 85 blocks end at 43520 samples; the fifth block after them reaches 19 x 2400 = 45600.
    for (int block = 0; block < 5; ++block)
        audio.play (-21.0f);

    EXPECT_EQ (graph.getHistory().size(), 17u);

    // A block that spans several boundaries adds one sample for each, with its (the newest) readings.
    Audio longBlocks (graph, 48000.0, 4800 * 3);
    graph.clearHistory();
    longBlocks.play (-22.0f);
    EXPECT_EQ (graph.getHistory().size(), 6u);

    // The processor prepared again at another rate: the count restarts and the clock with it.
    longBlocks.restart (96000.0);
    longBlocks.play (-23.0f);
    EXPECT_EQ (graph.getHistory().size(), 6u + 3u);
    EXPECT_EQ (graph.getHistory().back().readouts.shortTermLufs, -23.0f);
}

TEST (OverviewGraphComponent, SplitsALineAtNaNAndFillsOnlyTheLastRun)
{
    std::deque<OverviewGraphComponent::Sample> samples;

    for (const auto value : { -20.0f, -22.0f, notANumber, -24.0f, -26.0f, -28.0f, -infinity })
    {
        OverviewGraphComponent::Sample s;
        s.readouts.shortTermLufs = value;
        samples.push_back (s);
    }

    const juce::Rectangle<float> plot (10.0f, 20.0f, 600.0f, 120.0f);
    const auto paths = OverviewGraphComponent::buildSeriesPaths (samples, shortTerm, plot);

    EXPECT_EQ (countSubPaths (paths.line), 2);

    // Each sample at its time, the newest at the right edge; the fill covers samples 3..6 down to the bottom.
    const auto lineBounds = paths.line.getBounds();
    EXPECT_FLOAT_EQ (lineBounds.getX(), OverviewGraphComponent::recentX (6, plot));
    EXPECT_FLOAT_EQ (lineBounds.getRight(), 610.0f);
    EXPECT_NEAR (lineBounds.getWidth(), 6.0f / 899.0f * 600.0f, 0.01f); // 300 ms of the 45 s span
    EXPECT_FLOAT_EQ (lineBounds.getBottom(), 140.0f);                   // -inf lands on the bottom edge

    const auto fillBounds = paths.fill.getBounds();
    EXPECT_EQ (countSubPaths (paths.fill), 2);
    EXPECT_FLOAT_EQ (fillBounds.getBottom(), 140.0f);

    EXPECT_TRUE (paths.fill.contains (OverviewGraphComponent::recentX (1, plot) - 0.5f, 139.0f));
    EXPECT_FALSE (paths.fill.contains (OverviewGraphComponent::recentX (5, plot) - 0.5f, 139.0f));
}

TEST (OverviewGraphComponent, LeavesAGapWhereAReadingWasNotMeasuredYet)
{
    // The loudness windows fill after the analysis has begun: until then it publishes -70 for them.
    std::deque<OverviewGraphComponent::Sample> samples (10);

    for (size_t i = 0; i < samples.size(); ++i)
    {
        samples[i].readouts = readoutsWith (i < 4 ? ostrel::noReadingDb : -20.0f, i < 2 ? ostrel::noReadingDb : -6.0f);
        samples[i].readouts.dynamicRangeDb = 12.0f;
    }

    const juce::Rectangle<float> plot (0.0f, 0.0f, 899.0f, 100.0f); // a pixel per 50 ms

    // The lines start where their readings do; the dynamic range was there from the first sample.
    EXPECT_FLOAT_EQ (OverviewGraphComponent::buildSeriesPaths (samples, shortTerm, plot).line.getBounds().getX(), 894.0f);
    EXPECT_FLOAT_EQ (OverviewGraphComponent::buildSeriesPaths (samples, truePeak, plot).line.getBounds().getX(), 892.0f);
    EXPECT_FLOAT_EQ (OverviewGraphComponent::buildSeriesPaths (samples, crest, plot).line.getBounds().getX(), 894.0f);
    EXPECT_FLOAT_EQ (OverviewGraphComponent::buildSeriesPaths (samples, dynamicRange, plot).line.getBounds().getX(), 890.0f);
}

TEST (OverviewGraphComponent, DrawsASingleSampleAsAPointAtTheRightEdgeAndNothingForAllNaN)
{
    std::deque<OverviewGraphComponent::Sample> samples (1);
    samples[0].readouts.truePeakDb = -6.0f;

    // -6 dBTP on the dB axis from -30 to +30: 0.4 of the way up.
    const juce::Rectangle<float> plot (10.0f, 20.0f, 600.0f, 120.0f);
    const auto single = OverviewGraphComponent::buildSeriesPaths (samples, truePeak, plot);
    EXPECT_EQ (single.line.getBounds(), juce::Rectangle<float> (610.0f, 92.0f, 0.0f, 0.0f));

    samples[0].readouts.truePeakDb = notANumber;
    EXPECT_TRUE (OverviewGraphComponent::buildSeriesPaths (samples, truePeak, plot).line.isEmpty());
}

TEST (OverviewGraphComponent, LegendClicksToggleOnlyTheSeriesUnderThePointer)
{
    OverviewGraphComponent graph;
    graph.setSize (700, 200);

    // Without data there is no legend, so clicks do nothing.
    graph.mouseUp (mouseEventAt (graph, { 20, 25 }));
    EXPECT_FALSE (graph.isSeriesVisible (momentary));

    Audio (graph).play (-20.0f);
    ostrel::test::renderComponent (graph);

    // Legend: from x 12, five items side by side left of the span switch, 24 high from y 16.
    const auto itemWidth = graph.getLegendHitArea (0).getWidth();
    EXPECT_GT (itemWidth, 90);

    for (int i = 0; i < OverviewGraphComponent::numSeries(); ++i)
        EXPECT_EQ (graph.getLegendHitArea (i), juce::Rectangle<int> (12 + itemWidth * i, 16, itemWidth, 24)) << i;

    const bool defaults[] = { false, true, true, true, false };

    for (int item = 0; item < OverviewGraphComponent::numSeries(); ++item)
    {
        SCOPED_TRACE (item);
        const auto centre = graph.getLegendHitArea (item).getCentre();
        graph.mouseUp (mouseEventAt (graph, centre));

        for (int series = 0; series < OverviewGraphComponent::numSeries(); ++series)
            EXPECT_EQ (graph.isSeriesVisible (series), series == item ? ! defaults[series] : defaults[series]) << series;

        graph.mouseUp (mouseEventAt (graph, centre));
        EXPECT_EQ (graph.isSeriesVisible (item), defaults[item]);
    }

    // The left edge of an item belongs to it; a release in the plot or the margin changes nothing.
    graph.mouseUp (mouseEventAt (graph, { 12 + itemWidth * 3, 20 }));
    EXPECT_FALSE (graph.isSeriesVisible (dynamicRange));
    graph.mouseUp (mouseEventAt (graph, { 12 + itemWidth * 3, 20 }));

    for (const auto& elsewhere : { juce::Point<int> (300, 120), juce::Point<int> (5, 25), juce::Point<int> (300, 10) })
        graph.mouseUp (mouseEventAt (graph, elsewhere));

    for (int series = 0; series < OverviewGraphComponent::numSeries(); ++series)
        EXPECT_EQ (graph.isSeriesVisible (series), defaults[series]);
}

TEST (OverviewGraphComponent, ShowsAPointingHandOverTheLegendOnly)
{
    OverviewGraphComponent graph;
    graph.setSize (700, 200);
    Audio (graph).play (-20.0f);
    ostrel::test::renderComponent (graph);

    graph.mouseMove (mouseEventAt (graph, graph.getLegendHitArea (crest).getCentre()));
    EXPECT_TRUE (graph.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    graph.mouseMove (mouseEventAt (graph, { 300, 120 }));
    EXPECT_TRUE (graph.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST (OverviewGraphComponent, PaintsEachVisibleSeriesAtItsOwnHeight)
{
    OverviewGraphComponent graph;
    graph.setSize (700, 200);

    // Short-term -35 LUFS: 25/60 up the loudness scale; true peak -24: a tenth up the dB axis (-30 to
    // +30); dynamic range +24: nine tenths.
    Audio audio (graph);

    for (int i = 0; i < 50; ++i)
        audio.play (-35.0f, -24.0f, 24.0f);

    const auto image = ostrel::test::renderComponent (graph);
    const auto plot = graph.plotArea();
    const auto yAt = [&] (float proportion) { return juce::roundToInt (plot.getBottom() - proportion * plot.getHeight()); };
    const auto probeX = juce::roundToInt (plot.getRight()) - 10; // within the last 2.5 s, clear of the grid

    // Blue-ish short-term, red true peak and green dynamic range: each line shows its dominant channel.
    enum Channel
    {
        red,
        green,
        blue
    };

    const auto dominant = [] (juce::Colour c) {
        if (c.getRed() > c.getGreen() && c.getRed() > c.getBlue())
            return red;

        return c.getGreen() > c.getBlue() ? green : blue;
    };

    const struct
    {
        float proportion;
        Channel channel;
    } probes[] = { { 25.0f / 60.0f, blue }, { 0.1f, red }, { 0.9f, green } };

    for (const auto& p : probes)
    {
        const auto pixel = image.getPixelAt (probeX, yAt (p.proportion));
        EXPECT_EQ (dominant (pixel), p.channel) << p.proportion << " " << pixel.toDisplayString (true);
    }

    // Above every line the panel background shows; at the bottom the fills are stacked.
    EXPECT_EQ (image.getPixelAt (probeX, yAt (0.97f)).getARGB(), 0xff0c1015);
    EXPECT_NE (image.getPixelAt (probeX, yAt (0.02f)).getARGB(), 0xff0c1015);

    // Before the history began (more than 2.5 s ago) nothing is drawn: the panel shows at every height.
    EXPECT_EQ (image.getPixelAt (juce::roundToInt (plot.getRight()) - 60, yAt (0.02f)).getARGB(), 0xff0c1015);

    // Hiding the dynamic-range series removes its line.
    graph.mouseUp (mouseEventAt (graph, graph.getLegendHitArea (dynamicRange).getCentre()));
    const auto hidden = ostrel::test::renderComponent (graph);
    EXPECT_EQ (hidden.getPixelAt (probeX, yAt (0.9f)).getARGB(), 0xff0c1015);
}

TEST (OverviewGraphComponent, WaitsForDataWithoutALegend)
{
    OverviewGraphComponent graph;
    graph.setSize (700, 200);
    auto image = ostrel::test::renderComponent (graph);

    const auto textArea = juce::Rectangle<int> (250, 90, 200, 20);
    EXPECT_GT (ostrel::test::countPixelsNear (image, textArea, juce::Colour (0xff0c1015), 0), 0);
    EXPECT_LT (ostrel::test::countPixelsNear (image, textArea, juce::Colour (0xff0c1015), 0), textArea.getWidth() * textArea.getHeight());
    EXPECT_TRUE (graph.getLegendHitArea (0).isEmpty());

    Audio (graph).play (-20.0f);
    graph.clearHistory();
    image = ostrel::test::renderComponent (graph);
    EXPECT_LT (ostrel::test::countPixelsNear (image, textArea, juce::Colour (0xff0c1015), 0), textArea.getWidth() * textArea.getHeight());
}

TEST (OverviewGraphComponent, ScalesItsStrokesLegendAndTextWithTheWindow)
{
    ostrel::OstrelLookAndFeel lookAndFeel;
    juce::Component window;
    window.setLookAndFeel (&lookAndFeel);
    OverviewGraphComponent graph;
    window.addAndMakeVisible (graph);

    // The dynamic-range stroke as ink in one column: a flat line half way up, the other series down
    // on the bottom edge, the panel above the line and the line's fill below it.
    const auto strokeWidthAt = [&] (float scale) {
        lookAndFeel.setUiScale ({ scale });
        graph.setBounds (0, 0, juce::roundToInt (1380 * scale), juce::roundToInt (140 * scale));
        graph.clearHistory();
        Audio audio (graph);
        for (int i = 0; i < 40; ++i)
            audio.play (-60.0f, -30.0f, 0.0f);

        const auto image = ostrel::test::renderComponent (graph);
        const auto x = juce::roundToInt (graph.plotArea().getRight() - 8.0f * scale); // clear of the dB axis's marks
        const auto plotTop = graph.plotArea().getY();
        const auto plotBottom = graph.plotArea().getBottom();
        const auto lineY = (plotTop + plotBottom) * 0.5f;

        const auto accent = juce::Colour (0xff7fd68a);
        const auto panel = juce::Colour (0xff0c1015);
        const auto fill = panel.overlaidWith (accent.withAlpha (0.15f));
        float ink = 0.0f;

        for (auto y = juce::roundToInt (plotTop); y < juce::roundToInt (lineY + (plotBottom - lineY) * 0.5f); ++y)
        {
            const auto base = (float) y + 0.5f < lineY ? panel : fill;
            const auto full = base.overlaidWith (accent.withAlpha (0.85f));
            ink += juce::jlimit (0.0f, 1.0f, (float) (image.getPixelAt (x, y).getGreen() - base.getGreen()) / (float) (full.getGreen() - base.getGreen()));
        }

        return ink;
    };

    const auto atDefault = strokeWidthAt (1.0f);
    EXPECT_NEAR (atDefault, 1.6f, 0.4f);
    EXPECT_NEAR (strokeWidthAt (2.0f), 2.0f * atDefault, 0.4f);
    EXPECT_NEAR (strokeWidthAt (0.5f), 0.5f * atDefault, 0.3f);

    // The legend: insets, height and items follow the scale.
    lookAndFeel.setUiScale ({ 2.0f });
    graph.setBounds (0, 0, 2760, 280);
    EXPECT_EQ (graph.getLegendHitArea (0).withWidth (0), juce::Rectangle<int> (24, 32, 0, 48));

    window.setLookAndFeel (nullptr);
}

TEST (OverviewGraphComponent, DrawsTheTargetsLoudnessAsADashedLineOverItsToleranceBand)
{
    OverviewGraphComponent graph;
    graph.setSize (700, 200);
    Audio audio (graph);

    // Quiet short-term loudness, true peak and dynamic range, so the traces stay clear of the target's rows.
    for (int i = 0; i < 50; ++i)
        audio.play (-50.0f, -11.5f, 1.0f);

    const auto background = juce::Colour (0xff0c1015);
    const auto plot = graph.plotArea();
    ASSERT_EQ (plot, juce::Rectangle<float> (46.0f, 46.0f, 608.0f, 124.0f)); // bounds less 12/16, the legend, the axes' labels and the time row
    EXPECT_EQ (graph.getLoudnessScale().rangeLufs(), juce::Range<double> (-60.0, 0.0));

    const auto rowAt = [&] (double lufs) { return OverviewGraphComponent::mapValue ((float) lufs, { -60.0f, 0.0f }, plot.getHeight(), plot.getBottom()); };

    // The columns, right of the target's name, where a light line crosses the three rows around y.
    const auto lineCoverage = [] (const juce::Image& image, float y) {
        int columns = 0;

        for (int x = 360; x < 640; ++x)
            for (int row = juce::roundToInt (y) - 1; row <= juce::roundToInt (y) + 1; ++row)
                if (image.getPixelAt (x, row).getRed() > 100)
                {
                    ++columns;
                    break;
                }

        return columns;
    };

    for (const auto* name : { "streaming", "ebu-r128", "atsc-a85" })
    {
        SCOPED_TRACE (name);
        const auto target = ostrel::DeliveryTarget::named (name);
        graph.setTarget (target);
        EXPECT_EQ (graph.getTarget()->name, name);
        const auto image = ostrel::test::renderComponent (graph);
        const auto lineY = rowAt (target->lufs);

        // Dashes: most of the row, but not all of it; nothing like it a few rows away.
        const auto coverage = lineCoverage (image, lineY);
        EXPECT_GT (coverage, 280 / 2) << lineY;
        EXPECT_LT (coverage, 280 * 9 / 10) << lineY;
        EXPECT_EQ (lineCoverage (image, lineY - 6.0f), 0);
        EXPECT_EQ (lineCoverage (image, lineY + 6.0f), 0);
    }

    // The streaming band (-15 to -13 LUFS, 4 px here) is drawn at least 6 px tall, faintly lighter than
    // the panel, which shows outside it.
    graph.setTarget (ostrel::DeliveryTarget::named ("streaming"));
    auto image = ostrel::test::renderComponent (graph);
    const auto lineY = rowAt (-14.0);
    const auto bandTop = juce::jmin (rowAt (-13.0), lineY - OverviewGraphComponent::minTargetBand / 2.0f);
    const auto bandRow = (int) std::ceil (bandTop);
    ASSERT_LT (bandRow + 1, lineY - 0.6f); // a whole row between the band's top and the line
    // (The renderer blends a channel a step darker than Colour::overlaidWith rounds.)
    EXPECT_LE (ostrel::test::colourDistance (image.getPixelAt (300, bandRow), background.overlaidWith (juce::Colour (0x12ffffff))), 3);
    EXPECT_LE (ostrel::test::colourDistance (image.getPixelAt (300, (int) std::floor (lineY + 2.5f)), background.overlaidWith (juce::Colour (0x12ffffff))), 3);
    EXPECT_EQ (image.getPixelAt (300, bandRow - 2).getARGB(), background.getARGB());

    // No target: no line.
    graph.setTarget (std::nullopt);
    image = ostrel::test::renderComponent (graph);
    EXPECT_EQ (lineCoverage (image, rowAt (-14.0)), 0);
}

// Twenty minutes of history, quiet but for a loud minute from 10:00: the whole view spans the twenty
// minutes with the loud minute at its place and height, labels its time, and the caption switches back.
TEST (OverviewGraphComponent, ShowsTheWholeMeasurementSinceItsRestart)
{
    constexpr int rows = 12000; // 20 minutes at 100 ms
    ostrel::ProgrammeHistory history;

    for (int i = 1; i <= rows; ++i)
    {
        const auto loud = i > 6000 && i <= 6600;
        const auto level = loud ? -10.0f : -40.0f;
        history.append ({ (float) i / 10.0f, level, level, -30.0f, level + 3.0f });
    }

    OverviewGraphComponent graph;
    graph.setSize (1380, 140);
    EXPECT_TRUE (graph.getSpanSwitchArea().isEmpty()); // nothing to switch to yet
    graph.setProgrammeHistory (&history);
    ASSERT_FALSE (graph.getSpanSwitchArea().isEmpty());

    graph.mouseUp (mouseEventAt (graph, graph.getSpanSwitchArea().getCentre()));
    ASSERT_TRUE (graph.showsWholeMeasurement());

    const auto plot = graph.plotArea();
    const juce::Range<float> scale (-60.0f, 0.0f); // the plain LUFS scale
    const auto image = ostrel::test::renderComponent (graph);
    const auto shortTermColour = juce::Colour (ostrel::readings::shortTerm.colour);
    const auto yOf = [&] (float lufs) { return juce::roundToInt (OverviewGraphComponent::mapValue (lufs, scale, plot.getHeight(), plot.getBottom())); };
    const auto inkNear = [&] (double seconds, float lufs) {
        const auto x = juce::roundToInt (OverviewGraphComponent::timeToX (seconds, rows / 10.0, plot));
        return ostrel::test::countPixelsNear (image, { x - 2, yOf (lufs) - 2, 5, 5 }, shortTermColour, 100) > 0; // a thin line blends in
    };

    EXPECT_TRUE (inkNear (630.0, -10.0f));  // the loud minute at 10:30
    EXPECT_FALSE (inkNear (300.0, -10.0f)); // not at 5:00
    EXPECT_TRUE (inkNear (300.0, -40.0f));
    EXPECT_TRUE (inkNear (1190.0, -40.0f)); // and the last seconds, at the right edge

    // Back to the last 45 seconds.
    graph.mouseUp (mouseEventAt (graph, graph.getSpanSwitchArea().getCentre()));
    EXPECT_FALSE (graph.showsWholeMeasurement());
}

TEST (OverviewGraphComponent, LabelsTimeInStepsThatFit)
{
    const struct
    {
        double totalSeconds, step;
    } cases[] = { { 45.0, 10.0 }, { 100.0, 30.0 }, { 1200.0, 300.0 }, { 3 * 3600.0, 1800.0 }, { 10 * 3600.0, 7200.0 } };

    for (const auto& c : cases)
        EXPECT_EQ (OverviewGraphComponent::timeLabelStep (c.totalSeconds, 7), c.step) << c.totalSeconds;
}
