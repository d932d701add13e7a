#pragma once

#include "report/LoudnessReport.h"
#include "report/LoudnessReportLayout.h"
#include "report/ReportDrawing.h"
#include "report/ReportTheme.h"

namespace ostrel
{

/**
    The loudness report picture: a whole programme's loudness over time with its figures and its
    verdict, as engineers hand it to a client. The time plot shows the momentary and short-term
    loudness, the integrated loudness as a line, the loudness range as a band and, with a target,
    the target band, the true-peak ceiling and every moment the true peak went over it; the summary
    box beside it names the file and gives the figures and the verdict.

    It lays the picture out once as a list of shapes (getDrawing), which both outputs render: an
    image for PNG and an SVG document with real text. The lines differ by width and dash as well as
    colour, so the picture still reads when printed in grey.

    It measures and draws text with the framework's fonts, whose shared typeface list does not
    guard against two threads at once: draw one report at a time, on any one thread.
*/
class LoudnessReportPainter
{
public:
    /** What each shape shows: its role in the drawing and its class in the SVG. */
    struct Roles
    {
        static constexpr const char* momentary = "momentary";
        static constexpr const char* shortTerm = "short-term";
        static constexpr const char* integrated = "integrated";
        static constexpr const char* loudnessRange = "loudness-range";
        static constexpr const char* targetBand = "target-band";
        static constexpr const char* ceiling = "true-peak-ceiling";
        static constexpr const char* over = "true-peak-over";
        static constexpr const char* levelLabel = "level-label";
        static constexpr const char* timeLabel = "time-label";
        static constexpr const char* endLabel = "end-label";
        static constexpr const char* legend = "legend";
        static constexpr const char* title = "summary-title";
        static constexpr const char* format = "summary-format";
        static constexpr const char* duration = "summary-duration";
        static constexpr const char* sampleRate = "summary-sample-rate";
        static constexpr const char* channels = "summary-channels";
        static constexpr const char* integratedFigure = "summary-integrated";
        static constexpr const char* loudnessRangeFigure = "summary-loudness-range";
        static constexpr const char* maxMomentaryFigure = "summary-max-momentary";
        static constexpr const char* maxShortTermFigure = "summary-max-short-term";
        static constexpr const char* maxTruePeakFigure = "summary-max-true-peak";
        static constexpr const char* plrFigure = "summary-plr";
        static constexpr const char* maxSamplePeakFigure = "summary-max-sample-peak";
        static constexpr const char* clippingFigure = "summary-clipping";
        static constexpr const char* programmeTitle = "summary-programme-title";
        static constexpr const char* client = "summary-client";
        static constexpr const char* engineer = "summary-engineer";
        static constexpr const char* note = "summary-note";
        static constexpr const char* standard = "summary-standard";
        static constexpr const char* made = "summary-made";
        static constexpr const char* target = "summary-target";
        static constexpr const char* verdict = "summary-verdict";
        static constexpr const char* verdictText = "summary-verdict-text";
    };

    /** One thread at a time (see above). Lays out and draws the report at a size (each side clamped to
        the layout's limits) in a theme's colours. */
    explicit LoudnessReportPainter (const LoudnessReport& report,
                                    int width = LoudnessReportLayout::defaultWidth,
                                    int height = LoudnessReportLayout::defaultHeight,
                                    const ReportTheme& theme = ReportTheme::dark());

    /** Any thread. Where everything went, and the plot's mappings. */
    const LoudnessReportLayout& getLayout() const noexcept { return layout; }
    /** Any thread. The picture as shapes, in paint order. */
    const ReportDrawing& getDrawing() const noexcept { return drawing; }

    /** One thread at a time (see above): renders in software, without a display. */
    juce::Image renderImage() const;
    /** Any thread. */
    juce::String renderSvg() const;

    /** One thread at a time (see above). Writes the picture to a file: an SVG document when its name
        ends in ".svg", else a PNG. */
    juce::Result writeTo (const juce::File& file) const;

    /** One thread at a time (see above). Writes any report drawing as writeTo writes this one. */
    static juce::Result writeDrawing (const ReportDrawing& drawing, const juce::File& file);

private:
    LoudnessReportLayout layout;
    ReportDrawing drawing;
};

} // namespace ostrel
