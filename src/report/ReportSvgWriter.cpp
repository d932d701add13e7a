#include "report/ReportSvgWriter.h"

#include <cmath>

namespace ostrel
{

namespace
{
/** Hundredths of a pixel are finer than any renderer draws, and keep long series short. */
juce::String number (float value)
{
    if (! std::isfinite (value))
        return "0";

    auto text = juce::String (std::round ((double) value * 100.0) / 100.0, 2);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text == "-0" ? "0" : text;
}

juce::String points (const std::vector<juce::Point<float>>& list)
{
    juce::StringArray pairs;
    pairs.ensureStorageAllocated ((int) list.size());

    for (const auto& p : list)
        pairs.add (number (p.x) + "," + number (p.y));

    return pairs.joinIntoString (" ");
}

void setPaint (juce::XmlElement& element, const char* attribute, juce::Colour colour)
{
    if (colour.isTransparent())
    {
        element.setAttribute (attribute, "none");
        return;
    }

    element.setAttribute (attribute, "#" + colour.toDisplayString (false).toLowerCase());

    if (! colour.isOpaque())
        element.setAttribute (juce::String (attribute) + "-opacity", number (colour.getFloatAlpha()));
}

void setStroke (juce::XmlElement& element, const ReportDrawing::Stroke& stroke)
{
    setPaint (element, "stroke", stroke.colour);
    element.setAttribute ("stroke-width", number (stroke.width));
    element.setAttribute ("stroke-linejoin", "round");

    if (! stroke.dashes.empty())
    {
        juce::StringArray lengths;

        for (const auto length : stroke.dashes)
            lengths.add (number (length));

        element.setAttribute ("stroke-dasharray", lengths.joinIntoString (" "));
    }
}

void setRole (juce::XmlElement& element, const juce::String& role)
{
    if (role.isNotEmpty())
        element.setAttribute ("class", role);
}

/** XML 1.0 cannot carry control characters, even escaped: a file name holding one loses it. */
juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String clean;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c >= 0x20 || c == '\t')
            clean += c;

    return clean;
}

struct ShapeWriter
{
    juce::XmlElement& svg;

    void operator() (const ReportDrawing::Polyline& line) const
    {
        auto* element = svg.createNewChildElement ("polyline");
        element->setAttribute ("points", points (line.points));
        element->setAttribute ("fill", "none");
        setStroke (*element, line.stroke);
        setRole (*element, line.role);
    }

    void operator() (const ReportDrawing::Rect& rect) const
    {
        auto* element = svg.createNewChildElement ("rect");
        element->setAttribute ("x", number (rect.area.getX()));
        element->setAttribute ("y", number (rect.area.getY()));
        element->setAttribute ("width", number (rect.area.getWidth()));
        element->setAttribute ("height", number (rect.area.getHeight()));

        if (rect.cornerRadius > 0.0f)
            element->setAttribute ("rx", number (rect.cornerRadius));

        setPaint (*element, "fill", rect.fill);

        if (rect.outline.has_value())
            setStroke (*element, *rect.outline);

        setRole (*element, rect.role);
    }

    void operator() (const ReportDrawing::Polygon& polygon) const
    {
        auto* element = svg.createNewChildElement ("polygon");
        element->setAttribute ("points", points (polygon.points));
        setPaint (*element, "fill", polygon.fill);
        setRole (*element, polygon.role);
    }

    void operator() (const ReportDrawing::Text& text) const
    {
        auto* element = svg.createNewChildElement ("text");
        element->setAttribute ("x", number (text.anchorPoint.x));
        element->setAttribute ("y", number (text.anchorPoint.y));
        element->setAttribute ("font-size", number (text.size));

        if (text.bold)
            element->setAttribute ("font-weight", "bold");

        if (text.anchor != ReportDrawing::Anchor::start)
            element->setAttribute ("text-anchor", text.anchor == ReportDrawing::Anchor::middle ? "middle" : "end");

        setPaint (*element, "fill", text.colour);
        setRole (*element, text.role);
        element->addTextElement (withoutControlCharacters (text.text));
    }
};
} // namespace

juce::String ReportSvgWriter::write (const ReportDrawing& drawing)
{
    juce::XmlElement svg ("svg");
    svg.setAttribute ("xmlns", "http://www.w3.org/2000/svg");
    svg.setAttribute ("width", drawing.width);
    svg.setAttribute ("height", drawing.height);
    svg.setAttribute ("viewBox", "0 0 " + juce::String (drawing.width) + " " + juce::String (drawing.height));
    svg.setAttribute ("font-family", juce::String (ReportDrawing::fontFamily) + ", sans-serif");

    auto* background = svg.createNewChildElement ("rect");
    background->setAttribute ("width", "100%");
    background->setAttribute ("height", "100%");
    setPaint (*background, "fill", drawing.background);

    const ShapeWriter writer { svg };

    for (const auto& shape : drawing.shapes)
        std::visit (writer, shape);

    juce::XmlElement::TextFormat format;
    format.newLineChars = "\n";
    format.lineWrapLength = std::numeric_limits<int>::max();
    return svg.toString (format);
}

} // namespace ostrel
