#include "ReportPdfWriter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

namespace
{
// A4's longer side in PostScript points.
constexpr double pageLongSide = 841.89;

void setColour (cairo_t* cr, juce::Colour colour)
{
    cairo_set_source_rgba (cr, colour.getFloatRed(), colour.getFloatGreen(), colour.getFloatBlue(), colour.getFloatAlpha());
}

void stroke (cairo_t* cr, const ostrel::ReportDrawing::Stroke& s)
{
    std::vector<double> dashes (s.dashes.begin(), s.dashes.end());
    cairo_set_dash (cr, dashes.data(), (int) dashes.size(), 0.0);
    cairo_set_line_width (cr, s.width);
    setColour (cr, s.colour);
    cairo_stroke (cr);
}

void roundedRectangle (cairo_t* cr, juce::Rectangle<float> area, double radius)
{
    radius = juce::jmin (radius, (double) area.getWidth() * 0.5, (double) area.getHeight() * 0.5);

    if (radius <= 0.0)
    {
        cairo_rectangle (cr, area.getX(), area.getY(), area.getWidth(), area.getHeight());
        return;
    }

    const auto pi = juce::MathConstants<double>::pi;
    cairo_new_sub_path (cr);
    cairo_arc (cr, area.getRight() - radius, area.getY() + radius, radius, -pi / 2.0, 0.0);
    cairo_arc (cr, area.getRight() - radius, area.getBottom() - radius, radius, 0.0, pi / 2.0);
    cairo_arc (cr, area.getX() + radius, area.getBottom() - radius, radius, pi / 2.0, pi);
    cairo_arc (cr, area.getX() + radius, area.getY() + radius, radius, pi, 3.0 * pi / 2.0);
    cairo_close_path (cr);
}

struct Painter
{
    cairo_t* cr;

    void operator() (const ostrel::ReportDrawing::Polyline& line) const
    {
        if (line.points.size() < 2)
            return;

        cairo_move_to (cr, line.points[0].x, line.points[0].y);
        for (size_t i = 1; i < line.points.size(); ++i)
            cairo_line_to (cr, line.points[i].x, line.points[i].y);

        stroke (cr, line.stroke);
    }

    void operator() (const ostrel::ReportDrawing::Rect& rect) const
    {
        roundedRectangle (cr, rect.area, rect.cornerRadius);
        setColour (cr, rect.fill);
        cairo_fill_preserve (cr);

        if (rect.outline.has_value())
            stroke (cr, *rect.outline);
        else
            cairo_new_path (cr);
    }

    void operator() (const ostrel::ReportDrawing::Polygon& polygon) const
    {
        if (polygon.points.empty())
            return;

        cairo_move_to (cr, polygon.points[0].x, polygon.points[0].y);
        for (size_t i = 1; i < polygon.points.size(); ++i)
            cairo_line_to (cr, polygon.points[i].x, polygon.points[i].y);

        cairo_close_path (cr);
        setColour (cr, polygon.fill);
        cairo_fill (cr);
    }

    void operator() (const ostrel::ReportDrawing::Text& text) const
    {
        const auto utf8 = text.text.toRawUTF8();
        cairo_select_font_face (cr, ostrel::ReportDrawing::fontFamily, CAIRO_FONT_SLANT_NORMAL, text.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size (cr, text.size);

        cairo_text_extents_t extents;
        cairo_text_extents (cr, utf8, &extents);
        const auto shift = text.anchor == ostrel::ReportDrawing::Anchor::middle ? extents.x_advance * 0.5
                           : text.anchor == ostrel::ReportDrawing::Anchor::end  ? extents.x_advance
                                                                                : 0.0;

        cairo_move_to (cr, text.anchorPoint.x - shift, text.anchorPoint.y);
        setColour (cr, text.colour);
        cairo_show_text (cr, utf8);
        cairo_new_path (cr);
    }
};

double scaleFor (const ostrel::ReportDrawing& drawing)
{
    return pageLongSide / juce::jmax (1, drawing.width, drawing.height);
}
} // namespace

bool ReportPdfWriter::write (const std::vector<const ostrel::ReportDrawing*>& pages, const juce::File& file)
{
    if (pages.empty())
        return false;

    const auto firstScale = scaleFor (*pages.front());
    auto* surface = cairo_pdf_surface_create (file.getFullPathName().toRawUTF8(), pages.front()->width * firstScale, pages.front()->height * firstScale);
    auto* cr = cairo_create (surface);

    for (const auto* page : pages)
    {
        const auto scale = scaleFor (*page);
        cairo_pdf_surface_set_size (surface, page->width * scale, page->height * scale);
        cairo_save (cr);
        cairo_scale (cr, scale, scale);
        setColour (cr, page->background);
        cairo_paint (cr);

        for (const auto& shape : page->shapes)
            std::visit (Painter { cr }, shape);

        cairo_restore (cr);
        cairo_show_page (cr);
    }

    const auto ok = cairo_status (cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy (cr);
    cairo_surface_finish (surface);
    const auto finished = cairo_surface_status (surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy (surface);

    // cairo and fontconfig keep their font caches for the whole process otherwise; nothing else here
    // uses them (the framework reads fonts itself), and the next document builds them again.
    cairo_debug_reset_static_data();
    FcFini();
    return ok && finished;
}
