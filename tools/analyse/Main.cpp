// korvane-analyse: plays audio files through the plug-in as a host would and prints a JSON report per file.

#include "AudioDataExtent.h"
#include "DeliveryTarget.h"
#include "OfflineRenderer.h"
#include "PluginEditor.h"
#include "ProgressDisplay.h"
#include "ReportTable.h"
#include "core/Preferences.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{
constexpr auto usage = "usage: korvane-analyse [--block N] [--bpm BPM] [--jobs N] [--table] [--quiet] "
                       "[--target NAME | --lufs X --tolerance T --max-true-peak P] "
                       "[--series CSV] [--png PNG [--size WxH]] FILE...";

constexpr auto formatsRead = "WAV, AIFF, FLAC, Ogg Vorbis or MP3";

enum ExitCode
{
    success = 0,
    fileFailed = 1,
    badArguments = 2,
    targetMissed = 3
};

// How often the progress lines are drawn again while files play.
constexpr int progressRedrawMs = 200;

/** Where the tool's own diagnostics go: stderr, kept even when --quiet sends the engines' lines away. */
int diagnosticsFd = STDERR_FILENO;

void writeDiagnostic (const juce::String& message)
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

/**
    The window that --png paints keeps per-user files like every window of the plug-in: it reads the
    preferences and stores its opening time as the last launch, which tells the plug-in which crash
    reports are new. This tool is not the user's plug-in, so it runs with a home of its own that
    goes when it ends, with usage data switched off and no analytics key: it never touches the
    user's preferences, settings or documents, and never sends anything.
*/
class ScopedToolHome
{
public:
    ScopedToolHome()
        : home (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvane-analyse-" + juce::Uuid().toString()))
    {
        if (const auto* previousHome = std::getenv ("HOME"))
            previous = previousHome;

        (void) home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        for (const auto* key : { "KORVANE_POSTHOG_API_KEY", "POSTHOG_API_KEY" })
            unsetenv (key);

        (void) ostrel::Preferences().setTelemetryEnabled (false, true);
    }

    ~ScopedToolHome()
    {
        if (previous.has_value())
            setenv ("HOME", previous->c_str(), 1);

        (void) home.deleteRecursively();
    }

private:
    const juce::File home;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedToolHome)
};

struct Arguments
{
    juce::StringArray names; // as given, for the table
    juce::Array<juce::File> files;
    juce::File series;
    juce::File png;
    juce::Point<int> windowSize { OstrelAudioProcessorEditor::defaultWidth, OstrelAudioProcessorEditor::defaultHeight };
    bool hasSize = false;
    int jobs = juce::jmax (1, juce::SystemStats::getNumCpus());
    bool table = false;
    bool quiet = false;
    bool help = false;
    std::optional<DeliveryTarget> target;
    OfflineRenderer::Options options;
};

/** "WxH" within the window's size limits. */
bool parseWindowSize (const juce::String& text, juce::Point<int>& size)
{
    using Editor = OstrelAudioProcessorEditor;
    const auto isNumber = [] (const juce::String& s) { return s.isNotEmpty() && s.length() <= 5 && s.containsOnly ("0123456789"); };
    const auto width = text.upToFirstOccurrenceOf ("x", false, false);
    const auto height = text.fromFirstOccurrenceOf ("x", false, false);

    if (! isNumber (width) || ! isNumber (height))
        return false;

    size = { width.getIntValue(), height.getIntValue() };
    return juce::Range<int> (Editor::minWidth, Editor::maxWidth + 1).contains (size.x)
           && juce::Range<int> (Editor::minHeight, Editor::maxHeight + 1).contains (size.y);
}

/** A finite number, the whole text of the argument. */
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-.0123456789"))
        return false;

    value = trimmed.getDoubleValue();
    return std::isfinite (value);
}

/** Parses the command line; returns an error text, or an empty string on success. */
juce::String parse (const juce::StringArray& args, Arguments& parsed)
{
    std::optional<double> lufs, tolerance, maxTruePeak;
    bool afterOptions = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();

        if (afterOptions || ! arg.startsWith ("--"))
        {
            parsed.names.add (arg);
            parsed.files.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
        }
        else if (arg == "--")
        {
            afterOptions = true;
        }
        else if (arg == "--help")
        {
            parsed.help = true;
        }
        else if (arg == "--table")
        {
            parsed.table = true;
        }
        else if (arg == "--quiet")
        {
            parsed.quiet = true;
        }
        else if (arg == "--block" && hasValue)
        {
            parsed.options.blockSize = args[++i].getIntValue();

            if (parsed.options.blockSize < 1 || parsed.options.blockSize > 1 << 20)
                return "--block takes a whole number from 1 to 1048576";
        }
        else if (arg == "--bpm" && hasValue)
        {
            parsed.options.bpm = args[++i].getDoubleValue();

            if (! (parsed.options.bpm > 0.0 && parsed.options.bpm <= 999.0))
                return "--bpm takes a tempo above 0 and up to 999";
        }
        else if (arg == "--jobs" && hasValue)
        {
            const auto text = args[++i];
            parsed.jobs = text.getIntValue();

            if (! text.containsOnly ("0123456789") || parsed.jobs < 1 || parsed.jobs > 256)
                return "--jobs takes a whole number from 1 to 256";
        }
        else if (arg == "--target" && hasValue)
        {
            parsed.target = DeliveryTarget::named (args[++i]);

            if (! parsed.target.has_value())
                return "--target takes streaming, ebu-r128 or atsc-a85 (see --help)";
        }
        else if ((arg == "--lufs" || arg == "--tolerance" || arg == "--max-true-peak") && hasValue)
        {
            double value = 0.0;

            if (! parseNumber (args[++i], value))
                return arg + " takes a number";

            (arg == "--lufs" ? lufs : arg == "--tolerance" ? tolerance
                                                           : maxTruePeak) = value;
        }
        else if (arg == "--series" && hasValue)
        {
            parsed.series = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        }
        else if (arg == "--png" && hasValue)
        {
            parsed.png = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        }
        else if (arg == "--size" && hasValue)
        {
            parsed.hasSize = true;

            if (! parseWindowSize (args[++i], parsed.windowSize))
                return "--size takes WxH from 700x450 to 2800x1800";
        }
        else
        {
            return usage;
        }
    }

    if (parsed.help)
        return {};

    if (lufs || tolerance || maxTruePeak)
    {
        if (parsed.target.has_value())
            return "--target and a custom target (--lufs, --tolerance, --max-true-peak) exclude each other";

        if (! (lufs && tolerance && maxTruePeak))
            return "a custom target needs --lufs, --tolerance and --max-true-peak";

        if (*tolerance < 0.0)
            return "--tolerance takes a number of LU from 0 up";

        parsed.target = DeliveryTarget { "custom", *lufs, *tolerance, *maxTruePeak };
    }

    if (parsed.hasSize && parsed.png == juce::File())
        return "--size needs --png";

    if (parsed.files.isEmpty())
        return usage;

    if (parsed.files.size() > 1 && (parsed.series != juce::File() || parsed.png != juce::File()))
        return "--series and --png take a single FILE";

    return {};
}

juce::String helpText()
{
    return juce::String (usage) + "\n\n"
           + "Plays each FILE (" + formatsRead + ") through the plug-in as a host bounces a track and prints\n"
                                                 "what it measured: one JSON object for one file, one per line (JSON Lines) for several, in the\n"
                                                 "order given, or with --table an aligned table.\n\n"
                                                 "  --block N          block size in samples (default 512)\n"
                                                 "  --bpm BPM          tempo of the play head (default 120)\n"
                                                 "  --jobs N           files analysed at once (default: the number of cores)\n"
                                                 "  --table            a table for people instead of JSON\n"
                                                 "  --quiet            no diagnostic lines from the engines\n"
                                                 "  --target NAME      judge each file against a delivery target:\n"
           + DeliveryTarget::describeBuiltIns()
           + "  --lufs X --tolerance T --max-true-peak P\n"
             "                     a custom target: X LUFS integrated +/-T LU, true peak <= P dBTP\n"
             "  --series CSV       the readings of every analysis pass (one FILE only)\n"
             "  --png PNG          the plug-in window as it looks at the end (one FILE only)\n"
             "  --size WxH         its size, 700x450 to 2800x1800 (default 1400x900)\n\n"
             "Exit code: 0 all done, 1 a file could not be analysed, 2 bad arguments, 3 a file missed its target.\n";
}

/** What became of one file. */
struct Outcome
{
    juce::var report;   // void when it failed
    juce::String error; // the diagnostic line when it failed
    juce::StringArray notes;
    bool done = false;
};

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

/** Analyses one file on the calling thread with a processor of its own. */
Outcome analyseFile (const juce::File& file, const Arguments& args, ProgressDisplay& progress)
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
        outcome.error = juce::String ("not a readable ") + formatsRead + " file: " + path;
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
    renderer.render (*reader, frames, args.options, [&] (juce::int64 played) { progress.update (slot, played); });
    progress.finish (slot);

    if (args.series != juce::File() && ! args.series.replaceWithText (renderer.seriesAsCsv()))
    {
        outcome.error = "could not write " + args.series.getFullPathName();
        return outcome;
    }

    juce::DynamicObject::Ptr report = new juce::DynamicObject();
    report->setProperty ("file", path);
    report->setProperty ("sampleRate", reader->sampleRate);
    report->setProperty ("channels", (int) reader->numChannels);
    report->setProperty ("frames", frames);
    report->setProperty ("truncated", truncated);
    report->setProperty ("claimedFrames", claimedFrames);
    report->setProperty ("blockSize", args.options.blockSize);
    report->setProperty ("bpm", args.options.bpm);
    renderer.describeInto (*report);

    if (args.target.has_value())
        report->setProperty ("verdict", args.target->judge (report->getProperty ("summary")));

    outcome.report = report.get();
    return outcome;
}

/** Message thread: paints the window for the one file; an error text, or empty. */
juce::String paintWindow (const Arguments& args, juce::int64 frames)
{
    const auto reader = openReader (args.files[0]);

    // A fresh instance: the window, not the report, drains this one's snapshot queue.
    OfflineRenderer windowRenderer;
    const auto picture = reader != nullptr ? windowRenderer.renderWindow (*reader, frames, args.options, args.windowSize.x, args.windowSize.y)
                                           : juce::Image();
    const auto written = picture.isValid() && args.png.deleteFile() && [&] {
        juce::FileOutputStream out (args.png);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out);
    }();

    return written ? juce::String() : "could not write " + args.png.getFullPathName();
}

/** Sends the engines' diagnostic lines (written straight to stderr) away; the tool's own stay. */
void silenceEngines()
{
    const auto devNull = ::open ("/dev/null", O_WRONLY);
    const auto kept = ::dup (STDERR_FILENO);

    if (devNull < 0 || kept < 0)
        return;

    diagnosticsFd = kept;
    ::dup2 (devNull, STDERR_FILENO);
    ::close (devNull);
}
} // namespace

int main (int argc, char** argv)
{
    // Outlives the framework, which may still save per-user files while it shuts down.
    const ScopedToolHome home;
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray argList;
    for (int i = 1; i < argc; ++i)
        argList.add (juce::String::fromUTF8 (argv[i]));

    Arguments args;

    if (const auto error = parse (argList, args); error.isNotEmpty())
    {
        writeDiagnostic (error);
        return badArguments;
    }

    if (args.help)
    {
        std::cout << helpText() << std::flush;
        return success;
    }

    if (args.quiet)
        silenceEngines();

    const auto count = args.files.size();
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
            auto outcome = analyseFile (args.files[i], args, progress);
            const std::lock_guard<std::mutex> guard (lock);
            outcomes[(size_t) i] = std::move (outcome);
            outcomes[(size_t) i].done = true;
            finished.notify_all();
        }
    };

    std::vector<std::thread> workers;
    for (int j = 0; j < juce::jmin (args.jobs, count); ++j)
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

        if (outcome.report.isObject() && args.png != juce::File())
            if (const auto error = paintWindow (args, (juce::int64) outcome.report["frames"]); error.isNotEmpty())
                outcome = { {}, error, outcome.notes, true };

        progress.clear();

        for (const auto& note : outcome.notes)
            writeDiagnostic (note);

        if (outcome.report.isVoid())
        {
            writeDiagnostic (outcome.error);
            exitCode = fileFailed;
        }
        else if (exitCode == success && outcome.report["verdict"].isObject() && ! (bool) outcome.report["verdict"]["pass"])
        {
            exitCode = targetMissed;
        }

        if (args.table)
        {
            table.add (args.names[i], outcome.report, outcome.error);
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
                error->setProperty ("file", args.files[i].getFullPathName());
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

    if (args.table)
        std::cout << table.toString() << std::flush;

    return exitCode;
}
