#pragma once

#include "core/OstrelState.h"
#include "readings/DeliveryTarget.h"
#include "report/ReportDrawing.h"
#include "report/ReportTheme.h"

#include <optional>
#include <vector>

namespace ostrel
{

/**
    One sheet for a batch of files: a table with each file's figures (those of the tool's table) and
    its verdict, the counts that pass, fail and could not be measured, and the target. Laid out as
    pages of A4 portrait at 150 pixels an inch, each with its heading; for a single picture, one
    page as long as the batch needs.

    It measures text with the framework's fonts: one sheet at a time, on any one thread.
*/
class BatchSheet
{
public:
    /** One file of the batch: its figures and verdict, or why it was not measured. */
    struct Row
    {
        juce::String name;
        std::optional<MeterReadouts> programme; ///< nothing when it was not measured
        std::optional<DeliveryTarget::Verdict> verdict;
        juce::String error;
    };

    static constexpr int pageWidth = 1240;
    static constexpr int pageHeight = 1754;

    BatchSheet (std::vector<Row> rows, std::optional<DeliveryTarget> target, juce::Time measuredAt, const ReportTheme& theme);

    /** One thread at a time (see above). The sheet as A4 pages, as many as the rows need. */
    std::vector<ReportDrawing> pages() const;

    /** One thread at a time (see above). The sheet as one page as long as the rows need. */
    ReportDrawing wholeSheet() const;

    /** Any thread. "10 files: 7 pass, 2 fail, 1 not measured" (the verdicts only with a target). */
    juce::String describeCounts() const;

private:
    ReportDrawing page (int firstRow, int rowCount, int pageNumber, int pageCount, int height) const;

    std::vector<Row> rows;
    std::optional<DeliveryTarget> target;
    juce::Time measuredAt;
    const ReportTheme& theme;
};

} // namespace ostrel
