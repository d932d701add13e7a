#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

namespace ostrel
{

/**
    A picture as a list of simple shapes in paint order, in pixels of the output size: what the
    loudness report painter lays out once and each output (an image, an SVG document) renders. Each
    shape may carry a role ("momentary", "summary-integrated", ...) that names what it shows, for
    the SVG's class attribute and for finding it again.
*/
struct ReportDrawing
{
    /** How a line is stroked. Dashes alternate drawn and skipped lengths; empty is a solid line. */
    struct Stroke
    {
        juce::Colour colour;
        float width = 1.0f;
        std::vector<float> dashes;
    };

    /** An open line through points (two points make a straight line). */
    struct Polyline
    {
        std::vector<juce::Point<float>> points;
        Stroke stroke;
        juce::String role;
    };

    /** A rectangle, filled (a transparent fill leaves only the outline) and optionally outlined. */
    struct Rect
    {
        juce::Rectangle<float> area;
        juce::Colour fill;
        float cornerRadius = 0.0f;
        std::optional<Stroke> outline;
        juce::String role;
    };

    /** A closed, filled shape. */
    struct Polygon
    {
        std::vector<juce::Point<float>> points;
        juce::Colour fill;
        juce::String role;
    };

    /** Where a line of text sits relative to its anchor point. */
    enum class Anchor
    {
        start,
        middle,
        end
    };

    /** One line of text, its anchor on the baseline. The size is the em size in pixels, as in CSS. */
    struct Text
    {
        juce::String text;
        juce::Point<float> anchorPoint;
        float size = 12.0f;
        bool bold = false;
        Anchor anchor = Anchor::start;
        juce::Colour colour;
        juce::String role;
    };

    using Shape = std::variant<Polyline, Rect, Polygon, Text>;

    int width = 0;
    int height = 0;
    juce::Colour background;
    std::vector<Shape> shapes;

    /** The one typeface the report writes in: installed with the build's dependencies, so the
        picture reads the same on every machine that makes it. */
    static constexpr const char* fontFamily = "DejaVu Sans";

    /** One thread at a time, as the framework's fonts allow. The font for text of this em size, for
        measuring and drawing. */
    static juce::Font font (float size, bool bold);

    /** One thread at a time, as the framework's fonts allow. The width a line of text takes. */
    static float textWidth (const juce::String& text, float size, bool bold);

    /** Any thread. Every shape of one kind, in paint order. */
    template <typename Kind>
    std::vector<const Kind*> all() const
    {
        std::vector<const Kind*> found;

        for (const auto& shape : shapes)
            if (const auto* s = std::get_if<Kind> (&shape))
                found.push_back (s);

        return found;
    }

    /** Any thread. The shapes of one kind that show one thing. */
    template <typename Kind>
    std::vector<const Kind*> withRole (const juce::String& role) const
    {
        auto found = all<Kind>();
        found.erase (std::remove_if (found.begin(), found.end(), [&role] (const Kind* s) { return s->role != role; }), found.end());
        return found;
    }
};

} // namespace ostrel
