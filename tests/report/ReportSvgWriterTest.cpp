#include <gtest/gtest.h>

#include "report/ReportSvgWriter.h"

using ostrel::ReportDrawing;
using ostrel::ReportSvgWriter;

namespace
{
std::unique_ptr<juce::XmlElement> parse (const juce::String& svg)
{
    juce::XmlDocument document (svg);
    auto root = document.getDocumentElement();
    EXPECT_TRUE (document.getLastParseError().isEmpty()) << document.getLastParseError();
    return root;
}

ReportDrawing oneOfEach()
{
    ReportDrawing d;
    d.width = 320;
    d.height = 200;
    d.background = juce::Colour (0xff10141b);
    d.shapes.push_back (ReportDrawing::Rect { { 10.0f, 20.0f, 100.5f, 50.25f }, juce::Colour (0x337fd68a), 4.0f, ReportDrawing::Stroke { juce::Colour (0xff7fd68a), 1.0f, { 6.0f, 4.0f } }, "band" });
    d.shapes.push_back (ReportDrawing::Polyline { { { 0.0f, 1.0f }, { 2.125f, 3.5f }, { 4.0f, -0.001f } }, { juce::Colour (0xff4a9eff), 2.4f, {} }, "line" });
    d.shapes.push_back (ReportDrawing::Polygon { { { 1.0f, 1.0f }, { 5.0f, 1.0f }, { 3.0f, 4.0f } }, juce::Colour (0xffe57373), "marker" });
    d.shapes.push_back (ReportDrawing::Text { "Tom & Jerry <live> \"edit\"", { 300.0f, 40.0f }, 13.5f, true, ReportDrawing::Anchor::end, juce::Colour (0xf2ffffff), "title" });
    d.shapes.push_back (ReportDrawing::Text { juce::String ("caf") + juce::String::charToString (0xe9) + juce::String::charToString (0x01) + " -14.0 LUFS " + juce::String::charToString (0xb1) + "1.0 LU",
                                              { 50.0f, 60.0f },
                                              12.0f,
                                              false,
                                              ReportDrawing::Anchor::middle,
                                              juce::Colour (0xffffffff),
                                              {} });
    d.shapes.push_back (ReportDrawing::Rect { { 0.0f, 0.0f, 10.0f, 10.0f }, juce::Colours::transparentBlack, 0.0f, {}, {} });
    return d;
}
} // namespace

TEST (ReportSvgWriter, WritesEveryShapeAsWellFormedSvg)
{
    const auto svg = ReportSvgWriter::write (oneOfEach());
    EXPECT_TRUE (svg.startsWith ("<?xml"));
    const auto root = parse (svg);
    ASSERT_NE (root, nullptr);

    EXPECT_TRUE (root->hasTagName ("svg"));
    EXPECT_EQ (root->getStringAttribute ("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_EQ (root->getIntAttribute ("width"), 320);
    EXPECT_EQ (root->getIntAttribute ("height"), 200);
    EXPECT_EQ (root->getStringAttribute ("viewBox"), "0 0 320 200");
    EXPECT_TRUE (root->getStringAttribute ("font-family").startsWith ("DejaVu Sans"));

    // The background first, then the shapes in paint order.
    ASSERT_EQ (root->getNumChildElements(), 7);
    const auto* background = root->getChildElement (0);
    EXPECT_EQ (background->getStringAttribute ("fill"), "#10141b");
    EXPECT_EQ (background->getStringAttribute ("width"), "100%");

    const auto* band = root->getChildElement (1);
    EXPECT_TRUE (band->hasTagName ("rect"));
    EXPECT_EQ (band->getStringAttribute ("x"), "10");
    EXPECT_EQ (band->getStringAttribute ("y"), "20");
    EXPECT_EQ (band->getStringAttribute ("width"), "100.5");
    EXPECT_EQ (band->getStringAttribute ("height"), "50.25");
    EXPECT_EQ (band->getStringAttribute ("rx"), "4");
    EXPECT_EQ (band->getStringAttribute ("fill"), "#7fd68a");
    EXPECT_EQ (band->getStringAttribute ("fill-opacity"), "0.2");
    EXPECT_EQ (band->getStringAttribute ("stroke"), "#7fd68a");
    EXPECT_FALSE (band->hasAttribute ("stroke-opacity"));
    EXPECT_EQ (band->getStringAttribute ("stroke-dasharray"), "6 4");
    EXPECT_EQ (band->getStringAttribute ("class"), "band");

    const auto* line = root->getChildElement (2);
    EXPECT_TRUE (line->hasTagName ("polyline"));
    EXPECT_EQ (line->getStringAttribute ("points"), "0,1 2.13,3.5 4,0");
    EXPECT_EQ (line->getStringAttribute ("fill"), "none");
    EXPECT_EQ (line->getStringAttribute ("stroke"), "#4a9eff");
    EXPECT_EQ (line->getStringAttribute ("stroke-width"), "2.4");
    EXPECT_FALSE (line->hasAttribute ("stroke-dasharray"));

    const auto* marker = root->getChildElement (3);
    EXPECT_TRUE (marker->hasTagName ("polygon"));
    EXPECT_EQ (marker->getStringAttribute ("points"), "1,1 5,1 3,4");
    EXPECT_EQ (marker->getStringAttribute ("fill"), "#e57373");

    const auto* title = root->getChildElement (4);
    EXPECT_TRUE (title->hasTagName ("text"));
    EXPECT_EQ (title->getAllSubText(), "Tom & Jerry <live> \"edit\"");
    EXPECT_EQ (title->getStringAttribute ("x"), "300");
    EXPECT_EQ (title->getStringAttribute ("y"), "40");
    EXPECT_EQ (title->getStringAttribute ("font-size"), "13.5");
    EXPECT_EQ (title->getStringAttribute ("font-weight"), "bold");
    EXPECT_EQ (title->getStringAttribute ("text-anchor"), "end");
    EXPECT_EQ (title->getStringAttribute ("fill-opacity"), "0.95");

    // Text beyond ASCII survives; a control character, which XML cannot carry, is dropped.
    const auto* figure = root->getChildElement (5);
    EXPECT_EQ (figure->getAllSubText(), juce::String ("caf") + juce::String::charToString (0xe9) + " -14.0 LUFS " + juce::String::charToString (0xb1) + "1.0 LU");
    EXPECT_EQ (figure->getStringAttribute ("text-anchor"), "middle");
    EXPECT_FALSE (figure->hasAttribute ("font-weight"));
    EXPECT_FALSE (figure->hasAttribute ("class"));
    EXPECT_FALSE (svg.contains ("&#1;"));

    const auto* outlineOnly = root->getChildElement (6);
    EXPECT_EQ (outlineOnly->getStringAttribute ("fill"), "none");
}
