#include "AnalyseOptions.h"

#include "PluginEditor.h"
#include "report/LoudnessReportLayout.h"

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
} // namespace

AnalyseOptions::AnalyseOptions()
    : windowSize (OstrelAudioProcessorEditor::defaultWidth, OstrelAudioProcessorEditor::defaultHeight)
    , reportSize (ostrel::LoudnessReportLayout::defaultWidth, ostrel::LoudnessReportLayout::defaultHeight)
{
}

juce::String AnalyseOptions::parse (const juce::StringArray& args)
{
    std::optional<double> lufs, tolerance, maxTruePeak;
    std::optional<juce::Point<int>> size;
    bool afterOptions = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto hasValue = i + 1 < args.size();

        if (afterOptions || ! arg.startsWith ("--"))
        {
            names.add (arg);
            files.add (juce::File::getCurrentWorkingDirectory().getChildFile (arg));
        }
        else if (arg == "--")
        {
            afterOptions = true;
        }
        else if (arg == "--help")
        {
            help = true;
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
            series = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        }
        else if (arg == "--png" && hasValue)
        {
            png = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        }
        else if (arg == "--report" && hasValue)
        {
            report = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]).getFullPathName();

            if (! juce::File (report).hasFileExtension ("png;svg"))
                return "--report takes a file name ending in .png or .svg";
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

    if (help)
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

    if (files.size() > 1 && (series != juce::File() || png != juce::File()))
        return "--series and --png take a single FILE";

    if (files.size() > 1 && report.isNotEmpty() && ! report.contains (namePattern))
        return juce::String ("--report needs ") + namePattern + " in its name for several files, such as 'out/{name}.png'";

    return {};
}

juce::File AnalyseOptions::reportFileFor (const juce::File& file) const
{
    return juce::File (report.replace (namePattern, file.getFileNameWithoutExtension()));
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
             "  --report PNG|SVG   the loudness report picture of the whole file: its loudness over time, its\n"
             "                     figures and the verdict; SVG when the name ends in .svg. {name} in it is\n"
             "                     each file's name without extension (needed for several files)\n"
             "  --size WxH         the size of --png, 700x450 to 2800x1800 (default 1400x900), and of --report,\n"
             "                     200x200 to 8000x8000 (default 1600x900)\n\n"
             "Exit code: 0 all done, 1 a file could not be analysed, 2 bad arguments, 3 a file missed its target.\n";
}
