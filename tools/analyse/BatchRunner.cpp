#include "BatchRunner.h"

#include "AlbumMeter.h"
#include "BextStamper.h"
#include "PluginEditor.h"
#include "ProgressDisplay.h"
#include "ReportPdfWriter.h"
#include "ReportTable.h"
#include "report/BatchSheet.h"
#include "report/LoudnessReportPainter.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
// How often the progress lines are drawn again while files play.
constexpr int progressRedrawMs = 200;

// The rates the plug-in runs at.
constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 192000;

/** A stream as the report lists it. */
juce::var toJson (const MediaDecoder::StreamInfo& stream)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("index", stream.index);
    object->setProperty ("codec", juce::String (stream.codec));
    object->setProperty ("sampleRate", stream.sampleRate);
    object->setProperty ("channels", stream.channels);
    object->setProperty ("layout", juce::String (stream.layout));
    object->setProperty ("layoutDeclared", stream.layoutDeclared);

    if (stream.bitsPerSample > 0)
        object->setProperty ("bitsPerSample", stream.bitsPerSample);

    if (stream.bitRate > 0)
        object->setProperty ("bitRate", (juce::int64) stream.bitRate);

    if (stream.claimedFrames.has_value())
        object->setProperty ("claimedFrames", (juce::int64) *stream.claimedFrames);

    if (! stream.language.empty())
        object->setProperty ("language", juce::String (stream.language));

    return object;
}

/** Times in seconds, as a JSON list. */
juce::var toJson (const std::vector<double>& seconds)
{
    juce::Array<juce::var> list;
    for (const auto s : seconds)
        list.add (s);

    return list;
}

/** The codec as the report picture names it, with the bit depth of lossless audio or the bit rate of
    lossy audio: "PCM 24-bit", "FLAC 16-bit", "MP3 320 kb/s". */
juce::String describeFormat (const MediaDecoder::StreamInfo& stream)
{
    // The codecs whose names are not written in capitals; the others are (PCM, MP3, AAC, FLAC, ALAC).
    constexpr std::pair<const char*, const char*> spelledOut[] = { { "vorbis", "Vorbis" }, { "opus", "Opus" }, { "wavpack", "WavPack" } };

    const auto codec = juce::String (stream.codec);
    auto text = codec.upToFirstOccurrenceOf ("_", false, false).toUpperCase();

    for (const auto& [name, spelling] : spelledOut)
        if (codec == name)
            text = spelling;

    if (stream.bitsPerSample > 0)
        text << " " << stream.bitsPerSample << "-bit" << (codec.startsWith ("pcm_f") ? " float" : "");
    else if (stream.bitRate > 0)
        text << " " << juce::roundToInt ((double) stream.bitRate / 1000.0) << " kb/s";

    return text;
}

/** The decoder for the file's chosen stream, or why there is none (the path follows the reason). */
MediaDecoder::Opened openDecoder (const juce::File& file, int stream)
{
    auto opened = MediaDecoder::open (file.getFullPathName().toStdString(), stream);

    // The plug-in runs at 8 kHz to 192 kHz: a file outside is not measured at a rate it is not.
    if (opened.decoder != nullptr && ! juce::Range<int> (minSampleRate, maxSampleRate + 1).contains (opened.decoder->getStream().sampleRate))
        return { nullptr, "a sample rate of " + std::to_string (opened.decoder->getStream().sampleRate) + " Hz is outside the 8 kHz to 192 kHz measured here: "
                              + file.getFullPathName().toStdString() };

    return opened;
}

/** Writes an output through a file beside it that is renamed over it at the end: a write that fails
    leaves what was there, and a rename never replaces a folder (the framework's replace removes an
    empty one). An error, or empty when it was written. */
juce::String writeOutput (const juce::File& target, const juce::String& what, const std::function<bool (const juce::File&)>& write)
{
    const juce::TemporaryFile temporary (target);
    const auto& written = temporary.getFile();

    if (write (written) && std::rename (written.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return {};

    return "could not write " + what + target.getFullPathName();
}

juce::String interrupted (const juce::String& what)
{
    return "interrupted: " + what;
}
} // namespace

BatchRunner::BatchRunner (const AnalyseOptions& optionsToUse, int diagnosticsFdToUse)
    : options (optionsToUse)
    , diagnosticsFd (diagnosticsFdToUse)
{
}

void BatchRunner::Outcome::addError (const juce::String& message)
{
    if (message.isNotEmpty())
        error = error.isEmpty() ? message : error + "; " + message;
}

int BatchRunner::stopSignal() const
{
    return options.render.stop != nullptr ? options.render.stop->load() : 0;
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

    if (stopSignal() != 0)
    {
        outcome.error = interrupted (path);
        return outcome;
    }

    if (! file.existsAsFile())
    {
        outcome.error = "file not found: " + path;
        return outcome;
    }

    const auto listing = MediaDecoder::listStreams (path.toStdString());
    auto opened = openDecoder (file, options.stream);

    if (opened.decoder == nullptr)
    {
        outcome.error = juce::String (opened.error);
        return outcome;
    }

    auto& decoder = *opened.decoder;
    const auto& stream = decoder.getStream();

    OfflineRenderer renderer;
    const auto slot = progress.start (file.getFileName(), stream.claimedFrames.value_or (0), stream.sampleRate);
    const auto playedToTheEnd = renderer.render (decoder, options.render, [&] (juce::int64 played) { progress.update (slot, played); });
    progress.finish (slot);

    if (! playedToTheEnd)
    {
        outcome.error = interrupted (path);
        return outcome;
    }

    const auto decoded = decoder.getSummary();
    const auto claimed = decoded.claimedFrames.value_or (decoded.framesDecoded);

    if (decoded.truncated)
        outcome.notes.add ("truncated: the header claims " + juce::String (claimed) + " frames, the file holds "
                           + juce::String (decoded.framesDecoded) + "; analysed to its end: " + path);

    if (decoded.skipped > 0)
        outcome.notes.add (juce::String (decoded.skipped) + " damaged packets left out: " + path);

    if (! decoded.stoppedEarly.empty())
        outcome.notes.add ("stopped early (" + juce::String (decoded.stoppedEarly) + "): " + path);

    if (decoded.suspectFrames > 0)
        outcome.notes.add (juce::String (decoded.suspectFrames) + " frames decode above +12 dBFS, likely damage; measured as they are: " + path);

    // With more than two channels the layout decides the weights: an assumed one is said, not only reported.
    if (! stream.layoutDeclared && stream.channels > 2)
    {
        outcome.assumedLayout = juce::String (stream.layout);
        outcome.notes.add ("no channel layout declared; weighed as " + outcome.assumedLayout + ", assumed from its " + juce::String (stream.channels)
                           + " channels: " + path);
    }

    if (! decoded.encoderDelayKnown)
        outcome.notes.add ("the file declares no encoder delay; its first frames of silence are measured: " + path);

    if (options.series != juce::File())
        outcome.addError (writeOutput (options.series, {}, [&] (const juce::File& csv) { return csv.replaceWithText (renderer.seriesAsCsv()); }));

    juce::DynamicObject::Ptr report = new juce::DynamicObject();
    report->setProperty ("file", path);
    report->setProperty ("sampleRate", (double) stream.sampleRate);
    report->setProperty ("channels", stream.channels);
    report->setProperty ("frames", (juce::int64) decoded.framesDecoded);
    report->setProperty ("truncated", decoded.truncated);
    report->setProperty ("claimedFrames", (juce::int64) claimed);
    report->setProperty ("blockSize", options.render.blockSize);
    report->setProperty ("bpm", options.render.bpm);
    renderer.describeInto (*report);

    outcome.programme = renderer.getReadouts();

    if (const auto& p = outcome.programme; p.nonFiniteSamples + p.outOfRangeSamples > 0)
        outcome.notes.add (juce::String (p.nonFiniteSamples) + " samples not finite and " + juce::String (p.outOfRangeSamples)
                           + " beyond +60 dBFS, measured as silence: " + path);

    if (options.target.has_value())
    {
        outcome.verdict = options.target->judge (outcome.programme);
        report->setProperty ("verdict", outcome.verdict->toJson());
    }

    if (options.report.isNotEmpty())
    {
        ostrel::LoudnessReport picture;
        picture.title = file.getFileName();
        picture.format = describeFormat (stream);
        picture.channelLayout = juce::String (stream.layout);
        picture.durationSeconds = (double) decoded.framesDecoded / (double) stream.sampleRate;
        picture.sampleRate = (double) stream.sampleRate;
        picture.channels = stream.channels;
        picture.target = options.target;
        picture.verdict = outcome.verdict;
        picture.programmeTitle = options.title;
        picture.client = options.client;
        picture.engineer = options.engineer;
        picture.note = options.note;
        picture.measuredAt = juce::Time::getCurrentTime();
        renderer.describeInto (picture);
        outcome.picture = std::move (picture);
    }

    // What was read, and how it was measured.
    juce::Array<juce::var> streams;
    for (const auto& s : listing.streams)
        streams.add (toJson (s));

    juce::Array<juce::var> weights;
    for (const auto weight : renderer.getLoudnessWeights())
        weights.add (weight);

    report->setProperty ("stream", stream.index);
    report->setProperty ("streams", streams);
    report->setProperty ("codec", juce::String (stream.codec));
    report->setProperty ("layout", juce::String (stream.layout));
    report->setProperty ("layoutDeclared", stream.layoutDeclared);
    report->setProperty ("channelWeights", weights);

    if (stream.channels == 1)
        report->setProperty ("dualMono", options.render.dualMono);

    if (options.png != juce::File() && stream.channels > 2)
        report->setProperty ("windowDownmix", "stereo");

    report->setProperty ("skippedPackets", decoded.skipped);

    if (decoded.skipped > 0)
        report->setProperty ("skippedAtSeconds", toJson (decoded.skippedAtSeconds));

    if (! decoded.stoppedEarly.empty())
        report->setProperty ("stoppedEarly", juce::String (decoded.stoppedEarly));

    report->setProperty ("encoderDelayKnown", decoded.encoderDelayKnown);
    report->setProperty ("suspectFrames", decoded.suspectFrames);

    if (decoded.suspectFrames > 0)
        report->setProperty ("suspectAtSeconds", toJson (decoded.suspectAtSeconds));

    outcome.report = report.get();

    if (options.stamps() && options.album == AnalyseOptions::Album::none)
        stampFile (file, outcome, std::nullopt);

    return outcome;
}

void BatchRunner::stampFile (const juce::File& file, Outcome& outcome, const std::optional<TagStamper::Figures>& album) const
{
    using namespace ostrel::readings;
    const auto& p = outcome.programme;
    const auto path = file.getFullPathName();
    juce::DynamicObject::Ptr fields = new juce::DynamicObject();
    juce::StringArray shown;
    juce::String error;
    bool written = false;

    if (options.stampBext && file.hasFileExtension (BextStamper::extensions))
    {
        const BextStamper::Loudness loudness { integrated.shown (p), loudnessRange.shown (p), maxTruePeak.shown (p), maxMomentary.shown (p), maxShortTerm.shown (p) };
        const auto values = BextStamper::fieldsFor (loudness);

        for (size_t i = 0; i < values.size(); ++i)
        {
            fields->setProperty (BextStamper::fieldNames[i], values[i]);
            shown.add (juce::String (BextStamper::fieldNames[i]) + "=" + juce::String (values[i]));
        }

        if (! options.dryRun)
            error = BextStamper::stamp (file, loudness, written);
    }
    else if ((options.stampReplayGain || options.stampR128) && file.hasFileExtension (TagStamper::extensions))
    {
        TagStamper::Fields tags;
        error = TagStamper::fieldsFor (options.stampReplayGain, options.stampR128, { integrated.shown (p), maxTruePeak.shown (p) }, album, tags);

        if (error.isNotEmpty())
            error = "cannot tag " + path + ": " + error;

        for (const auto& [name, value] : tags)
        {
            fields->setProperty (name, value);
            shown.add (name + "=" + value);
        }

        if (error.isEmpty() && ! options.dryRun)
            error = TagStamper::stamp (file, tags, written);
    }
    else
    {
        error = "cannot stamp " + path + ": bext goes into WAV, BWF and RF64 files, tags into FLAC, Ogg Vorbis, Opus, MP3 and M4A files";
    }

    auto* stamp = new juce::DynamicObject();
    stamp->setProperty ("fields", fields.get());
    stamp->setProperty ("written", written);
    stamp->setProperty ("dryRun", options.dryRun);

    if (album.has_value())
    {
        auto* albumFigures = new juce::DynamicObject();
        albumFigures->setProperty ("integrated", album->integrated);
        albumFigures->setProperty ("maxTruePeak", album->maxTruePeak);
        stamp->setProperty ("album", albumFigures);
    }

    if (auto* report = outcome.report.getDynamicObject())
        report->setProperty ("stamp", stamp);

    if (options.dryRun && error.isEmpty())
        outcome.notes.add ("would write to " + path + ": " + shown.joinIntoString (", "));

    outcome.addError (error);
}

void BatchRunner::stampAlbums (std::vector<Outcome>& outcomes) const
{
    // The files of each album, in the order given.
    std::map<juce::String, juce::Array<int>> albums;
    for (int i = 0; i < options.files.size(); ++i)
        albums[options.album == AnalyseOptions::Album::perFolder ? options.files[i].getParentDirectory().getFullPathName() : juce::String()].add (i);

    for (const auto& [folder, members] : albums)
    {
        juce::Array<juce::File> files;
        juce::String error;

        for (const auto i : members)
        {
            files.add (options.files[i]);

            if (outcomes[(size_t) i].report.isVoid())
                error = "the album was not measured: not all of its files were";
        }

        const auto readouts = error.isEmpty() ? AlbumMeter::measure (files, options.stream, options.render.dualMono, options.render.stop, error)
                                              : ostrel::MeterReadouts();
        const TagStamper::Figures album { ostrel::readings::integrated.shown (readouts), ostrel::readings::maxTruePeak.shown (readouts) };

        for (const auto i : members)
        {
            auto& outcome = outcomes[(size_t) i];

            if (outcome.report.isVoid())
                continue;

            if (error.isNotEmpty())
                outcome.addError (error + ": " + options.files[i].getFullPathName());
            else
                stampFile (options.files[i], outcome, album);
        }
    }
}

juce::String BatchRunner::paintWindow() const
{
    // The file is decoded again; a fresh instance: the window, not the report, drains its snapshot queue.
    auto opened = openDecoder (options.files[0], options.stream);
    OfflineRenderer windowRenderer;
    const auto picture = opened.decoder != nullptr ? windowRenderer.renderWindow (*opened.decoder, options.render, options.windowSize.x, options.windowSize.y, options.target)
                                                   : juce::Image();

    if (! picture.isValid() && stopSignal() != 0)
        return interrupted ("the window was not painted into " + options.png.getFullPathName());

    return writeOutput (options.png, {}, [&] (const juce::File& file) {
        juce::FileOutputStream out (file);
        const auto written = picture.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out);
        out.flush();
        return written && out.getStatus().wasOk();
    });
}

juce::String BatchRunner::writeReportPicture (const ostrel::LoudnessReport& picture, const juce::File& file) const
{
    if (stopSignal() != 0)
        return interrupted ("the report was not written to " + file.getFullPathName());

    const ostrel::LoudnessReportPainter painter (picture, options.reportSize.x, options.reportSize.y, *ostrel::ReportTheme::named (options.theme));

    return writeOutput (file, "the report ", [&] (const juce::File& temporary) {
        return file.hasFileExtension ("pdf") ? ReportPdfWriter::write ({ &painter.getDrawing() }, temporary) : painter.writeTo (temporary).wasOk();
    });
}

juce::String BatchRunner::writeSummarySheet (std::vector<ostrel::BatchSheet::Row> rows) const
{
    const auto& file = options.summaryReport;
    const ostrel::BatchSheet sheet (std::move (rows), options.target, juce::Time::getCurrentTime(), *ostrel::ReportTheme::named (options.theme));

    return writeOutput (file, "the summary report ", [&] (const juce::File& temporary) {
        if (file.hasFileExtension ("pdf"))
        {
            const auto pages = sheet.pages();
            std::vector<const ostrel::ReportDrawing*> pointers;
            for (const auto& page : pages)
                pointers.push_back (&page);

            return ReportPdfWriter::write (pointers, temporary);
        }

        return ostrel::LoudnessReportPainter::writeDrawing (sheet.wholeSheet(), temporary).wasOk();
    });
}

int BatchRunner::run()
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

    // An album's gain needs all its files measured: the reports wait for the last of them.
    if (options.stamps() && options.album != AnalyseOptions::Album::none)
    {
        for (auto& worker : workers)
            worker.join();

        workers.clear();
        progress.clear();
        stampAlbums (outcomes);
    }

    ReportTable table;
    std::vector<ostrel::BatchSheet::Row> sheetRows;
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
            outcome.addError (paintWindow());

        if (outcome.report.isObject() && outcome.picture.has_value())
            outcome.addError (writeReportPicture (*outcome.picture, options.reportFileFor (options.files[i])));

        outcome.picture.reset();

        progress.clear();

        for (const auto& note : outcome.notes)
            writeDiagnostic (note);

        if (outcome.error.isNotEmpty())
        {
            writeDiagnostic (outcome.error);
            exitCode = fileFailed;

            // What was measured stays, with the output that failed beside it.
            if (auto* measured = outcome.report.getDynamicObject())
                measured->setProperty ("error", outcome.error);
        }
        else if (exitCode == success && outcome.verdict.has_value() && ! outcome.verdict->passes())
        {
            exitCode = targetMissed;
        }

        if (options.summaryReport != juce::File())
            sheetRows.push_back ({ options.files[i].getFileName(), outcome.report.isVoid() ? std::nullopt : std::optional (outcome.programme), outcome.verdict, outcome.error });

        if (options.table)
        {
            if (outcome.report.isVoid())
                table.addError (options.names[i], outcome.error);
            else
                table.add (options.names[i] + (outcome.assumedLayout.isEmpty() ? juce::String() : " [" + outcome.assumedLayout + " assumed]"),
                           outcome.programme, outcome.verdict);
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

    if (options.summaryReport != juce::File() && stopSignal() == 0)
    {
        if (const auto error = writeSummarySheet (std::move (sheetRows)); error.isNotEmpty())
        {
            writeDiagnostic (error);
            exitCode = fileFailed;
        }
    }

    // The shell's convention for a program a signal stopped.
    if (const auto signal = stopSignal(); signal != 0)
        return 128 + signal;

    return exitCode;
}
