#include "BatchRunner.h"

#include "AudioDataExtent.h"
#include "PluginEditor.h"
#include "ProgressDisplay.h"
#include "ReportTable.h"

#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace
{
// How often the progress lines are drawn again while files play.
constexpr int progressRedrawMs = 200;

/** A reader for the file, or nullptr when no registered format reads it. The file is read through a
    buffer: the plug-in takes blocks of a few hundred frames, and a system call for each costs more
    than the reading. */
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    constexpr int readBufferBytes = 1 << 18;
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (
        formats.createReaderFor (std::make_unique<juce::BufferedInputStream> (stream.release(), readBufferBytes, true)));
}

} // namespace

BatchRunner::BatchRunner (const AnalyseOptions& optionsToUse, int diagnosticsFdToUse)
    : options (optionsToUse)
    , diagnosticsFd (diagnosticsFdToUse)
{
}

void BatchRunner::writeDiagnostic (const juce::String& message) const
{
    const auto line = ("korvane-analyse: " + message + "\n").toStdString();

    for (size_t done = 0; done < line.size();)
    {
        const auto written = ::write (diagnosticsFd, line.data() + done, line.size() - done);

        if (written <= 0)
            return;

        done += (size_t) written;
    }
}

BatchRunner::Outcome BatchRunner::analyseFile (const juce::File& file, ProgressDisplay& progress) const
{
    Outcome outcome;
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
    {
        outcome.error = "file not found: " + path;
        return outcome;
    }

    const auto reader = openReader (file);

    if (reader == nullptr)
    {
        outcome.error = juce::String ("not a readable ") + AnalyseOptions::formatsRead + " file: " + path;
        return outcome;
    }

    // The framework plays a header's claim to its end, with silence where the file was cut short.
    const auto claimedFrames = reader->lengthInSamples;
    const auto present = AudioDataExtent::framesInFile (file, (int) reader->numChannels * (int) reader->bitsPerSample / 8);
    const auto frames = juce::jmin (claimedFrames, present.value_or (claimedFrames));
    const auto truncated = frames < claimedFrames;

    if (frames <= 0 || reader->numChannels == 0 || reader->sampleRate <= 0.0)
    {
        outcome.error = "the file holds no audio: " + path;
        return outcome;
    }

    if (truncated)
        outcome.notes.add ("truncated: the header claims " + juce::String (claimedFrames) + " frames, the file holds "
                           + juce::String (frames) + "; analysed to its end: " + path);

    OfflineRenderer renderer;
    const auto slot = progress.start (file.getFileName(), frames, reader->sampleRate);
    renderer.render (*reader, frames, options.render, [&] (juce::int64 played) { progress.update (slot, played); });
    progress.finish (slot);

    if (options.series != juce::File() && ! options.series.replaceWithText (renderer.seriesAsCsv()))
    {
        outcome.error = "could not write " + options.series.getFullPathName();
        return outcome;
    }

    juce::DynamicObject::Ptr report = new juce::DynamicObject();
    report->setProperty ("file", path);
    report->setProperty ("sampleRate", reader->sampleRate);
    report->setProperty ("channels", (int) reader->numChannels);
    report->setProperty ("frames", frames);
    report->setProperty ("truncated", truncated);
    report->setProperty ("claimedFrames", claimedFrames);
    report->setProperty ("blockSize", options.render.blockSize);
    report->setProperty ("bpm", options.render.bpm);
    renderer.describeInto (*report);

    outcome.programme = renderer.getReadouts();

    if (options.target.has_value())
    {
        outcome.verdict = options.target->judge (outcome.programme);
        report->setProperty ("verdict", outcome.verdict->toJson());
    }

    outcome.report = report.get();
    return outcome;
}

juce::String BatchRunner::paintWindow (juce::int64 frames) const
{
    const auto reader = openReader (options.files[0]);

    // A fresh instance: the window, not the report, drains this one's snapshot queue.
    OfflineRenderer windowRenderer;
    const auto picture = reader != nullptr ? windowRenderer.renderWindow (*reader, frames, options.render, options.windowSize.x, options.windowSize.y, options.target)
                                           : juce::Image();
    const auto written = picture.isValid() && options.png.deleteFile() && [&] {
        juce::FileOutputStream out (options.png);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out);
    }();

    return written ? juce::String() : "could not write " + options.png.getFullPathName();
}

BatchRunner::ExitCode BatchRunner::run()
{
    const auto count = options.files.size();
    std::vector<Outcome> outcomes ((size_t) count);
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<int> nextFile { 0 };
    ProgressDisplay progress (diagnosticsFd);

    // Each worker takes the next file in turn, with a processor of its own: results do not depend on
    // the order or on each other.
    const auto work = [&] {
        for (int i = nextFile++; i < count; i = nextFile++)
        {
            auto outcome = analyseFile (options.files[i], progress);
            const std::lock_guard<std::mutex> guard (lock);
            outcomes[(size_t) i] = std::move (outcome);
            outcomes[(size_t) i].done = true;
            finished.notify_all();
        }
    };

    std::vector<std::thread> workers;
    for (int j = 0; j < juce::jmin (options.jobs, count); ++j)
        workers.emplace_back (work);

    ReportTable table;
    auto exitCode = success;

    // Reports go out in the order given, each as soon as it and those before it are done.
    for (int i = 0; i < count; ++i)
    {
        auto& outcome = outcomes[(size_t) i];
        {
            std::unique_lock<std::mutex> guard (lock);

            while (! outcome.done)
            {
                guard.unlock();
                progress.redraw();
                guard.lock();
                finished.wait_for (guard, std::chrono::milliseconds (progressRedrawMs), [&] { return outcome.done; });
            }
        }

        if (outcome.report.isObject() && options.png != juce::File())
        {
            if (const auto error = paintWindow ((juce::int64) outcome.report["frames"]); error.isNotEmpty())
            {
                outcome.report = juce::var();
                outcome.error = error;
            }
        }

        progress.clear();

        for (const auto& note : outcome.notes)
            writeDiagnostic (note);

        if (outcome.report.isVoid())
        {
            writeDiagnostic (outcome.error);
            exitCode = fileFailed;
        }
        else if (exitCode == success && outcome.verdict.has_value() && ! outcome.verdict->passes())
        {
            exitCode = targetMissed;
        }

        if (options.table)
        {
            if (outcome.report.isVoid())
                table.addError (options.names[i], outcome.error);
            else
                table.add (options.names[i], outcome.programme, outcome.verdict);
        }
        else if (count == 1)
        {
            if (outcome.report.isObject())
                std::cout << juce::JSON::toString (outcome.report, false, 6) << std::endl;
        }
        else
        {
            auto line = outcome.report;

            if (line.isVoid())
            {
                auto* error = new juce::DynamicObject();
                error->setProperty ("file", options.files[i].getFullPathName());
                error->setProperty ("error", outcome.error);
                line = error;
            }

            std::cout << juce::JSON::toString (line, true, 6) << std::endl;
        }

        progress.redraw();
    }

    for (auto& worker : workers)
        worker.join();

    progress.clear();

    if (options.table)
        std::cout << table.toString() << std::flush;

    return exitCode;
}
