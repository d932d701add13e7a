#pragma once

#include "report/ReportDrawing.h"

namespace ostrel
{

/** Renders a report drawing into an image through the framework's software renderer. */
class ReportImageRenderer
{
public:
    /** One thread at a time, as the framework's fonts allow; needs no window or display. An ARGB image
        of the drawing's size. */
    static juce::Image render (const ReportDrawing& drawing);
};

} // namespace ostrel
