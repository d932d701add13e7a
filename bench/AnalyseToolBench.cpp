// What korvane-analyse costs against a reference meter: both read the same generated ten-minute
// 48 kHz stereo programme, one after the other in each round, and the CPU time (user + system) of
// each child process is compared. The "cpuRatio" counter is korvane-analyse's time over ffmpeg's.

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace
{
constexpr double rate = 48000.0;
constexpr int minutes = 10;

/** A seeded stand-in for mixed music at 120 bpm: a kick on every beat, a snare on two and four, hats
    on the eighths, a bass line and a three-voice pad spread across the stereo field, in sections
    whose level changes every 16 bars, with a quiet bridge. */
juce::Result writeProgramme (const juce::File& file)
{
    file.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());

    if (stream == nullptr)
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));

    if (writer == nullptr)
        return juce::Result::fail ("cannot create a WAV writer");

    stream.release(); // the writer owns it now

    constexpr int blockSize = 4096;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const auto beat = (int) (rate / 2.0);
    const auto totalFrames = (std::int64_t) (minutes * 60 * rate);
    juce::AudioBuffer<float> block (2, blockSize);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);
    const double bassNotes[] = { 55.0, 55.0, 73.42, 65.41 };
    const double padNotes[] = { 220.0, 277.18, 329.63 };
    double bassPhase = 0.0, kickPhase = 0.0;
    std::array<double, 3> padPhases {};
    float hatState = 0.0f, snareState = 0.0f;

    for (std::int64_t start = 0; start < totalFrames; start += blockSize)
    {
        const auto n = (int) std::min<std::int64_t> (blockSize, totalFrames - start);

        for (int i = 0; i < n; ++i)
        {
            const auto frame = start + i;
            const auto inBeat = (int) (frame % beat);
            const auto beatIndex = frame / beat;
            const auto bar = beatIndex / 4;
            const auto section = bar / 16;
            const auto level = (float) (section % 7 == 5 ? 0.08 : 0.35 + 0.08 * (double) (section % 3));

            const auto kickEnvelope = std::exp (-(double) inBeat / (0.08 * rate));
            kickPhase = inBeat == 0 ? 0.0 : kickPhase + twoPi * (45.0 + 90.0 * kickEnvelope) / rate;
            const auto kick = (float) (0.9 * kickEnvelope * std::sin (kickPhase));

            const auto noise = white (rng);
            hatState += 0.6f * (noise - hatState);
            const auto inEighth = inBeat % (beat / 2);
            const auto hat = 0.25f * (noise - hatState) * (float) std::exp (-(double) inEighth / (0.015 * rate));
            snareState += 0.3f * (noise - snareState);
            const auto snare = beatIndex % 2 == 1 ? 0.5f * snareState * (float) std::exp (-(double) inBeat / (0.05 * rate)) : 0.0f;

            bassPhase += twoPi * bassNotes[bar % 4] / rate;
            const auto bass = (float) (0.4 * std::sin (bassPhase) + 0.12 * std::sin (2.0 * bassPhase));

            float padLeft = 0.0f, padRight = 0.0f;

            for (size_t v = 0; v < padPhases.size(); ++v)
            {
                padPhases[v] += twoPi * padNotes[v] * (bar % 8 < 4 ? 1.0 : 0.8909) / rate;
                const auto voice = (float) (0.1 * std::sin (padPhases[v]));
                padLeft += voice * (0.5f + 0.25f * (float) v);
                padRight += voice * (1.0f - 0.25f * (float) v);
            }

            const auto centre = kick + snare + bass;
            block.setSample (0, i, level * (centre + padLeft + hat));
            block.setSample (1, i, level * (centre + padRight + 0.8f * hat));
        }

        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            return juce::Result::fail ("cannot write " + file.getFullPathName());
    }

    return juce::Result::ok();
}

/** Runs a program with its output discarded; the child's CPU seconds (user + system), or -1. */
double childCpuSeconds (const std::vector<std::string>& args)
{
    std::vector<char*> argv;

    for (const auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = 0;
    const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (spawned != 0)
        return -1.0;

    int status = 0;
    rusage usage {};

    if (wait4 (pid, &status, 0, &usage) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;

    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

void analyseAgainstFfmpeg (benchmark::State& state)
{
    const juce::TemporaryFile temporary (".wav");
    const auto& file = temporary.getFile();

    if (const auto written = writeProgramme (file); written.failed())
    {
        state.SkipWithError (written.getErrorMessage().toRawUTF8());
        return;
    }

    const auto path = file.getFullPathName().toStdString();
    double ours = 0.0, reference = 0.0;

    for (auto _ : state)
    {
        // One after the other on the same file, so both meet the same machine and page cache.
        const auto korvane = childCpuSeconds ({ KORVANE_ANALYSE_PATH, path });
        const auto ffmpeg = childCpuSeconds ({ "ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-i", path,
                                               "-af", "ebur128=peak=true", "-f", "null", "-" });

        if (korvane < 0.0 || ffmpeg < 0.0)
        {
            state.SkipWithError ("korvane-analyse or ffmpeg failed");
            return;
        }

        ours += korvane;
        reference += ffmpeg;
    }

    state.counters["korvaneCpuSeconds"] = ours / (double) state.iterations();
    state.counters["ffmpegCpuSeconds"] = reference / (double) state.iterations();
    state.counters["cpuRatio"] = ours / reference;
}
} // namespace

BENCHMARK (analyseAgainstFfmpeg)->Iterations (3)->Unit (benchmark::kSecond)->UseRealTime();
