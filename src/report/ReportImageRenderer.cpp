#include "report/ReportImageRenderer.h"

namespace ostrel
{

namespace
{
constexpr size_t pointsPerPiece = 64;

juce::Path pathThrough (const std::vector<juce::Point<float>>& points, bool closed)
{
    juce::Path path;

    if (points.empty())
        return path;

    path.startNewSubPath (points.front());

    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (points[i]);

    if (closed)
        path.closeSubPath();

    return path;
}

// Round joins, as the SVG asks for: a line reduced to pixel columns turns sharply, and mitred
// corners would spike past its values.
void strokePath (juce::Graphics& g, const juce::Path& path, const ReportDrawing::Stroke& stroke)
{
    const juce::PathStrokeType type (stroke.width, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (stroke.colour);

    if (stroke.dashes.empty())
    {
        g.strokePath (path, type);
        return;
    }

    juce::Path dashed;
    type.createDashedStroke (dashed, path, stroke.dashes.data(), (int) stroke.dashes.size());
    g.fillPath (dashed);
}

struct ShapePainter
{
    juce::Graphics& g;

    void operator() (const ReportDrawing::Polyline& line) const
    {
        const auto& points = line.points;

        if (points.size() < 2)
            return;

        // The framework's scanline filler slows down sharply as more edges cross each row, so a long
        // solid line is stroked in pieces that share their end points. A dash pattern must run on
        // unbroken, so dashed lines (which have few points) go whole.
        const auto piece = line.stroke.dashes.empty() ? pointsPerPiece : points.size();

        for (size_t start = 0; start + 1 < points.size(); start += piece)
        {
            const auto end = std::min (points.size(), start + piece + 1);
            strokePath (g, pathThrough ({ points.begin() + (std::ptrdiff_t) start, points.begin() + (std::ptrdiff_t) end }, false), line.stroke);
        }
    }

    void operator() (const ReportDrawing::Rect& rect) const
    {
        juce::Path outline;
        outline.addRoundedRectangle (rect.area, rect.cornerRadius);
        g.setColour (rect.fill);
        g.fillPath (outline);

        if (rect.outline.has_value())
            strokePath (g, outline, *rect.outline);
    }

    void operator() (const ReportDrawing::Polygon& polygon) const
    {
        g.setColour (polygon.fill);
        g.fillPath (pathThrough (polygon.points, true));
    }

    void operator() (const ReportDrawing::Text& text) const
    {
        const auto font = ReportDrawing::font (text.size, text.bold);
        const auto width = font.getStringWidthFloat (text.text);
        const auto shift = text.anchor == ReportDrawing::Anchor::start ? 0.0f : text.anchor == ReportDrawing::Anchor::middle ? width * 0.5f
                                                                                                                             : width;

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text.text, text.anchorPoint.x - shift, text.anchorPoint.y);
        g.setColour (text.colour);
        glyphs.draw (g);
    }
};
} // namespace

juce::Image ReportImageRenderer::render (const ReportDrawing& drawing)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, drawing.width), juce::jmax (1, drawing.height), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (drawing.background);

    const ShapePainter painter { g };

    for (const auto& shape : drawing.shapes)
        std::visit (painter, shape);

    return image;
}

} // namespace ostrel
