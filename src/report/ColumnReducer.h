#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ostrel
{

/**
    Reduces a line of many points to what the pixel columns it crosses can show, so that hours of
    readings at 100 ms draw as fast as minutes: within each column the line keeps its first point,
    its lowest and its highest (in the order they came) and its last, which draws the same picture.
*/
class ColumnReducer
{
public:
    using Run = std::vector<juce::Point<float>>;

    /** Any thread. Points in the order they are drawn (x not decreasing); a point that is not finite
        breaks the line there, so a gap stays a gap even within a column. Returns the unbroken runs,
        each of at least two points and at most four per pixel column. */
    static std::vector<Run> reduce (const std::vector<juce::Point<float>>& points);
};

} // namespace ostrel
