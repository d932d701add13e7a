#include "report/BatchSheet.h"

#include "readings/Readings.h"

#include <ctime>

namespace ostrel
{

namespace
{
// Lengths in pixels of a page at 150 pixels an inch.
constexpr float margin = 90.0f;
constexpr float headingSize = 30.0f;
constexpr float lineSize = 17.0f;
constexpr float lineHeight = 28.0f;
constexpr float headerHeight = 250.0f; ///< the heading, the target and the counts
constexpr float tableTextSize = 15.5f;
constexpr float rowHeight = 34.0f;
constexpr float footerHeight = 80.0f;
constexpr float nameShare = 0.26f;    ///< of the table's width
constexpr float verdictShare = 0.30f; ///< the figures share what is left

juce::String middleDot()
{
    return juce::CharPointer_UTF8 (" \xc2\xb7 ");
}

juce::String ellipsis()
{
    return juce::CharPointer_UTF8 ("\xe2\x80\xa6");
}

/** The text, shortened with an ellipsis where it would run past the width. */
juce::String fitted (juce::String text, float size, bool bold, float width)
{
    if (ReportDrawing::textWidth (text, size, bold) <= width)
        return text;

    while (text.isNotEmpty() && ReportDrawing::textWidth (text + ellipsis(), size, bold) > width)
        text = text.dropLastCharacters (1);

    return text + ellipsis();
}

juce::String utc (juce::Time time)
{
    const auto seconds = (std::time_t) (time.toMilliseconds() / 1000);
    std::tm moment {};
    char text[32] {};
    return gmtime_r (&seconds, &moment) != nullptr && std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M UTC", &moment) > 0 ? juce::String (text) : juce::String ("--");
}

int rowsPerPage()
{
    return (int) ((BatchSheet::pageHeight - 2.0f * margin - headerHeight - footerHeight) / rowHeight) - 1; // one for the column headings
}
} // namespace

BatchSheet::BatchSheet (std::vector<Row> r, std::optional<DeliveryTarget> t, juce::Time when, const ReportTheme& th)
    : rows (std::move (r))
    , target (std::move (t))
    , measuredAt (when)
    , theme (th)
{
}

juce::String BatchSheet::describeCounts() const
{
    int pass = 0, fail = 0, unmeasured = 0;

    for (const auto& row : rows)
    {
        if (! row.programme.has_value())
            ++unmeasured;
        else if (row.verdict.has_value())
            ++(row.verdict->passes() ? pass : fail);
    }

    auto text = juce::String ((int) rows.size()) + ((int) rows.size() == 1 ? " file: " : " files: ");
    juce::StringArray parts;

    if (target.has_value())
    {
        parts.add (juce::String (pass) + " pass");
        parts.add (juce::String (fail) + " fail");
    }
    else
    {
        parts.add (juce::String ((int) rows.size() - unmeasured) + " measured");
    }

    if (unmeasured > 0)
        parts.add (juce::String (unmeasured) + " not measured");

    return text + parts.joinIntoString (", ");
}

std::vector<ReportDrawing> BatchSheet::pages() const
{
    const auto perPage = rowsPerPage();
    const auto count = juce::jmax (1, ((int) rows.size() + perPage - 1) / perPage);
    std::vector<ReportDrawing> result;

    for (int p = 0; p < count; ++p)
        result.push_back (page (p * perPage, juce::jmin (perPage, (int) rows.size() - p * perPage), p + 1, count, pageHeight));

    return result;
}

ReportDrawing BatchSheet::wholeSheet() const
{
    const auto height = (int) (2.0f * margin + headerHeight + footerHeight + rowHeight * (float) (rows.size() + 1));
    return page (0, (int) rows.size(), 1, 1, juce::jmax (height, pageWidth / 2));
}

ReportDrawing BatchSheet::page (int firstRow, int rowCount, int pageNumber, int pageCount, int height) const
{
    ReportDrawing d;
    d.width = pageWidth;
    d.height = height;
    d.background = theme.background;

    const auto text = [&d] (const juce::String& t, float x, float y, float size, juce::Colour colour, ReportDrawing::Anchor anchor = ReportDrawing::Anchor::start,
                            bool bold = false, const juce::String& role = {}) {
        d.shapes.push_back (ReportDrawing::Text { t, { x, y }, size, bold, anchor, colour, role });
    };

    const auto left = margin, right = (float) pageWidth - margin;
    auto y = margin + headingSize;
    text ("Loudness summary", left, y, headingSize, theme.strongText, ReportDrawing::Anchor::start, true, "sheet-title");
    y += lineHeight * 1.5f;
    text (target.has_value() ? "Target: " + (target->name.isNotEmpty() ? target->name : juce::String ("custom")) + middleDot() + target->describeValues()
                             : juce::String ("No target: figures only"),
          left, y, lineSize, theme.labelText, ReportDrawing::Anchor::start, false, "sheet-target");
    y += lineHeight;
    text (describeCounts(), left, y, lineSize, theme.strongText, ReportDrawing::Anchor::start, true, "sheet-counts");
    y += lineHeight;
    text ("Measured " + utc (measuredAt) + middleDot() + "ITU-R BS.1770-4 / EBU R 128, gated at -70 LUFS and -10 LU", left, y, lineSize, theme.dimText);

    // The table: the name, the figures, the verdict.
    const auto& columns = readings::tableColumns();
    const auto tableWidth = right - left;
    const auto nameWidth = tableWidth * nameShare;
    const auto figureWidth = tableWidth * (1.0f - nameShare - verdictShare) / (float) columns.size();
    const auto verdictX = left + nameWidth + figureWidth * (float) columns.size() + 12.0f;
    y = margin + headerHeight;

    text ("File", left, y, tableTextSize, theme.dimText, ReportDrawing::Anchor::start, true);
    for (size_t c = 0; c < columns.size(); ++c)
        text (columns[c].heading, left + nameWidth + figureWidth * (float) (c + 1), y, tableTextSize * 0.85f, theme.dimText, ReportDrawing::Anchor::end, true);
    text ("Verdict", verdictX, y, tableTextSize, theme.dimText, ReportDrawing::Anchor::start, true);

    for (int i = firstRow; i < firstRow + rowCount; ++i)
    {
        const auto& row = rows[(size_t) i];
        d.shapes.push_back (ReportDrawing::Polyline { { { left, y + rowHeight * 0.3f }, { right, y + rowHeight * 0.3f } }, { theme.hairline, 1.0f, {} }, {} });
        y += rowHeight;
        text (fitted (row.name, tableTextSize, false, nameWidth - 12.0f), left, y, tableTextSize, theme.strongText, ReportDrawing::Anchor::start, false, "sheet-file");

        if (! row.programme.has_value())
        {
            text (fitted ("not measured: " + row.error, tableTextSize, false, right - left - nameWidth), left + nameWidth, y, tableTextSize, theme.verdictFail,
                  ReportDrawing::Anchor::start, false, "sheet-error");
            continue;
        }

        for (size_t c = 0; c < columns.size(); ++c)
            text (columns[c].reading.format (columns[c].reading.shown (*row.programme)), left + nameWidth + figureWidth * (float) (c + 1), y, tableTextSize, theme.strongText,
                  ReportDrawing::Anchor::end, false, juce::String ("sheet-") + columns[c].reading.key);

        if (row.verdict.has_value())
            text (fitted (row.verdict->passes() ? juce::String ("PASS") : "FAIL" + row.verdict->describe().fromFirstOccurrenceOf ("fail", false, false), tableTextSize,
                          true, right - verdictX),
                  verdictX, y, tableTextSize, row.verdict->passes() ? theme.verdictPass : theme.verdictFail, ReportDrawing::Anchor::start, true, "sheet-verdict");
    }

    text (juce::String ("Korvane ") + KORVANE_VERSION + middleDot() + "page " + juce::String (pageNumber) + " of " + juce::String (pageCount), left,
          (float) height - margin * 0.6f, lineSize * 0.8f, theme.dimText);
    return d;
}

} // namespace ostrel
