// What instances cost with their windows closed while a host plays them in real time: N instances
// (48 kHz, 512-frame stereo blocks, a transport that plays) are each handed a block of music-like
// audio every 512/48000 s by a clock, on one host audio thread. Each count runs in a child process of
// its own, as does the harness alone (no instances), whose CPU time, resident memory and threads are
// subtracted before dividing by the count.
//
//     korvane_realtime_instances [--seconds S] [--counts 1,8,32]
//     korvane_realtime_instances --host lv2|vst3 [--seconds S] [--counts 8]
//
// Without --host the processors are created in this program and their processBlock called directly.
// With --host the built plug-in is loaded as hosts load it (LV2 through lilv, VST3 through the
// framework's hosting), its wrapper's per-block work included, and the table splits each instance's
// cost by thread: the host's audio thread (also in microseconds per block), the analysis thread and
// the log writer. Where the reference meter is installed (an LV2 EBU meter that also runs K-weighting
// and a loudness history), the same run plays as many instances of it, and the ratio of the two
// totals is printed.
//
// S defaults to 20 per count (15 with --host); 600 gives the ten minutes of playback the
// per-instance goals are judged after.

#include "Lv2Host.h"
#include "PluginProcessor.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double bpm = 120.0;
constexpr int defaultSeconds = 20;
constexpr int defaultHostSeconds = 15;

//==============================================================================
/** Eight bars at 120 bpm, looped: noise bursts on the beats (a low thump), short bright bursts on
    the off-beats, a bass tone, and a level that changes from bar to bar. Each instance starts at its
    own place in it. */
juce::AudioBuffer<float> makeLoop()
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const auto beat = (int) (sampleRate * 60.0 / bpm);
    const auto frames = beat * 4 * 8;
    juce::AudioBuffer<float> loop (2, frames);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    float low = 0.0f;

    for (int i = 0; i < frames; ++i)
    {
        const auto inBeat = i % beat;
        const auto inHalf = i % (beat / 2);
        const auto bar = i / (beat * 4);
        const auto level = 0.2f + 0.05f * (float) (bar % 4);
        const auto noise = white (rng);
        low += 0.05f * (noise - low);

        const auto thump = 3.0f * low * std::exp (-(float) inBeat / (0.06f * (float) sampleRate));
        const auto bright = inHalf == inBeat ? 0.0f : 0.4f * noise * std::exp (-(float) inHalf / (0.01f * (float) sampleRate));
        const auto bass = 0.3f * (float) std::sin (twoPi * (bar % 2 == 0 ? 55.0 : 73.42) * i / sampleRate);

        loop.setSample (0, i, level * (thump + bass + bright));
        loop.setSample (1, i, level * (thump + bass + 0.7f * bright));
    }

    return loop;
}

class PlayingHead : public juce::AudioPlayHead
{
public:
    void moveTo (juce::int64 sample)
    {
        const auto seconds = (double) sample / sampleRate;
        position.setIsPlaying (true);
        position.setBpm (bpm);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature {});
        position.setTimeInSamples (sample);
        position.setTimeInSeconds (seconds);
        position.setPpqPosition (seconds * bpm / 60.0);
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }

private:
    PositionInfo position;
};

//==============================================================================
/** How the instances are made and played. */
enum class Host
{
    direct, // createPluginFilter() and processBlock in this program
    lv2,
    vst3,
};

constexpr const char* referenceUri = "http://gareus.org/oss/lv2/meters#EBUr128";

// The threads the table names; the rest are summed as "other".
constexpr const char* audioThreadName = "host audio";
constexpr const char* analysisThreadName = "KorvaneAnalysis";
constexpr const char* logThreadName = "KorvaneLog";

struct Usage
{
    double cpuSeconds = 0.0;
    double rssMiB = 0.0;
    int threads = 0;
    std::map<juce::String, double> cpuSecondsByThread; // summed over the threads of one name
};

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

double residentMiB()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() / 1024.0;

    return 0.0;
}

/** Each live thread's name and CPU seconds, by thread id: the scheduler's nanoseconds where the kernel
    keeps them (a few microseconds a block are far below the clock ticks of user and system time).
    Threads without a name of their own carry the program's; they are called "(unnamed)" here, and
    the first thread "main". */
std::map<juce::String, std::pair<juce::String, double>> threadCpu()
{
    std::map<juce::String, std::pair<juce::String, double>> threads;
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    const auto programName = juce::File ("/proc/self/comm").loadFileAsString().trim();
    const auto mainThread = juce::String (getpid());

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        // "tid (name) state ..." with utime and stime the 14th and 15th fields; the name may hold spaces.
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
        const auto schedstat = juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), true);

        const auto label = task.getFileName() == mainThread ? "main" : (name == programName ? "(unnamed)" : name);

        if (! schedstat.isEmpty())
            threads[task.getFileName()] = { label, 1.0e-9 * (double) schedstat[0].getLargeIntValue() };
        else if (fields.size() > 13)
            threads[task.getFileName()] = { label, (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticksPerSecond };
    }

    return threads;
}

juce::File builtVst3Bundle()
{
    // The binary sits at Korvane.vst3/Contents/<arch>/Korvane.so; hosts are given the bundle.
    return juce::File (KORVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::AudioProcessor> loadBuiltVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, builtVst3Bundle().getFullPathName());
    juce::String error;

    if (types.isEmpty())
        return nullptr;

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

/** Plays `count` instances (of the reference meter when asked) for `seconds` and prints what the
    process used meanwhile, as key=value lines. */
int runChild (Host hostKind, bool reference, int count, int seconds)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto loop = makeLoop();
    PlayingHead playHead;
    playHead.moveTo (0);

    std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    Lv2Host lv2 (sampleRate, blockSize);
    std::vector<juce::AudioBuffer<float>> buffers;

    if (hostKind == Host::lv2 && ! reference)
        lv2.loadBundle (KORVANE_LV2_BUNDLE);

    for (int i = 0; i < count; ++i)
    {
        buffers.emplace_back (2, blockSize);

        if (hostKind == Host::lv2)
        {
            if (const auto error = lv2.addInstance (reference ? referenceUri : KORVANE_LV2_URI); ! error.empty())
            {
                std::fprintf (stderr, "%s\n", error.c_str());
                return 1;
            }

            continue;
        }

        processors.emplace_back (hostKind == Host::vst3 ? loadBuiltVst3() : std::unique_ptr<juce::AudioProcessor> (createPluginFilter()));
        auto* processor = processors.back().get();

        if (processor == nullptr)
        {
            std::fprintf (stderr, "the built VST3 could not be loaded from %s\n", builtVst3Bundle().getFullPathName().toRawUTF8());
            return 1;
        }

        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    const auto cpuBefore = processCpuSeconds();
    const auto threadsBefore = threadCpu();
    const auto period = std::chrono::duration<double> (blockSize / sampleRate);
    const auto blocks = (juce::int64) std::ceil (seconds * sampleRate / blockSize);
    juce::int64 lateBlocks = 0;
    std::atomic<bool> played { false }, measured { false };

    // The host thread waits, once it has played, until its CPU time has been read.
    std::thread host ([&] {
        pthread_setname_np (pthread_self(), audioThreadName);
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();

        for (juce::int64 block = 0; block < blocks; ++block)
        {
            const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * (double) block);
            std::this_thread::sleep_until (due);

            if (std::chrono::steady_clock::now() - due > period)
                ++lateBlocks;

            const auto frame = block * blockSize;
            playHead.moveTo (frame);

            for (size_t i = 0; i < buffers.size(); ++i)
            {
                // Each instance plays the loop from a place of its own.
                const auto offset = (int) ((frame + (juce::int64) i * 7919) % (loop.getNumSamples() - blockSize));

                for (int c = 0; c < 2; ++c)
                    buffers[i].copyFrom (c, 0, loop, c, offset, blockSize);

                if (hostKind == Host::lv2)
                    lv2.process (i, buffers[i].getReadPointer (0), buffers[i].getReadPointer (1), blockSize);
                else
                    processors[i]->processBlock (buffers[i], midi);
            }
        }

        played = true;

        while (! measured)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    while (! played)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    Usage usage;
    usage.cpuSeconds = processCpuSeconds() - cpuBefore;
    usage.rssMiB = residentMiB();

    for (const auto& [tid, thread] : threadCpu())
    {
        const auto before = threadsBefore.find (tid);
        usage.cpuSecondsByThread[thread.first] += thread.second - (before != threadsBefore.end() ? before->second.second : 0.0);
        ++usage.threads;
    }

    measured = true;
    host.join();

    std::printf ("cpu=%f\nrss=%f\nthreads=%d\nlate=%lld\nblocks=%lld\n", usage.cpuSeconds, usage.rssMiB, usage.threads, (long long) lateBlocks,
                 (long long) blocks);

    for (const auto& [name, cpu] : usage.cpuSecondsByThread)
        std::printf ("thread %s=%.9f\n", name.toRawUTF8(), cpu);

    std::fflush (stdout);

    for (auto& processor : processors)
        processor->releaseResources();

    processors.clear();
    return 0;
}

//==============================================================================
struct ChildResult
{
    Usage usage;
    juce::int64 lateBlocks = 0;
    juce::int64 blocks = 0;

    double threadSeconds (const juce::String& name) const
    {
        const auto found = usage.cpuSecondsByThread.find (name);
        return found != usage.cpuSecondsByThread.end() ? found->second : 0.0;
    }
};

const char* nameOf (Host hostKind)
{
    return hostKind == Host::lv2 ? "lv2" : hostKind == Host::vst3 ? "vst3"
                                                                  : "direct";
}

std::optional<ChildResult> measure (const juce::String& self, Host hostKind, bool reference, int count, int seconds)
{
    juce::ChildProcess child;
    juce::StringArray command { self, "--child", juce::String (count), "--seconds", juce::String (seconds), "--host", nameOf (hostKind) };

    if (reference)
        command.add ("--reference");

    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return std::nullopt;

    juce::StringArray lines;
    lines.addLines (child.readAllProcessOutput());

    if (! child.waitForProcessToFinish (10000) || child.getExitCode() != 0)
        return std::nullopt;

    ChildResult result;

    for (const auto& line : lines)
    {
        const auto key = line.upToLastOccurrenceOf ("=", false, false);
        const auto value = line.fromLastOccurrenceOf ("=", false, false);

        if (key == "cpu")
            result.usage.cpuSeconds = value.getDoubleValue();
        else if (key == "rss")
            result.usage.rssMiB = value.getDoubleValue();
        else if (key == "threads")
            result.usage.threads = value.getIntValue();
        else if (key == "late")
            result.lateBlocks = value.getLargeIntValue();
        else if (key == "blocks")
            result.blocks = value.getLargeIntValue();
        else if (key.startsWith ("thread "))
            result.usage.cpuSecondsByThread[key.fromFirstOccurrenceOf (" ", false, false)] = value.getDoubleValue();
    }

    return result;
}

std::vector<int> parseCounts (const juce::String& text)
{
    std::vector<int> counts;

    for (const auto& token : juce::StringArray::fromTokens (text, ",", {}))
        if (token.getIntValue() > 0)
            counts.push_back (token.getIntValue());

    return counts;
}

int runTable (const juce::String& self, int seconds, const std::vector<int>& counts)
{
    std::printf ("Instances with their windows closed, played in real time: 48 kHz, %d-frame stereo blocks, %d s per count.\n"
                 "Per instance, after subtracting the harness alone:\n\n",
                 blockSize, seconds);

    const auto baseline = measure (self, Host::direct, false, 0, seconds);

    if (! baseline)
    {
        std::fprintf (stderr, "the baseline run failed\n");
        return 1;
    }

    std::printf ("harness alone: %.2f %% of a core, %.1f MB resident, %d threads\n\n", 100.0 * baseline->usage.cpuSeconds / seconds,
                 baseline->usage.rssMiB, baseline->usage.threads);
    std::printf ("%9s  %14s  %12s  %17s  %11s\n", "instances", "CPU % of core", "resident MB", "threads/instance", "late blocks");

    std::vector<std::pair<int, ChildResult>> results;

    for (const auto count : counts)
    {
        const auto result = measure (self, Host::direct, false, count, seconds);

        if (! result)
        {
            std::fprintf (stderr, "the run with %d instances failed\n", count);
            return 1;
        }

        const auto& u = result->usage;
        std::printf ("%9d  %14.3f  %12.1f  %17.2f  %11lld\n", count, 100.0 * (u.cpuSeconds - baseline->usage.cpuSeconds) / seconds / count,
                     (u.rssMiB - baseline->usage.rssMiB) / count, (double) (u.threads - baseline->usage.threads) / count, (long long) result->lateBlocks);
        std::fflush (stdout);
        results.emplace_back (count, *result);
    }

    std::printf ("\nCPU %% of a core by thread, whole process:\n");

    for (const auto& [count, result] : results)
    {
        std::printf ("%9d ", count);

        for (const auto& [name, cpu] : result.usage.cpuSecondsByThread)
            if (cpu > 0.0)
                std::printf (" %s %.2f;", name.toRawUTF8(), 100.0 * cpu / seconds);

        std::printf ("\n");
    }

    return 0;
}

/** One row of the per-thread table: an instance's share of a core on each thread, after the harness alone. */
double printThreadRow (const char* label, const ChildResult& result, const ChildResult& baseline, int count, int seconds)
{
    const auto share = [&] (double cpuSeconds) { return 100.0 * cpuSeconds / seconds / count; };
    const auto threadShare = [&] (const char* name) { return share (result.threadSeconds (name) - baseline.threadSeconds (name)); };

    const auto audio = threadShare (audioThreadName);
    const auto analysis = threadShare (analysisThreadName);
    const auto log = threadShare (logThreadName);
    const auto total = share (result.usage.cpuSeconds - baseline.usage.cpuSeconds);
    const auto microsecondsPerBlock = 1.0e6 * (result.threadSeconds (audioThreadName) - baseline.threadSeconds (audioThreadName)) / count
                                      / (double) juce::jmax ((juce::int64) 1, result.blocks);

    std::printf ("%-22s  %9.3f  %9.2f  %9.3f  %10.3f  %8.3f  %8.3f  %16.2f  %5lld\n", label, audio, microsecondsPerBlock, analysis, log,
                 total - audio - analysis - log, total, (double) (result.usage.threads - baseline.usage.threads) / count, (long long) result.lateBlocks);
    std::fflush (stdout);
    return total;
}

int runHostTable (const juce::String& self, Host hostKind, int seconds, const std::vector<int>& counts)
{
    const auto referenceInstalled = Lv2Host (sampleRate, blockSize).hasPlugin (referenceUri);

    std::printf ("The built %s loaded by a real-time host, windows closed: 48 kHz, %d-frame stereo blocks, %d s per count.\n"
                 "Per instance, %% of a core after subtracting the harness alone, by thread (audio: the host's audio thread):\n\n",
                 hostKind == Host::lv2 ? "LV2 (lilv)" : "VST3 (the framework's hosting)", blockSize, seconds);

    const auto baseline = measure (self, Host::direct, false, 0, seconds);

    if (! baseline)
    {
        std::fprintf (stderr, "the baseline run failed\n");
        return 1;
    }

    for (const auto count : counts)
    {
        std::printf ("%d instances\n%-22s  %9s  %9s  %9s  %10s  %8s  %8s  %16s  %5s\n", count, "plug-in", "audio %", "us/block", "analysis %",
                     "log writer %", "other %", "total %", "threads/instance", "late");

        const auto result = measure (self, hostKind, false, count, seconds);

        if (! result)
        {
            std::fprintf (stderr, "the run with %d instances failed\n", count);
            return 1;
        }

        const auto total = printThreadRow (hostKind == Host::lv2 ? "Korvane (LV2)" : "Korvane (VST3)", *result, *baseline, count, seconds);

        if (! referenceInstalled)
        {
            std::printf ("(the reference meter, %s, is not installed: no ratio)\n\n", referenceUri);
            continue;
        }

        const auto reference = measure (self, Host::lv2, true, count, seconds);

        if (! reference)
        {
            std::fprintf (stderr, "the reference meter's run with %d instances failed\n", count);
            return 1;
        }

        const auto referenceTotal = printThreadRow ("reference (LV2)", *reference, *baseline, count, seconds);
        std::printf ("ratio to the reference: %.2f\n\n", referenceTotal > 0.0 ? total / referenceTotal : 0.0);
    }

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray args (argv + 1, argc - 1);
    const auto option = [&] (const char* name, const juce::String& fallback) {
        const auto index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
    };

    const auto hostName = option ("--host", "direct");
    const auto hostKind = hostName == "lv2" ? Host::lv2 : hostName == "vst3" ? Host::vst3
                                                                             : Host::direct;
    const auto seconds = juce::jmax (1, option ("--seconds", juce::String (hostKind == Host::direct ? defaultSeconds : defaultHostSeconds)).getIntValue());

    if (args.contains ("--child"))
        return runChild (hostKind, args.contains ("--reference"), option ("--child", "0").getIntValue(), seconds);

    const auto counts = parseCounts (option ("--counts", hostKind == Host::direct ? "1,8,32" : "8"));

    if (counts.empty() || args.contains ("--help") || hostName != nameOf (hostKind))
    {
        std::fprintf (stderr, "usage: korvane_realtime_instances [--host lv2|vst3] [--seconds S] [--counts 1,8,32]\n");
        return 2;
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    return hostKind == Host::direct ? runTable (self, seconds, counts) : runHostTable (self, hostKind, seconds, counts);
}
