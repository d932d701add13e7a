#include <gtest/gtest.h>

#include "ui/OverviewGraphComponent.h"
#include "ui/RenderProbe.h"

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

UiSnapshot snapshotWith (float shortTermLufs, float truePeakDb = -6.0f, float dynamicRangeDb = 10.0f)
{
    UiSnapshot s;
    s.readouts.momentaryLufs = shortTermLufs;
    s.readouts.shortTermLufs = shortTermLufs;
    s.readouts.truePeakDb = truePeakDb;
    s.readouts.dynamicRangeDb = dynamicRangeDb;
    return s;
}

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

    for (int i = 0; i < 901; ++i)
        graph.pushSnapshot (snapshotWith ((float) -i));

    const auto& history = graph.getHistory();
    ASSERT_EQ (history.size(), 900u);
    EXPECT_EQ (history.front().sequence, 1);
    EXPECT_EQ (history.front().readouts.shortTermLufs, -1.0f);
    EXPECT_EQ (history.back().sequence, 900);
    EXPECT_EQ (history.back().readouts.shortTermLufs, -900.0f);

    graph.clearHistory();
    EXPECT_TRUE (graph.getHistory().empty());

    graph.pushSnapshot (snapshotWith (-20.0f));
    EXPECT_EQ (graph.getHistory().front().sequence, 0);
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

    // Samples are stretched over the full width; the fill covers samples 3..6 down to the bottom.
    const auto lineBounds = paths.line.getBounds();
    EXPECT_FLOAT_EQ (lineBounds.getX(), 10.0f);
    EXPECT_FLOAT_EQ (lineBounds.getRight(), 610.0f);
    EXPECT_FLOAT_EQ (lineBounds.getBottom(), 140.0f); // -inf lands on the bottom edge

    const auto fillBounds = paths.fill.getBounds();
    EXPECT_EQ (countSubPaths (paths.fill), 2);
    EXPECT_FLOAT_EQ (fillBounds.getBottom(), 140.0f);

    EXPECT_TRUE (paths.fill.contains (10.0f + 600.0f * 4.5f / 6.0f, 139.0f));
    EXPECT_FALSE (paths.fill.contains (10.0f + 600.0f * 0.5f / 6.0f, 139.0f));
}

TEST (OverviewGraphComponent, DrawsASingleSampleAsAPointAtTheLeftEdgeAndNothingForAllNaN)
{
    std::deque<OverviewGraphComponent::Sample> samples (1);
    samples[0].readouts.truePeakDb = -4.5f;

    const juce::Rectangle<float> plot (10.0f, 20.0f, 600.0f, 120.0f);
    const auto single = OverviewGraphComponent::buildSeriesPaths (samples, truePeak, plot);
    EXPECT_EQ (single.line.getBounds(), juce::Rectangle<float> (10.0f, 80.0f, 0.0f, 0.0f));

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

    graph.pushSnapshot (snapshotWith (-20.0f));
    ostrel::test::renderComponent (graph);

    // Legend: 676 wide from x 12, five items of round(676 / 5) = 135, 24 high from y 16.
    for (int i = 0; i < OverviewGraphComponent::numSeries; ++i)
        EXPECT_EQ (graph.getLegendHitArea (i), juce::Rectangle<int> (12 + 135 * i, 16, 135, 24)) << i;

    const bool defaults[] = { false, true, true, true, false };

    for (int item = 0; item < OverviewGraphComponent::numSeries; ++item)
    {
        SCOPED_TRACE (item);
        const auto centre = graph.getLegendHitArea (item).getCentre();
        graph.mouseUp (mouseEventAt (graph, centre));

        for (int series = 0; series < OverviewGraphComponent::numSeries; ++series)
            EXPECT_EQ (graph.isSeriesVisible (series), series == item ? ! defaults[series] : defaults[series]) << series;

        graph.mouseUp (mouseEventAt (graph, centre));
        EXPECT_EQ (graph.isSeriesVisible (item), defaults[item]);
    }

    // The left edge of an item belongs to it; a release in the plot or the margin changes nothing.
    graph.mouseUp (mouseEventAt (graph, { 12 + 135 * 3, 20 }));
    EXPECT_FALSE (graph.isSeriesVisible (dynamicRange));
    graph.mouseUp (mouseEventAt (graph, { 12 + 135 * 3, 20 }));

    for (const auto& elsewhere : { juce::Point<int> (300, 120), juce::Point<int> (5, 25), juce::Point<int> (300, 10) })
        graph.mouseUp (mouseEventAt (graph, elsewhere));

    for (int series = 0; series < OverviewGraphComponent::numSeries; ++series)
        EXPECT_EQ (graph.isSeriesVisible (series), defaults[series]);
}

TEST (OverviewGraphComponent, ShowsAPointingHandOverTheLegendOnly)
{
    OverviewGraphComponent graph;
    graph.setSize (700, 200);
    graph.pushSnapshot (snapshotWith (-20.0f));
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

    // Short-term -30 LUFS: half way up its range; true peak -10.5: a tenth; dynamic range 27: nine tenths.
    for (int i = 0; i < 50; ++i)
        graph.pushSnapshot (snapshotWith (-30.0f, -10.5f, 27.0f));

    const auto image = ostrel::test::renderComponent (graph);

    // Plot: x 12..688, y 46..184 (bounds less 12/16, less the 24 legend and 6 gap).
    const auto yAt = [] (float proportion) { return juce::roundToInt (184.0f - proportion * 138.0f); };
    const auto probeX = 250; // clear of the grid lines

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
    } probes[] = { { 0.5f, blue }, { 0.1f, red }, { 0.9f, green } };

    for (const auto& p : probes)
    {
        const auto pixel = image.getPixelAt (probeX, yAt (p.proportion));
        EXPECT_EQ (dominant (pixel), p.channel) << p.proportion << " " << pixel.toDisplayString (true);
    }

    // Above every line the panel background shows; at the bottom the fills are stacked.
    EXPECT_EQ (image.getPixelAt (probeX, yAt (0.97f)).getARGB(), 0xff0c1015);
    EXPECT_NE (image.getPixelAt (probeX, yAt (0.02f)).getARGB(), 0xff0c1015);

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

    graph.pushSnapshot (snapshotWith (-20.0f));
    graph.clearHistory();
    image = ostrel::test::renderComponent (graph);
    EXPECT_LT (ostrel::test::countPixelsNear (image, textArea, juce::Colour (0xff0c1015), 0), textArea.getWidth() * textArea.getHeight());
}
