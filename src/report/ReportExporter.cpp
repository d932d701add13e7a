#include "report/ReportExporter.h"

#include "readings/Readings.h"
#include "report/LoudnessReportPainter.h"

namespace ostrel
{

namespace
{
/** Every row of one generation of the history; a restart during the read starts the read again. */
std::vector<ProgrammeHistory::Row> readWhole (const ProgrammeHistory& history)
{
    constexpr int attempts = 4;
    std::vector<ProgrammeHistory::Row> rows;

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        rows.clear();
        const auto generation = history.getGeneration();
        rows.reserve ((size_t) history.size());

        if (history.read (generation, 0, history.size(), [&rows] (const ProgrammeHistory::Row& row) { rows.push_back (row); }))
            return rows;
    }

    return {};
}

juce::String cell (double value)
{
    return std::isnan (value) ? juce::String() : juce::String (value, 6);
}
} // namespace

LoudnessReport ReportExporter::makeReport (const Programme& programme, const juce::String& title)
{
    LoudnessReport report;
    report.title = title;
    report.format = "measured in the plug-in";
    report.sampleRate = programme.sampleRate;
    report.channels = programme.channels;

    for (const auto& row : readWhole (programme.history))
    {
        MeterReadouts readouts;
        readouts.momentaryLufs = row.momentaryLufs;
        readouts.shortTermLufs = row.shortTermLufs;
        readouts.integratedLufs = row.integratedLufs;
        report.series.push_back (LoudnessReport::Step::of (row.timeSeconds, readouts, row.truePeakDb));
    }

    report.durationSeconds = report.series.empty() ? 0.0 : report.series.back().timeSeconds;
    report.setSummary (programme.readouts);
    report.target = programme.target;

    if (programme.target.has_value())
        report.verdict = programme.target->judge (programme.readouts);

    return report;
}

juce::String ReportExporter::makeCsv (const LoudnessReport& report, const MeterReadouts& programmeReadouts)
{
    juce::String csv;
    csv << "timeSeconds," << readings::momentary.key << "," << readings::shortTerm.key << "," << readings::integrated.key << "," << LoudnessReport::Step::truePeakKey << "\n";

    for (const auto& step : report.series)
        csv << juce::String (step.timeSeconds, 6) << "," << cell (step.momentaryLufs) << "," << cell (step.shortTermLufs) << ","
            << cell (step.integratedLufs) << "," << cell (step.truePeakDb) << "\n";

    csv << "\nreading,value\n";

    for (const auto* reading : readings::reportSummary())
    {
        const auto value = reading->shown (programmeReadouts);
        csv << reading->key << "," << (reading->kind == ReadingKind::count ? juce::String ((juce::int64) value) : cell (value)) << "\n";
    }

    if (report.target.has_value())
    {
        csv << "target," << report.target->describeValues().replace (",", ";") << "\n";

        if (report.verdict.has_value())
            csv << "verdict," << report.verdict->describe().replace (",", ";") << "\n";
    }

    return csv;
}

juce::Result ReportExporter::exportTo (const juce::File& folder, const juce::String& stem, const Programme& programme)
{
    if (! folder.isDirectory() && ! folder.createDirectory())
        return juce::Result::fail ("cannot create the folder " + folder.getFullPathName());

    const auto report = makeReport (programme, stem);
    const auto picture = LoudnessReportPainter (report).writeTo (folder.getChildFile (stem + ".png"));

    if (picture.failed())
        return picture;

    const auto csvFile = folder.getChildFile (stem + ".csv");

    if (! csvFile.replaceWithText (makeCsv (report, programme.readouts)))
        return juce::Result::fail ("cannot write " + csvFile.getFullPathName());

    return juce::Result::ok();
}

} // namespace ostrel
