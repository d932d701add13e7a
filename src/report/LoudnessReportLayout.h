#pragma once

#include "report/LoudnessReport.h"

#include <juce_graphics/juce_graphics.h>

namespace ostrel
{

/**
    Where everything of the loudness report picture goes at one output size: the plot panel with
    its plot, the summary box beside it, and the two mappings of the plot (time to x, level to y).

    Every length is given at 1600 x 900 and scaled with the picture (the smaller of the two size
    ratios), so a picture at twice the size is the same picture, only sharper.

    The level axis is fitted to the programme, not fixed: from 10 LU below the lowest of the
    loudness range's low end, the target band and the integrated loudness, to 3 LU above the highest
    of the loudest momentary and short-term readings and the target band (and at least 1 dB above
    the true-peak ceiling), rounded out to whole grid steps and at least 20 LU tall. A fixed -60 to 0 would squeeze a
    programme whose loudness moves by 6 LU into a tenth of the plot; fitted, its movement fills it,
    and everything the verdict is about (the band, the ceiling, the integrated line) stays in view.
    Readings beyond the axis, silence among them, are pinned to its edges.
*/
class LoudnessReportLayout
{
public:
    static constexpr int defaultWidth = 1600;
    static constexpr int defaultHeight = 900;
    static constexpr int minSize = 200;
    static constexpr int maxSize = 8000;

    /** Any thread. The layout for a report at a size (each side clamped to minSize … maxSize). */
    LoudnessReportLayout (const LoudnessReport& report, int width, int height);

    /** Any thread. */
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    /** Any thread. Output pixels per pixel at 1600 x 900. */
    float getScale() const noexcept { return scale; }
    /** Any thread. A length given at 1600 x 900, at this size. */
    float operator() (float length) const noexcept { return length * scale; }

    /** Any thread. The panel that holds the plot, its axes and its legend. */
    juce::Rectangle<float> getPlotPanel() const noexcept { return plotPanel; }
    /** Any thread. The area the readings are drawn in. */
    juce::Rectangle<float> getPlot() const noexcept { return plot; }
    /** Any thread. The row above the plot that holds the legend. */
    juce::Rectangle<float> getLegendArea() const noexcept { return legendArea; }
    /** Any thread. The box with the file, the figures and the verdict. */
    juce::Rectangle<float> getSummaryBox() const noexcept { return summaryBox; }

    /** Any thread. The level axis in dB (LUFS for loudness, dBTP for the ceiling), bottom to top. */
    juce::Range<float> getLevelRange() const noexcept { return levelRange; }
    /** Any thread. The distance between the level axis's grid lines, in dB. */
    float getLevelStep() const noexcept { return levelStep; }

    /** Any thread. The time axis's length: the whole file. */
    double getTimelineSeconds() const noexcept { return timelineSeconds; }
    /** Any thread. The distance between the time axis's ticks, in seconds. */
    double getTimeStep() const noexcept { return timeStep; }
    /** Any thread. The label of a time on the axis: h:mm:ss when the file runs an hour or longer. */
    juce::String timeLabel (double seconds) const;

    /** Any thread. The x of a time from the start of the file; times beyond the file are pinned to the plot's edges. */
    float xForTime (double seconds) const noexcept;
    /** Any thread. The y of a level; levels beyond the axis (infinities among them) are pinned to the plot's
        edges, NaN stays NaN. */
    float yForLevel (float db) const noexcept;

private:
    int width;
    int height;
    float scale;
    juce::Rectangle<float> plotPanel, plot, legendArea, summaryBox;
    juce::Range<float> levelRange;
    float levelStep = 10.0f;
    double timelineSeconds = 0.0;
    double timeStep = 1.0;
};

} // namespace ostrel
