#pragma once

#include "ui/Palette.h"

#include <juce_graphics/juce_graphics.h>

namespace ostrel
{

/** The ground of a time-domain view: the panel colour, an outline and a horizontal centre line. */
inline void paintScopeFrame (juce::Graphics& g, juce::Rectangle<float> bounds, float lineThickness,
                             juce::Colour outline, juce::Colour centreLine)
{
    g.fillAll (juce::Colour (palette::scopePanel));
    g.setColour (outline);
    g.drawRect (bounds, lineThickness);
    g.setColour (centreLine);
    g.fillRect (bounds.withY ((float) (int) bounds.getCentreY()).withHeight (lineThickness));
}

} // namespace ostrel
