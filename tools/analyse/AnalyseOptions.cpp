#include "AnalyseOptions.h"

#include "PluginEditor.h"

namespace
{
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
} // namespace

AnalyseOptions::AnalyseOptions()
    : windowSize (OstrelAudioProcessorEditor::defaultWidth, OstrelAudioProcessorEditor::defaultHeight)
{
}

juce::String AnalyseOptions::parse (const juce::StringArray& args)
{
    std::optional<double> lufs, tolerance, maxTruePeak;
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
        else if (arg == "--size" && hasValue)
        {
            hasSize = true;

            if (! parseWindowSize (args[++i], windowSize))
                return "--size takes WxH from 700x450 to 2800x1800";
        }
        else
        {
            return usage;
        }
    }

    if (help)
        return {};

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

    if (hasSize && png == juce::File())
        return "--size needs --png";

    if (files.isEmpty())
        return usage;

    if (files.size() > 1 && (series != juce::File() || png != juce::File()))
        return "--series and --png take a single FILE";

    return {};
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
                                                 "  --stream N         measure the file's audio stream N, from 0 (default 0)\n"
                                                 "  --dual-mono        a mono file is heard on two loudspeakers: counted twice (+3 dB)\n"
                                                 "  --target NAME      judge each file against a delivery target:\n"
           + ostrel::DeliveryTarget::describePresets()
           + "  --lufs X --tolerance T --max-true-peak P\n"
             "                     a custom target: X LUFS integrated +/-T LU, true peak <= P dBTP\n"
             "  --series CSV       the readings at every 100 ms step (one FILE only)\n"
             "  --png PNG          the plug-in window as it looks at the end (one FILE only)\n"
             "  --size WxH         its size, 700x450 to 2800x1800 (default 1400x900)\n\n"
             "Exit code: 0 all done, 1 a file could not be analysed, 2 bad arguments, 3 a file missed its target.\n";
}
