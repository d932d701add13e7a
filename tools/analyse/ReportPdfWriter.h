#pragma once

#include "report/ReportDrawing.h"

#include <juce_core/juce_core.h>

#include <vector>

/**
    Writes report drawings as a PDF document through cairo, one drawing a page, with real text (it can
    be searched, copied and read by a screen reader) and vector lines that print sharp at any size.
    Each page is as large as A4 along the drawing's longer side, the drawing scaled to fill it.
*/
class ReportPdfWriter
{
public:
    /** Any thread. Writes the pages to the file: false when it could not be written. */
    static bool write (const std::vector<const ostrel::ReportDrawing*>& pages, const juce::File& file);
};
