#pragma once

#include "AnalyseOptions.h"
#include "TagStamper.h"
#include "readings/DeliveryTarget.h"
#include "report/BatchSheet.h"
#include "report/LoudnessReport.h"

#include <optional>

class ProgressDisplay;

/**
    Analyses the files of one command line: each on a worker thread with a plug-in instance of its
    own, --jobs at a time, and prints the reports in the order given, each as soon as it and those
    before it are done (JSON, JSON Lines or the table). The window for --png and the loudness report
    pictures are painted on the calling (message) thread: the framework's fonts serve one thread at a time.
*/
class BatchRunner
{
public:
    enum ExitCode
    {
        success = 0,
        fileFailed = 1,
        badArguments = 2,
        targetMissed = 3
    };

    /** Diagnostics go to the given file descriptor (stderr, or a copy of it kept when the engines are
        silenced). */
    BatchRunner (const AnalyseOptions& optionsToUse, int diagnosticsFd);

    /** Message thread. Runs the batch; the exit code, or 128 + the signal that stopped it (see
        OfflineRenderer::Options::stop): the files finished are reported, the others as interrupted. */
    int run();

    /** Any thread. Writes "korvane-analyse: " and the message as one line. */
    void writeDiagnostic (const juce::String& message) const;

private:
    /** What became of one file. */
    struct Outcome
    {
        juce::var report;   // void when it was not measured
        juce::String error; // the diagnostic line when it was not measured or an output was not written
        juce::StringArray notes;
        juce::String assumedLayout; ///< the layout the channels were weighed as, when the file declares none
        ostrel::MeterReadouts programme;
        std::optional<ostrel::DeliveryTarget::Verdict> verdict;
        std::optional<ostrel::LoudnessReport> picture; // for --report, drawn on the calling thread
        bool done = false;

        /** Adds to the error; an empty message adds nothing. */
        void addError (const juce::String& message);
    };

    Outcome analyseFile (const juce::File& file, ProgressDisplay& progress) const;

    /** Writes what --stamp asks into a measured file, the album's figures among them when it is part of
        one, and adds what was (or with --dry-run would be) written to its report. */
    void stampFile (const juce::File& file, Outcome& outcome, const std::optional<TagStamper::Figures>& album) const;

    /** Measures each album the files form (see --album) and stamps its files; every file is measured. */
    void stampAlbums (std::vector<Outcome>& outcomes) const;
    juce::String paintWindow() const;
    juce::String writeReportPicture (const ostrel::LoudnessReport& picture, const juce::File& file) const;
    juce::String writeSummarySheet (std::vector<ostrel::BatchSheet::Row> rows) const;
    int stopSignal() const;

    const AnalyseOptions& options;
    const int diagnosticsFd;
};
