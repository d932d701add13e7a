// korvane-analyse: plays an audio file through the plug-in as a host would and prints a JSON report.

#include "OfflineRenderer.h"
#include "PluginEditor.h"
#include "core/Preferences.h"

#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
constexpr auto usage = "usage: korvane-analyse [--block N] [--bpm BPM] [--series CSV] [--png PNG [--size WxH]] FILE";

int fail (const juce::String& message, int exitCode = 1)
{
    std::cerr << "korvane-analyse: " << message << std::endl;
    return exitCode;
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
    juce::File file;
    juce::File series;
    juce::File png;
    juce::Point<int> windowSize { OstrelAudioProcessorEditor::defaultWidth, OstrelAudioProcessorEditor::defaultHeight };
    bool hasSize = false;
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

/** Parses the command line; returns an error text, or an empty string on success. */
juce::String parse (const juce::StringArray& args, Arguments& parsed)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();

        if (arg == "--block" && hasValue)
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
        else if (arg.startsWith ("--") || parsed.file != juce::File())
        {
            return usage;
        }
        else
        {
            parsed.file = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        }
    }

    if (parsed.hasSize && parsed.png == juce::File())
        return "--size needs --png";

    return parsed.file == juce::File() ? juce::String (usage) : juce::String();
}
} // namespace

int main (int argc, char** argv)
{
    // Outlives the framework, which may still save per-user files while it shuts down.
    const ScopedToolHome home;
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Arguments parsed;

    if (const auto error = parse (args, parsed); error.isNotEmpty())
        return fail (error, 2);

    if (! parsed.file.existsAsFile())
        return fail ("file not found: " + parsed.file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (parsed.file));

    if (reader == nullptr)
        return fail ("not a readable WAV, AIFF or FLAC file: " + parsed.file.getFullPathName());

    if (reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->sampleRate <= 0.0)
        return fail ("the file holds no audio: " + parsed.file.getFullPathName());

    OfflineRenderer renderer;

    if (const auto rendered = renderer.render (*reader, parsed.options); rendered.failed())
        return fail (rendered.getErrorMessage() + ": " + parsed.file.getFullPathName());

    if (parsed.series != juce::File() && ! parsed.series.replaceWithText (renderer.seriesAsCsv()))
        return fail ("could not write " + parsed.series.getFullPathName());

    if (parsed.png != juce::File())
    {
        // A fresh instance: the window, not the report, drains this one's snapshot queue.
        OfflineRenderer windowRenderer;
        const auto picture = windowRenderer.renderWindow (*reader, parsed.options, parsed.windowSize.x, parsed.windowSize.y);
        const auto written = parsed.png.deleteFile() && [&] {
            juce::FileOutputStream out (parsed.png);
            return out.openedOk() && juce::PNGImageFormat().writeImageToStream (picture, out);
        }();

        if (! written)
            return fail ("could not write " + parsed.png.getFullPathName());
    }

    juce::DynamicObject::Ptr report = new juce::DynamicObject();
    report->setProperty ("file", parsed.file.getFullPathName());
    report->setProperty ("sampleRate", reader->sampleRate);
    report->setProperty ("channels", (int) reader->numChannels);
    report->setProperty ("frames", (juce::int64) reader->lengthInSamples);
    report->setProperty ("blockSize", parsed.options.blockSize);
    report->setProperty ("bpm", parsed.options.bpm);
    renderer.describeInto (*report);

    std::cout << juce::JSON::toString (juce::var (report.get()), false, 6) << std::endl;
    return 0;
}
