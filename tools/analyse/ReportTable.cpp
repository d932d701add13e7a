#include "ReportTable.h"

namespace
{
constexpr int verdictColumn = 6;

juce::String reading (const juce::var& value)
{
    return juce::String ((double) value, 1);
}

juce::String describe (const juce::var& verdict)
{
    if ((bool) verdict["pass"])
        return "pass";

    juce::StringArray reasons;

    for (const auto& failure : *verdict["failures"].getArray())
    {
        const auto gain = (double) failure["gainDb"];

        if (failure["rule"] == "integratedLufs")
            reasons.add ((gain < 0.0 ? "too loud, gain " : "too quiet, gain ") + juce::String (gain, 1) + " dB");
        else
            reasons.add ("true peak " + juce::String (-gain, 1) + " dB over");
    }

    return "fail: " + reasons.joinIntoString ("; ");
}
} // namespace

void ReportTable::add (const juce::String& name, const juce::var& report, const juce::String& error)
{
    if (report.isVoid())
    {
        rows.push_back ({ name, "error: " + error });
        return;
    }

    const auto& summary = report["summary"];
    juce::StringArray row { name,
                            reading (summary["integratedLufs"]),
                            reading (summary["loudnessRange"]),
                            reading (summary["maxMomentaryLufs"]),
                            reading (summary["maxShortTermLufs"]),
                            reading (summary["maxTruePeakDb"]) };

    if (const auto& verdict = report["verdict"]; verdict.isObject())
    {
        row.add (describe (verdict));
        hasVerdicts = true;
    }

    rows.push_back (row);
}

juce::String ReportTable::toString() const
{
    juce::StringArray header { "file", "integrated LUFS", "range LU", "max M LUFS", "max S LUFS", "max TP dBTP" };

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
