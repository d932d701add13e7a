#include "MediaFuzzCampaign.h"

#include "MediaFuzzCases.h"
#include "TestSupport.h"
#include "analyse/MediaDecoder.h"
#include "dsp/ProgrammeMeter.h"
#include "readings/Readings.h"

#include <cmath>
#include <csignal>
#include <fstream>
#include <iostream>
#include <unistd.h>

namespace ostrel::test
{

namespace
{
constexpr double seedRate = 48000.0;
constexpr int seedFrames = 72000; // 1.5 s
constexpr int blockFrames = 4096;
// Over the memory bound, the worker's sanitizer stops it outright rather than let the machine swap.
constexpr int runawayMemoryMb = 4 * MediaFuzzCampaign::memoryBoundMb;

/** A line of /proc/self/status in kB, such as VmRSS or VmHWM (the peak since the last reset). */
juce::int64 statusKb (const juce::String& key)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    return status.fromFirstOccurrenceOf (key + ":", false, false).trim().getLargeIntValue();
}

/** Sets the process's peak memory back to what it holds now (written in place: the file cannot be replaced). */
void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

/** Decodes and measures one file as korvane-analyse does, with every channel by its loudness weight:
    "decoded", "error" and why, or "bad-reading". */
juce::String decodeAndMeasure (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    (void) MediaDecoder::listStreams (path);
    const auto opened = MediaDecoder::open (path);

    if (opened.decoder == nullptr)
        return "error " + juce::String (opened.error).upToLastOccurrenceOf (": ", false, false);

    auto& decoder = *opened.decoder;
    const auto& stream = decoder.getStream();
    juce::AudioBuffer<float> block (stream.channels, blockFrames);
    ProgrammeMeter meter;
    meter.prepare (stream.sampleRate, stream.channels, LoudspeakerLayout::fromNames (stream.channelNames));
    const auto ignore = [] (const ProgrammeMeter::Pass&) {};

    for (int frames; (frames = decoder.read (block.getArrayOfWritePointers(), blockFrames)) > 0;)
        meter.push (block.getArrayOfReadPointers(), stream.channels, frames, 120.0, true, ignore);

    meter.flush (120.0, ignore);

    for (const auto* reading : readings::reportReadouts())
        if (const auto value = reading->of (meter.getReadouts()); ! std::isfinite (value))
            return "bad-reading";

    return "decoded";
}

/** A sanitizer found a fault (a bad access, undefined behaviour, a leak); a signal it only caught is a crash. */
bool saysSanitizer (const juce::String& output)
{
    return (output.contains ("Sanitizer") && ! output.contains ("Sanitizer:DEADLYSIGNAL")) || output.contains ("runtime error:");
}
} // namespace

juce::File MediaFuzzCampaign::makeSeed (const MediaFormat& format, const juce::File& folder)
{
    const auto wav = folder.getChildFile ("source.wav");
    const auto seed = folder.getChildFile (juce::String ("seed-") + format.name + format.extension);

    if (! wav.existsAsFile() && ! writeWav24 (wav, sweepSignal (seedFrames, seedRate), seedRate))
        return {};

    return makeMediaFile (format, wav, seed) ? seed : juce::File();
}

int MediaFuzzCampaign::worker (const juce::StringArray& args)
{
    if (args.size() != 5)
        return 2;

    const juce::File seedFile (args[0]);
    const auto seed = args[1].getLargeIntValue();
    const auto first = args[2].getIntValue();
    const auto end = first + args[3].getIntValue();
    const auto caseFile = juce::File (args[4]).getChildFile ("case" + seedFile.getFileExtension());
    juce::MemoryBlock seedBytes;

    if (! seedFile.loadFileAsData (seedBytes))
        return 2;

    for (int i = first; i < end; ++i)
    {
        std::cout << "start " << i << std::endl;
        const auto bytes = MediaFuzzCases::damage (seedBytes, seed, i);

        if (! caseFile.replaceWithData (bytes.getData(), bytes.getSize()))
            return 2;

        resetPeakMemory();
        const auto before = statusKb ("VmRSS");

        // SIGALRM ends the worker: the campaign reads that as a hang in the case that had started.
        ::alarm (hangSeconds);
        auto outcome = decodeAndMeasure (caseFile);
        ::alarm (0);

        if (statusKb ("VmHWM") - before > memoryBoundMb * 1024)
            outcome = "memory";

        std::cout << "end " << i << " " << outcome << std::endl;
    }

    // The leak check at exit gets the same bound.
    ::alarm (hangSeconds);
    return 0;
}

MediaFuzzCampaign::Tally MediaFuzzCampaign::run (const MediaFormat& format, const juce::File& seedFile, juce::int64 seed, int first, int count, const juce::File& findings)
{
    const TempFolder work;
    const auto end = first + count;
    Tally tally;
    juce::MemoryBlock seedBytes;
    seedFile.loadFileAsData (seedBytes);

    const auto* inherited = std::getenv ("ASAN_OPTIONS");
    const auto sanitizerOptions = "ASAN_OPTIONS=" + juce::String (inherited != nullptr ? inherited : "") + ":hard_rss_limit_mb=" + juce::String (runawayMemoryMb);

    const auto keep = [&] (int caseIndex, const juce::String& kind, const juce::String& output) {
        const auto name = juce::String (format.name) + "-" + juce::String (seed) + "-" + juce::String (caseIndex);
        const auto bytes = MediaFuzzCases::damage (seedBytes, seed, caseIndex);
        (void) findings.createDirectory();
        (void) findings.getChildFile (name + format.extension).replaceWithData (bytes.getData(), bytes.getSize());
        (void) findings.getChildFile (name + ".txt").replaceWithText (kind + "\n" + output.getLastCharacters (20000));
        tally.findings.add (findings.getChildFile (name + format.extension).getFullPathName() + " (" + kind + ")");
    };

    // Counts a case's outcome; a failing case's file is kept.
    const auto record = [&] (int caseIndex, const juce::String& kind, const juce::String& output) {
        ++tally.cases;
        auto& counter = kind == "decoded"     ? tally.decoded
                        : kind == "error"     ? tally.errors
                        : kind == "memory"    ? tally.memory
                        : kind == "sanitizer" ? tally.sanitizerReports
                        : kind == "hang"      ? tally.hangs
                        : kind == "crash"     ? tally.crashes
                                              : tally.badReadings;
        ++counter;

        if (&counter != &tally.decoded && &counter != &tally.errors)
            keep (caseIndex, kind, output);
    };

    for (int next = first; next < end;)
    {
        juce::StringArray command { "env", sanitizerOptions };
        command.addArray (childRoleCommand ("media-fuzz-worker", { seedFile.getFullPathName(), juce::String (seed), juce::String (next), juce::String (end - next), work.get().getFullPathName() }));
        juce::String output;
        const auto exitCode = runProcess (command, &output, (end - next + 1) * hangSeconds * 1000);

        int started = next - 1, ended = next - 1;

        for (const auto& line : juce::StringArray::fromLines (output))
        {
            const auto words = juce::StringArray::fromTokens (line, " ", {});

            if (words.size() >= 2 && words[0] == "start")
                started = words[1].getIntValue();

            if (words.size() < 3 || words[0] != "end")
                continue;

            ended = words[1].getIntValue();
            record (ended, words[2], {});
        }

        if (exitCode == 0 && ended == end - 1)
            break;

        if (started == ended)
        {
            // The worker failed between cases or on its way out (a leak report, say).
            ++tally.sanitizerReports;
            tally.findings.add ("the worker that ran cases " + juce::String (next) + " to " + juce::String (ended) + " failed after them: "
                                + output.getLastCharacters (2000));
            next = ended + 1;
            continue;
        }

        // The worker died in the case it had started.
        const auto kind = output.contains ("rss limit exhausted")     ? "memory"
                          : saysSanitizer (output)                    ? "sanitizer"
                          : exitCode == 128 + SIGALRM || exitCode < 0 ? "hang"
                                                                      : "crash";
        record (started, kind, output);
        next = started + 1;
    }

    return tally;
}

juce::String MediaFuzzCampaign::table (const std::vector<std::pair<juce::String, Tally>>& tallies)
{
    const juce::StringArray headings { "format", "cases", "decoded", "errors", "crashes", "hangs", "sanitizer", "memory", "bad readings" };
    constexpr int width = 13;
    Tally total;
    juce::String text;

    const auto row = [&] (const juce::String& name, const Tally& t) {
        text << name.paddedRight (' ', width);

        for (const auto value : { t.cases, t.decoded, t.errors, t.crashes, t.hangs, t.sanitizerReports, t.memory, t.badReadings })
            text << juce::String (value).paddedLeft (' ', width);

        text << "\n";
    };

    for (const auto& heading : headings)
        text << (heading == headings[0] ? heading.paddedRight (' ', width) : heading.paddedLeft (' ', width));

    text << "\n";

    for (const auto& [name, t] : tallies)
    {
        row (name, t);
        total.cases += t.cases;
        total.decoded += t.decoded;
        total.errors += t.errors;
        total.crashes += t.crashes;
        total.hangs += t.hangs;
        total.sanitizerReports += t.sanitizerReports;
        total.memory += t.memory;
        total.badReadings += t.badReadings;
    }

    row ("total", total);
    return text;
}

int MediaFuzzCampaign::campaign (const juce::StringArray& args)
{
    if (args.size() < 2 || ! args[0].containsOnly ("0123456789") || ! args[1].containsOnly ("0123456789"))
    {
        std::cerr << "usage: media-fuzz SEED COUNT [FORMAT...]" << std::endl;
        return 2;
    }

    const auto seed = args[0].getLargeIntValue();
    const auto count = args[1].getIntValue();
    std::vector<MediaFormat> formats;

    for (const auto& format : mediaFormats())
        if (args.size() == 2 || args.contains (format.name))
            formats.push_back (format);

    const TempFolder seeds;
    const auto findings = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("korvane-fuzz-findings-" + juce::String (seed));
    std::vector<std::pair<juce::String, Tally>> tallies;
    bool failed = false;

    for (size_t i = 0; i < formats.size(); ++i)
    {
        const auto& format = formats[i];
        const auto cases = count / (int) formats.size() + ((int) i < count % (int) formats.size() ? 1 : 0);
        const auto seedFile = makeSeed (format, seeds.get());

        if (seedFile == juce::File())
        {
            std::cerr << format.name << ": skipped, ffmpeg cannot make it here" << std::endl;
            continue;
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto tally = run (format, seedFile, seed, 0, cases, findings);
        std::cerr << format.name << ": " << tally.cases << " cases in " << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1) << " s" << std::endl;

        for (const auto& finding : tally.findings)
            std::cerr << "  " << finding << std::endl;

        failed = failed || tally.failures() > 0;
        tallies.emplace_back (format.name, std::move (tally));
    }

    std::cout << table (tallies) << std::flush;

    if (failed)
        std::cout << "Failing cases are kept in " << findings.getFullPathName() << std::endl;

    return failed ? 1 : 0;
}

} // namespace ostrel::test
