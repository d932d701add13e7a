#include "AnalyseOptions.h"

#include "PluginEditor.h"
#include "report/LoudnessReportLayout.h"

#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace
{
/** "WxH": two whole numbers of up to five digits. */
std::optional<juce::Point<int>> parseSize (const juce::String& text)
{
    const auto isNumber = [] (const juce::String& s) { return s.isNotEmpty() && s.length() <= 5 && s.containsOnly ("0123456789"); };
    const auto width = text.upToFirstOccurrenceOf ("x", false, false);
    const auto height = text.fromFirstOccurrenceOf ("x", false, false);

    if (! isNumber (width) || ! isNumber (height))
        return std::nullopt;

    return juce::Point<int> (width.getIntValue(), height.getIntValue());
}

bool within (juce::Point<int> size, juce::Point<int> smallest, juce::Point<int> largest)
{
    return juce::Range<int> (smallest.x, largest.x + 1).contains (size.x) && juce::Range<int> (smallest.y, largest.y + 1).contains (size.y);
}

constexpr auto namePattern = "{name}";

/** A finite number, the whole text of the argument. */
bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-.0123456789"))
        return false;

    value = trimmed.getDoubleValue();
    return std::isfinite (value);
}

/** What an output writes, and how an earlier output of it begins. */
struct OutputKind
{
    const char* description;
    std::string_view start;
    bool anywhereInHead; ///< an SVG document may open with an XML declaration before its root
};

const OutputKind seriesKind { "a series CSV", OfflineRenderer::seriesFirstColumn, false };
const OutputKind pngKind { "a PNG picture", "\x89PNG\r\n\x1a\n", false };
const OutputKind svgKind { "an SVG picture", "<svg", true };
const OutputKind pdfKind { "a PDF document", "%PDF-", false };

/** The kind a picture's file name asks for. */
const OutputKind& pictureKind (const juce::File& file)
{
    return file.hasFileExtension ("svg") ? svgKind : file.hasFileExtension ("pdf") ? pdfKind
                                                                                   : pngKind;
}

/** Whether replacing the file loses nothing but an earlier output of this kind: it is an empty file, or a
    file that begins as this kind of output does. Anything else (a device, a pipe, a file that cannot be
    read) is not replaced, nor read beyond its type. */
bool holdsOnly (const juce::File& file, const OutputKind& kind)
{
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    juce::FileInputStream in (file);
    char head[512];
    const auto length = in.openedOk() ? in.read (head, (int) sizeof (head)) : -1;

    if (length < 0)
        return false;

    const auto at = std::string_view (head, (size_t) length).find (kind.start);
    return length == 0 || at == 0 || (kind.anywhereInHead && at != std::string_view::npos);
}

/** What makes two paths the same file: an existing file by its device and inode (a link or another
    spelling of its path is still that file), a path to nothing by its text. */
juce::String identityOf (const juce::File& file)
{
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0)
        return juce::String ((juce::uint64) info.st_dev) + ":" + juce::String ((juce::uint64) info.st_ino);

    return file.getFullPathName();
}
} // namespace

AnalyseOptions::AnalyseOptions()
    : windowSize (OstrelAudioProcessorEditor::defaultWidth, OstrelAudioProcessorEditor::defaultHeight)
    , reportSize (ostrel::LoudnessReportLayout::defaultWidth, ostrel::LoudnessReportLayout::defaultHeight)
{
}

juce::String AnalyseOptions::parse (const juce::StringArray& args, const juce::File& userHome)
{
    std::optional<double> lufs, tolerance, maxTruePeak;
    std::optional<juce::Point<int>> size;
    bool afterOptions = false;

    // The tool later runs with a home of its own, so "~" is read here, from the user's. Any other name
    // is taken from the working folder, "~name" as a file of that name (not a user's home).
    const auto fileNamed = [&userHome] (const juce::String& arg) {
        if (arg == "~" || arg.startsWith ("~/"))
            return userHome.getChildFile (arg.substring (2));

        return juce::File::getCurrentWorkingDirectory().getChildFile (arg.startsWithChar ('~') ? "./" + arg : arg);
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();

        if (afterOptions || ! arg.startsWith ("--"))
        {
            names.add (arg);
            files.add (fileNamed (arg));
        }
        else if (arg == "--")
        {
            afterOptions = true;
        }
        else if (arg == "--help")
        {
            help = true;
        }
        else if (arg == "--version")
        {
            version = true;
        }
        else if (arg == "--table")
        {
            table = true;
        }
        else if (arg == "--dual-mono")
        {
            render.dualMono = true;
        }
        else if (arg == "--stream" && hasValue)
        {
            const auto text = args[++i];
            stream = text.getIntValue();

            if (! text.containsOnly ("0123456789") || text.isEmpty() || stream > 255)
                return "--stream takes a whole number from 0 to 255";
        }
        else if (arg == "--quiet")
        {
            quiet = true;
        }
        else if (arg == "--verbose")
        {
            verbose = true;
        }
        else if (arg == "--block" && hasValue)
        {
            render.blockSize = args[++i].getIntValue();

            if (render.blockSize < 1 || render.blockSize > 1 << 20)
                return "--block takes a whole number from 1 to 1048576";
        }
        else if (arg == "--bpm" && hasValue)
        {
            render.bpm = args[++i].getDoubleValue();

            if (! (render.bpm > 0.0 && render.bpm <= 999.0))
                return "--bpm takes a tempo above 0 and up to 999";
        }
        else if (arg == "--jobs" && hasValue)
        {
            const auto text = args[++i];
            jobs = text.getIntValue();

            if (! text.containsOnly ("0123456789") || jobs < 1 || jobs > 256)
                return "--jobs takes a whole number from 1 to 256";
        }
        else if (arg == "--target" && hasValue)
        {
            target = ostrel::DeliveryTarget::named (args[++i]);

            if (! target.has_value())
                return "--target takes streaming, ebu-r128, atsc-a85 or podcast (see --help)";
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
            series = fileNamed (args[++i]);
        }
        else if (arg == "--png" && hasValue)
        {
            png = fileNamed (args[++i]);
        }
        else if (arg == "--report" && hasValue)
        {
            report = fileNamed (args[++i]).getFullPathName();

            if (! juce::File (report).hasFileExtension ("png;svg;pdf"))
                return "--report takes a file name ending in .png, .svg or .pdf";
        }
        else if (arg == "--summary-report" && hasValue)
        {
            summaryReport = fileNamed (args[++i]);

            if (! summaryReport.hasFileExtension ("png;svg;pdf"))
                return "--summary-report takes a file name ending in .pdf, .png or .svg";
        }
        else if (arg == "--theme" && hasValue)
        {
            theme = args[++i];

            if (theme != "dark" && theme != "light")
                return "--theme takes dark or light";
        }
        else if ((arg == "--title" || arg == "--client" || arg == "--engineer" || arg == "--note") && hasValue)
        {
            (arg == "--title" ? title : arg == "--client" ? client
                                    : arg == "--engineer" ? engineer
                                                          : note) = args[++i];
        }
        else if (arg == "--stamp" && hasValue)
        {
            const auto kind = args[++i];

            if (kind == "bext")
                stampBext = true;
            else if (kind == "replaygain")
                stampReplayGain = true;
            else if (kind == "r128")
                stampR128 = true;
            else
                return "--stamp takes bext, replaygain or r128";
        }
        else if (arg == "--album" || arg == "--album-per-folder")
        {
            if (album != Album::none)
                return "--album and --album-per-folder exclude each other";

            album = arg == "--album" ? Album::filesGiven : Album::perFolder;
        }
        else if (arg == "--dry-run")
        {
            dryRun = true;
        }
        else if (arg == "--size" && hasValue)
        {
            size = parseSize (args[++i]);

            if (! size.has_value())
                return "--size takes WxH, such as 1600x900";
        }
        else
        {
            return usage;
        }
    }

    if (help || version)
        return {};

    if (quiet && verbose)
        return "--quiet and --verbose exclude each other";

    if (lufs || tolerance || maxTruePeak)
    {
        if (target.has_value())
            return "--target and a custom target (--lufs, --tolerance, --max-true-peak) exclude each other";

        if (! (lufs && tolerance && maxTruePeak))
            return "a custom target needs --lufs, --tolerance and --max-true-peak";

        if (*tolerance < 0.0)
            return "--tolerance takes a number of LU from 0 up";

        target = ostrel::DeliveryTarget::custom (*lufs, *tolerance, *maxTruePeak);
    }

    if (size.has_value())
    {
        using Editor = OstrelAudioProcessorEditor;
        using Layout = ostrel::LoudnessReportLayout;

        if (png == juce::File() && report.isEmpty())
            return "--size needs --png or --report";

        if (png != juce::File() && ! within (*size, { Editor::minWidth, Editor::minHeight }, { Editor::maxWidth, Editor::maxHeight }))
            return "--size takes WxH from 700x450 to 2800x1800 with --png";

        if (report.isNotEmpty() && ! within (*size, { Layout::minSize, Layout::minSize }, { Layout::maxSize, Layout::maxSize }))
            return "--size takes WxH from 200x200 to 8000x8000 with --report";

        windowSize = reportSize = *size;
    }

    if (files.isEmpty())
        return usage;

    if (album != Album::none && ! (stampReplayGain || stampR128))
        return "--album and --album-per-folder need --stamp replaygain or --stamp r128";

    if (dryRun && ! stamps())
        return "--dry-run needs --stamp";

    if (files.size() > 1 && (series != juce::File() || png != juce::File()))
        return "--series and --png take a single FILE";

    if (files.size() > 1 && report.isNotEmpty() && ! report.contains (namePattern))
        return juce::String ("--report needs ") + namePattern + " in its name for several files, such as 'out/{name}.png'";

    return checkOutputs();
}

juce::String AnalyseOptions::checkOutputs() const
{
    struct Output
    {
        juce::String option;
        juce::File file;
        const OutputKind& kind;
    };

    std::vector<Output> outputs;

    if (series != juce::File())
        outputs.push_back ({ "--series", series, seriesKind });

    if (png != juce::File())
        outputs.push_back ({ "--png", png, pngKind });

    if (report.isNotEmpty())
        for (const auto& file : files)
        {
            const auto picture = reportFileFor (file);
            outputs.push_back ({ "--report", picture, pictureKind (picture) });
        }

    if (summaryReport != juce::File())
        outputs.push_back ({ "--summary-report", summaryReport, pictureKind (summaryReport) });

    std::set<juce::String> inputs;
    for (const auto& file : files)
        inputs.insert (identityOf (file));

    // Overwriting an earlier output of the same kind is how a second run goes; anything else at an output's
    // path may be the user's work, so nothing else is replaced. No two outputs share a path: a renamed
    // copy would leave the user guessing which picture is whose.
    std::map<juce::String, juce::String> written; // the option that writes each path
    for (const auto& [option, file, kind] : outputs)
    {
        const auto path = file.getFullPathName();
        const auto identity = identityOf (file);

        if (file.isDirectory())
            return option + " will not replace the folder " + path;

        if (inputs.count (identity) > 0)
            return option + " will not overwrite the input " + path;

        if (const auto earlier = written.find (identity); earlier != written.end())
            return earlier->second == option ? option + " would write " + path + " for two files: their names without extension are alike"
                                             : earlier->second + " and " + option + " would both write " + path;

        written[identity] = option;

        if (file.exists() && ! holdsOnly (file, kind))
            return option + " will not replace " + path + ": it is not " + kind.description;
    }

    return {};
}

juce::File AnalyseOptions::reportFileFor (const juce::File& file) const
{
    // {name} is one path component: a name of dots alone ("...m4a" leaves "..") would climb out of the
    // folder the user chose. A file's whole name is never "." or "..".
    auto name = file.getFileNameWithoutExtension();

    if (name.containsOnly ("."))
        name = file.getFileName();

    return juce::File (report.replace (namePattern, name));
}

juce::String AnalyseOptions::helpText()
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
                                                 "  --verbose          the engines' developer diagnostics on stderr too\n"
                                                 "  --stream N         measure the file's audio stream N, from 0 (default 0)\n"
                                                 "  --dual-mono        a mono file is heard on two loudspeakers: counted twice (+3 dB)\n"
                                                 "  --target NAME      judge each file against a delivery target:\n"
           + ostrel::DeliveryTarget::describePresets()
           + "  --lufs X --tolerance T --max-true-peak P\n"
             "                     a custom target: X LUFS integrated +/-T LU, true peak <= P dBTP\n"
             "  --series CSV       the readings at every 100 ms step (one FILE only)\n"
             "  --png PNG          the plug-in window as it looks at the end (one FILE only)\n"
             "  --report PNG|SVG|PDF  the loudness report of the whole file: its loudness over time, its figures\n"
             "                     and the verdict; SVG or PDF by the name's ending. {name} in it is each\n"
             "                     file's name without extension (needed for several files)\n"
             "  --theme dark|light the report's colours: dark as the window (default), light for printing\n"
             "  --title T, --client C, --engineer E, --note N\n"
             "                     what the report carries besides the figures\n"
             "  --summary-report PDF|PNG|SVG\n"
             "                     one sheet for the batch: every file's figures and verdict, the counts that\n"
             "                     pass and fail, the target; as many pages as it needs (one picture for PNG/SVG)\n"
             "  --size WxH         the size of --png, 700x450 to 2800x1800 (default 1400x900), and of --report,\n"
             "                     200x200 to 8000x8000 (default 1600x900)\n"
             "  --stamp bext       write the loudness into each WAV, BWF or RF64 file's bext chunk (version 2:\n"
             "                     integrated, range, max true peak, max momentary, max short-term)\n"
             "  --stamp replaygain ReplayGain 2.0 tags (gain to -18 LUFS, true peak, reference loudness) in\n"
             "                     FLAC, Ogg Vorbis, Opus, MP3 and M4A files\n"
             "  --stamp r128       R128_TRACK_GAIN (1/256 dB to -23 LUFS) in the same files\n"
             "  --album            album gain and peak too: the files given measured as one programme\n"
             "  --album-per-folder the same, each folder's files an album of their own\n"
             "  --dry-run          show what --stamp would write (in the report and on stderr), write nothing\n\n"
             "A stamped file is replaced whole (written beside it, synced, renamed; its permissions kept) or\n"
             "left as it was; one that already holds the figures is not written.\n"
             "Outputs replace only an earlier output of their kind, never an input, a folder or another file.\n"
             "Exit code: 0 all done, 1 a file could not be analysed or an output not written, 2 bad arguments\n"
             "(an output that would replace something else among them), 3 a file missed its target,\n"
             "130 or 143 stopped by Ctrl-C or SIGTERM.\n";
}
