// What instances cost with their windows closed while a host plays them in real time: N processors
// (createPluginFilter(), 48 kHz, 512-frame stereo blocks, a play head that plays) are each handed a
// block of music-like audio every 512/48000 s by a clock, on one host audio thread. Each count runs
// in a child process of its own, as does the harness alone (no instances), whose CPU time, resident
// memory and threads are subtracted before dividing by the count.
//
//     korvane_realtime_instances [--seconds S] [--counts 1,8,32]
//
// S defaults to 20 per count; 600 gives the ten minutes of playback the per-instance goals are judged
// after. The table also splits the CPU time by thread name, summed over the run.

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

/** Each live thread's name and CPU seconds (user + system), by thread id. Threads without a name of
    their own carry the program's; they are called "(unnamed)" here, and the first thread "main". */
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

        const auto label = task.getFileName() == mainThread ? "main" : (name == programName ? "(unnamed)" : name);

        if (fields.size() > 13)
            threads[task.getFileName()] = { label, (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticksPerSecond };
    }

    return threads;
}

/** Plays `count` instances for `seconds` and prints what the process used meanwhile, as key=value lines. */
int runChild (int count, int seconds)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto loop = makeLoop();
    PlayingHead playHead;
    playHead.moveTo (0);

    std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
    std::vector<juce::AudioBuffer<float>> buffers;

    for (int i = 0; i < count; ++i)
    {
        instances.emplace_back (createPluginFilter());
        auto& processor = *instances.back();
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
        buffers.emplace_back (2, blockSize);
    }

    const auto cpuBefore = processCpuSeconds();
    const auto threadsBefore = threadCpu();
    const auto period = std::chrono::duration<double> (blockSize / sampleRate);
    const auto blocks = (juce::int64) std::ceil (seconds * sampleRate / blockSize);
    juce::int64 lateBlocks = 0;
    std::atomic<bool> played { false }, measured { false };

    // The host thread waits, once it has played, until its CPU time has been read.
    std::thread host ([&] {
        pthread_setname_np (pthread_self(), "host audio");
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

            for (size_t i = 0; i < instances.size(); ++i)
            {
                // Each instance plays the loop from a place of its own.
                const auto offset = (int) ((frame + (juce::int64) i * 7919) % (loop.getNumSamples() - blockSize));

                for (int c = 0; c < 2; ++c)
                    buffers[i].copyFrom (c, 0, loop, c, offset, blockSize);

                instances[i]->processBlock (buffers[i], midi);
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

    std::printf ("cpu=%f\nrss=%f\nthreads=%d\nlate=%lld\n", usage.cpuSeconds, usage.rssMiB, usage.threads, (long long) lateBlocks);

    for (const auto& [name, cpu] : usage.cpuSecondsByThread)
        std::printf ("thread %s=%f\n", name.toRawUTF8(), cpu);

    std::fflush (stdout);
    instances.clear();
    return 0;
}

//==============================================================================
struct ChildResult
{
    Usage usage;
    juce::int64 lateBlocks = 0;
};

std::optional<ChildResult> measure (const juce::String& self, int count, int seconds)
{
    juce::ChildProcess child;

    if (! child.start (juce::StringArray { self, "--child", juce::String (count), "--seconds", juce::String (seconds) }, juce::ChildProcess::wantStdOut))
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

    const auto baseline = measure (self, 0, seconds);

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
        const auto result = measure (self, count, seconds);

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
} // namespace

int main (int argc, char* argv[])
{
    const juce::StringArray args (argv + 1, argc - 1);
    const auto option = [&] (const char* name, const juce::String& fallback) {
        const auto index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : fallback;
    };

    const auto seconds = juce::jmax (1, option ("--seconds", juce::String (defaultSeconds)).getIntValue());

    if (args.contains ("--child"))
        return runChild (option ("--child", "0").getIntValue(), seconds);

    const auto counts = parseCounts (option ("--counts", "1,8,32"));

    if (counts.empty() || args.contains ("--help"))
    {
        std::fprintf (stderr, "usage: korvane_realtime_instances [--seconds S] [--counts 1,8,32]\n");
        return 2;
    }

    return runTable (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), seconds, counts);
}
