#include "ReportTable.h"

namespace
{
/** The text on one line: a line break or tab in a file's name would break the table's rows and columns,
    so control characters are written as escapes, and a backslash as two. */
juce::String oneLine (const juce::String& text)
{
    juce::String line;

    for (const auto c : text)
    {
        if (c == '\\')
            line << "\\\\";
        else if (c == '\n')
            line << "\\n";
        else if (c == '\t')
            line << "\\t";
        else if (c == '\r')
            line << "\\r";
        else if (c < 0x20 || c == 0x7f)
            line << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            line << juce::String::charToString (c);
    }

    return line;
}
} // namespace

void ReportTable::add (const juce::String& name, const ostrel::MeterReadouts& programme, const std::optional<ostrel::DeliveryTarget::Verdict>& verdict)
{
    juce::StringArray row { oneLine (name) };

    for (const auto& column : ostrel::readings::tableColumns())
        row.add (column.reading.format (column.reading.of (programme)));

    if (verdict.has_value())
    {
        row.add (verdict->describe());
        hasVerdicts = true;
    }

    rows.push_back (row);
}

void ReportTable::addError (const juce::String& name, const juce::String& error)
{
    rows.push_back ({ oneLine (name), "error: " + oneLine (error) });
}

juce::String ReportTable::toString() const
{
    juce::StringArray header { "file" };

    for (const auto& column : ostrel::readings::tableColumns())
        header.add (column.heading);

    if (hasVerdicts)
        header.add ("verdict");

    std::vector<int> widths ((size_t) header.size(), 0);

    // An error row has only the name and its message, which runs on past the reading columns.
    const auto measure = [&widths] (const juce::StringArray& cells) {
        if (cells.size() == 2 && cells[1].startsWith ("error: "))
            widths[0] = juce::jmax (widths[0], cells[0].length());
        else
            for (int i = 0; i < cells.size(); ++i)
                widths[(size_t) i] = juce::jmax (widths[(size_t) i], cells[i].length());
    };

    measure (header);

    for (const auto& row : rows)
        measure (row);

    const auto verdictColumn = (int) ostrel::readings::tableColumns().size() + 1;
    juce::String text;

    // Names to the left, readings to the right, the verdict or an error as it stands.
    const auto addRow = [&] (const juce::StringArray& cells) {
        juce::String line;

        for (int i = 0; i < cells.size(); ++i)
        {
            const auto width = widths[(size_t) i];
            const auto isText = i == verdictColumn || cells[i].startsWith ("error: ");
            line << (i == 0 ? cells[i].paddedRight (' ', width) : isText ? cells[i]
                                                                         : cells[i].paddedLeft (' ', width))
                 << "  ";
        }

        text << line.trimEnd() << "\n";
    };

    addRow (header);

    for (const auto& row : rows)
        addRow (row);

    return text;
}
