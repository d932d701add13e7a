#include "report/LoudnessReportLayout.h"

#include "core/OstrelState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel
{

namespace
{
// Lengths at 1600 x 900.
constexpr float margin = 24.0f;
constexpr float panelGap = 20.0f;
constexpr float summaryWidth = 360.0f;
constexpr float panelPadding = 20.0f;
constexpr float titleHeight = 30.0f;
constexpr float legendHeight = 22.0f;
constexpr float legendGap = 18.0f;
constexpr float levelLabelWidth = 58.0f;
constexpr float endLabelWidth = 96.0f;
constexpr float timeLabelHeight = 34.0f;
constexpr float minTickSpacing = 84.0f;

// The level axis, fitted to the programme (see the class comment).
constexpr float roomBelowLu = 10.0f;
constexpr float headroomLu = 3.0f;
constexpr float ceilingRoomDb = 1.0f;
constexpr float minSpanLu = 20.0f;
constexpr float lowestLevel = -90.0f;
constexpr float highestLevel = 12.0f;
constexpr int maxLevelSteps = 10;
constexpr float levelSteps[] = { 1.0f, 2.0f, 5.0f, 10.0f, 20.0f };
constexpr juce::Range<float> levelsWithoutReadings { -60.0f, 0.0f };

// Ticks land on times a person counts in.
constexpr double timeSteps[] = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400 };
constexpr double shortestTimeline = 1.0;
constexpr double hourSeconds = 3600.0;

bool isLevel (float value) noexcept
{
    return std::isfinite (value) && value > silenceLufs;
}

juce::Range<float> fitLevels (const LoudnessReport& r)
{
    std::vector<float> lows { (float) r.loudnessRangeLowLufs, (float) r.integratedLufs };
    std::vector<float> highs { (float) r.maxMomentaryLufs, (float) r.maxShortTermLufs, (float) r.integratedLufs, (float) r.loudnessRangeHighLufs };
    auto ceiling = -std::numeric_limits<float>::infinity();

    if (r.target.has_value())
    {
        lows.push_back ((float) (r.target->lufs - r.target->toleranceLu));
        highs.push_back ((float) (r.target->lufs + r.target->toleranceLu));

        if (isLevel ((float) r.target->maxTruePeakDb))
            ceiling = (float) r.target->maxTruePeakDb + ceilingRoomDb;
    }

    const auto dropNonLevels = [] (std::vector<float>& values) { values.erase (std::remove_if (values.begin(), values.end(), [] (float v) { return ! isLevel (v); }), values.end()); };
    dropNonLevels (lows);
    dropNonLevels (highs);

    if (lows.empty() && highs.empty())
        return levelsWithoutReadings;

    // With only one side known, the other side's figures stand in for it.
    const auto& lowSource = lows.empty() ? highs : lows;
    const auto& highSource = highs.empty() ? lows : highs;
    const auto loudest = *std::max_element (highSource.begin(), highSource.end()) + headroomLu;
    auto low = juce::jlimit (lowestLevel, highestLevel, *std::min_element (lowSource.begin(), lowSource.end()) - roomBelowLu);
    auto high = juce::jlimit (lowestLevel, highestLevel, juce::jmax (loudest, ceiling));

    if (high - low < minSpanLu)
        low = high - minSpanLu;

    return { low, high };
}

float stepFor (juce::Range<float> levels) noexcept
{
    for (const auto step : levelSteps)
        if (levels.getLength() / step <= (float) maxLevelSteps)
            return step;

    return levelSteps[std::size (levelSteps) - 1];
}
} // namespace

LoudnessReportLayout::LoudnessReportLayout (const LoudnessReport& report, int w, int h)
    : width (juce::jlimit (minSize, maxSize, w))
    , height (juce::jlimit (minSize, maxSize, h))
    , scale (juce::jmin ((float) width / (float) defaultWidth, (float) height / (float) defaultHeight))
{
    const auto s = [this] (float length) { return length * scale; };

    auto area = juce::Rectangle<float> ((float) width, (float) height).reduced (s (margin));
    summaryBox = area.removeFromRight (s (summaryWidth));
    area.removeFromRight (s (panelGap));
    plotPanel = area;

    auto inside = plotPanel.reduced (s (panelPadding));
    inside.removeFromTop (s (titleHeight));
    legendArea = inside.removeFromTop (s (legendHeight));
    inside.removeFromTop (s (legendGap));
    inside.removeFromBottom (s (timeLabelHeight));
    inside.removeFromLeft (s (levelLabelWidth));
    inside.removeFromRight (s (endLabelWidth));
    plot = inside;

    const auto fitted = fitLevels (report);
    levelStep = stepFor (fitted);
    levelRange = { std::floor (fitted.getStart() / levelStep) * levelStep, std::ceil (fitted.getEnd() / levelStep) * levelStep };

    timelineSeconds = juce::jmax (shortestTimeline, report.timelineSeconds());
    const auto pixelsPerSecond = (double) plot.getWidth() / timelineSeconds;
    timeStep = timeSteps[std::size (timeSteps) - 1];

    for (const auto step : timeSteps)
    {
        if (step * pixelsPerSecond >= (double) s (minTickSpacing))
        {
            timeStep = step;
            break;
        }
    }
}

juce::String LoudnessReportLayout::timeLabel (double seconds) const
{
    return LoudnessReport::formatTime (seconds, timelineSeconds >= hourSeconds);
}

float LoudnessReportLayout::xForTime (double seconds) const noexcept
{
    const auto proportion = std::clamp (seconds / timelineSeconds, 0.0, 1.0);
    return plot.getX() + (float) proportion * plot.getWidth();
}

float LoudnessReportLayout::yForLevel (float db) const noexcept
{
    // std::clamp keeps NaN as NaN (a gap) and pins infinities to an edge.
    const auto proportion = std::clamp ((db - levelRange.getStart()) / levelRange.getLength(), 0.0f, 1.0f);
    return plot.getBottom() - proportion * plot.getHeight();
}

} // namespace ostrel
