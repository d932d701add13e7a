#pragma once

#include "report/ReportDrawing.h"

namespace ostrel
{

/** Writes a report drawing as an SVG document: the same shapes, with real text, at the drawing's
    size in pixels. */
class ReportSvgWriter
{
public:
    /** Any thread. The whole document, XML declaration first. */
    static juce::String write (const ReportDrawing& drawing);
};

} // namespace ostrel
