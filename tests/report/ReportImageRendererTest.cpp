#include <gtest/gtest.h>

#include "report/ReportImageRenderer.h"
#include "ui/RenderProbe.h"

using ostrel::ReportDrawing;
using ostrel::ReportImageRenderer;
using ostrel::test::countPixelsNear;

namespace
{
const juce::Colour background (0xff000000);
const juce::Colour ink (0xffffffff);

ReportDrawing canvas()
{
    ReportDrawing d;
    d.width = 400;
    d.height = 200;
    d.background = background;
    return d;
}

/** The left and right ends of what was drawn in a band of rows. */
juce::Range<int> inkedColumns (const juce::Image& image, juce::Range<int> rows)
{
    int first = image.getWidth(), last = -1;

    for (int y = rows.getStart(); y < rows.getEnd(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                first = juce::jmin (first, x);
                last = juce::jmax (last, x);
            }
        }
    }

    return { first, last + 1 };
}
} // namespace

TEST (ReportImageRenderer, FillsStrokesAndDashesWhereTheShapesSay)
{
    auto d = canvas();
    d.shapes.push_back (ReportDrawing::Rect { { 20.0f, 20.0f, 40.0f, 30.0f }, juce::Colour (0xff7fd68a), 0.0f, {}, {} });
    d.shapes.push_back (ReportDrawing::Polyline { { { 100.0f, 100.5f }, { 300.0f, 100.5f } }, { ink, 3.0f, { 10.0f, 10.0f } }, {} });
    d.shapes.push_back (ReportDrawing::Polygon { { { 100.0f, 150.0f }, { 140.0f, 150.0f }, { 120.0f, 190.0f } }, juce::Colour (0xffe57373), {} });

    const auto image = ReportImageRenderer::render (d);
    ASSERT_EQ (image.getWidth(), 400);
    ASSERT_EQ (image.getHeight(), 200);

    EXPECT_EQ (image.getPixelAt (40, 35), juce::Colour (0xff7fd68a));
    EXPECT_EQ (image.getPixelAt (10, 35), background);
    EXPECT_EQ (image.getPixelAt (40, 60), background);

    // Ten drawn, ten skipped: the middle of each dash is lit, the middle of each gap is not.
    for (int dash = 0; dash < 10; ++dash)
    {
        EXPECT_EQ (image.getPixelAt (105 + dash * 20, 100), ink) << dash;
        EXPECT_EQ (image.getPixelAt (115 + dash * 20, 100), background) << dash;
    }

    EXPECT_EQ (image.getPixelAt (120, 160), juce::Colour (0xffe57373));
    EXPECT_EQ (image.getPixelAt (105, 185), background);
}

TEST (ReportImageRenderer, StrokesALongLineWithoutABreak)
{
    // Many more points than the renderer strokes in one piece: a zigzag between two rows, two pixels
    // per segment, which crosses the row between them in every column.
    auto d = canvas();
    std::vector<juce::Point<float>> points;

    for (int i = 0; i <= 190; ++i)
        points.push_back ({ 10.0f + (float) i * 2.0f, i % 2 == 0 ? 100.0f : 104.0f });

    d.shapes.push_back (ReportDrawing::Polyline { points, { ink, 2.0f, {} }, {} });
    const auto image = ReportImageRenderer::render (d);

    for (int x = 11; x < 389; ++x)
        EXPECT_GT (image.getPixelAt (x, 102).getBrightness(), 0.3f) << x;

    EXPECT_EQ (image.getPixelAt (5, 102), background);
    EXPECT_EQ (image.getPixelAt (395, 102), background);
}

TEST (ReportImageRenderer, AnchorsTextAtItsStartMiddleOrEnd)
{
    struct Case
    {
        ReportDrawing::Anchor anchor;
        float x;
    };

    for (const auto& c : { Case { ReportDrawing::Anchor::start, 100.0f }, Case { ReportDrawing::Anchor::middle, 200.0f }, Case { ReportDrawing::Anchor::end, 300.0f } })
    {
        auto d = canvas();
        const auto size = 20.0f;
        d.shapes.push_back (ReportDrawing::Text { "-14.2 LUFS", { c.x, 100.0f }, size, true, c.anchor, ink, {} });
        const auto image = ReportImageRenderer::render (d);
        const auto width = ReportDrawing::textWidth ("-14.2 LUFS", size, true);
        const auto start = c.anchor == ReportDrawing::Anchor::start ? c.x : c.anchor == ReportDrawing::Anchor::middle ? c.x - width * 0.5f
                                                                                                                      : c.x - width;

        // The glyphs stand on the baseline, as tall as the digits and within the measured width.
        const auto columns = inkedColumns (image, { 80, 101 });
        EXPECT_NEAR (columns.getStart(), start, 3.0f) << (int) c.anchor;
        EXPECT_NEAR (columns.getEnd(), start + width, 3.0f) << (int) c.anchor;
        EXPECT_GT (countPixelsNear (image, { 0, 84, 400, 16 }, ink, 40), 50);
        EXPECT_EQ (countPixelsNear (image, { 0, 0, 400, 78 }, ink, 200), 0);
        EXPECT_EQ (countPixelsNear (image, { 0, 103, 400, 97 }, ink, 200), 0);
    }
}
