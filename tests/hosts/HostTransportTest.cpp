// The programme measurement as the hosts users have drive it, through the built plug-in binaries: a
// play head every block (VST3), an LV2 host that tells the transport only when it changes, one that
// never tells, and jalv following a JACK transport. The pill's state and the integrated loudness are
// read from outside, in the lines the plug-in writes to its debug log whenever the state changes and
// when it closes.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/SpawnedProcess.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;

// Each phase plays a second of tone, then three of silence, which no loudness reading counts: by the
// next change the analysis, up to two seconds behind a host that free-wheels, has heard the tone.
constexpr int toneFrames = 48000;
constexpr int phaseFrames = 4 * 48000; // 375 blocks
constexpr float quiet = 0.05f, louder = 0.1f, loud = 0.5f;
constexpr float noReading = -70.0f;
constexpr float toleranceLu = 0.5f;

/** What the plug-in logged when its pill changed ("" ), the programme started again ("restart") or it
    closed ("at close"): the state and the integrated loudness so far. */
struct MeasurementLine
{
    juce::String event;
    juce::String state;
    float integrated;
};

std::vector<MeasurementLine> measurementLines (const juce::File& tmp)
{
    std::vector<MeasurementLine> lines;

    for (const auto& log : tmp.getChildFile ("KorvaneLogs").findChildFiles (juce::File::findFiles, false, "Korvane_DebugLog_*.txt"))
    {
        juce::StringArray text;
        text.addLines (log.loadFileAsString());

        for (const auto& line : text)
            if (line.contains ("[Measurement] "))
                lines.push_back ({ line.fromFirstOccurrenceOf ("[Measurement] ", false, false).upToFirstOccurrenceOf ("state=", false, false).trim().trimCharactersAtEnd (":"),
                                   line.fromFirstOccurrenceOf ("state=", false, false).upToFirstOccurrenceOf (" integrated=", false, false),
                                   line.fromFirstOccurrenceOf ("integrated=", false, false).getFloatValue() });
    }

    return lines;
}

juce::String describe (const std::vector<MeasurementLine>& lines)
{
    juce::String text;
    for (const auto& line : lines)
        text << line.event << " " << line.state << " (" << line.integrated << "); ";
    return text;
}

/** The (event, state) of each line, in order, for comparing with what a host should have made. */
std::vector<std::pair<juce::String, juce::String>> eventsOf (const std::vector<MeasurementLine>& lines)
{
    std::vector<std::pair<juce::String, juce::String>> events;
    for (const auto& line : lines)
        events.emplace_back (line.event, line.state);
    return events;
}

/** One row of the host table, printed for people; the caller checks what it says. */
void printRow (const char* host, const juce::String& before, const juce::String& after, bool moved)
{
    std::cout << "host table | " << host << " | " << before << " | " << after << " | " << (moved ? "moved" : "did not move") << "\n";
}

/** Interleaved stereo: each phase a second of 1 kHz tone at its amplitude, then silence. */
std::vector<float> phasesOfTone (const std::vector<float>& amplitudes)
{
    std::vector<float> samples (amplitudes.size() * phaseFrames * numChannels, 0.0f);

    for (size_t p = 0; p < amplitudes.size(); ++p)
        for (int i = 0; i < toneFrames; ++i)
            for (int c = 0; c < numChannels; ++c)
                samples[(p * phaseFrames + (size_t) i) * numChannels + (size_t) c] = amplitudes[p] * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate);

    return samples;
}

/** Renders the phases through the LV2 bundle in the offline host, with a transport script or none;
    the lines its plug-in logged. */
std::vector<MeasurementLine> renderLv2 (const std::vector<float>& amplitudes, const juce::String& transport)
{
    ostrel::test::TempFolder temp;
    const auto input = phasesOfTone (amplitudes);
    EXPECT_TRUE (temp.file ("in.f32").replaceWithData (input.data(), input.size() * sizeof (float)));

    juce::StringArray command { KORVANE_LV2_RENDER, KORVANE_LV2_BUNDLE, KORVANE_LV2_URI, juce::String (rate), juce::String (blockSize),
                                temp.file ("in.f32").getFullPathName(), temp.file ("out.f32").getFullPathName() };

    if (transport.isNotEmpty())
        command.add (transport);

    const ostrel::test::ScopedEnvironment tmp ("TMPDIR", temp.get().getFullPathName().toRawUTF8());
    juce::String output;
    EXPECT_EQ (ostrel::test::runProcess (command, &output), 0) << output;
    return measurementLines (temp.get());
}

/** The energy mean of two loudness readings of equal length, as integrated loudness adds them. */
float combined (float a, float b)
{
    return 10.0f * std::log10 ((std::pow (10.0f, a / 10.0f) + std::pow (10.0f, b / 10.0f)) / 2.0f);
}
} // namespace

TEST (HostTransport, AnLv2HostThatTellsOnlyChangesStandsByAndRunsAsItsTransportDoes)
{
    // Loud while stopped, quieter while rolling: audio measured in stand-by would show at once.
    const auto at = [] (int phase) { return juce::String (phase * phaseFrames); };
    const auto script = at (0) + "=stop@0,"                 // 1: stopped at the start
                        + at (1) + "=roll@0,"               // 2: roll
                        + at (2) + "=stop@" + at (1) + ","  // 3: stop
                        + at (3) + "=stop@" + at (10) + "," // 4: seek while stopped
                        + at (4) + "=roll@" + at (10) + "," // 5: roll from there
                        + at (5) + "=roll@" + at (10) + "," // 6: loop back while rolling
                        + at (6) + "=stop@" + at (11);      // 7: stop
    const auto lines = renderLv2 ({ loud, quiet, loud, loud, quiet, louder, loud }, script);

    // Nothing at the seek while stopped, nothing at the loop.
    const decltype (eventsOf (lines)) expected { { "", "Stand-by" }, { "restart", "Measuring" }, { "", "Stand-by" }, { "restart", "Measuring" }, { "", "Stand-by" }, { "at close", "Stand-by" } };
    ASSERT_EQ (eventsOf (lines), expected) << describe (lines);

    // Nothing measured while stopped; the roll measured its quiet tone, and the stop and the seek after
    // it added nothing.
    const auto rolled = lines[2].integrated;
    EXPECT_FLOAT_EQ (lines[1].integrated, noReading);
    EXPECT_GT (rolled, noReading + 10.0f);
    EXPECT_NEAR (lines[3].integrated, rolled, toleranceLu);

    // Playing from the stop started again; the loop went on, so both rolled tones count; the last stop
    // added nothing.
    const auto afterLoop = lines[4].integrated;
    const auto louderTone = rolled + 20.0f * std::log10 (louder / quiet);
    EXPECT_NEAR (afterLoop, combined (rolled, louderTone), toleranceLu) << describe (lines);
    EXPECT_NEAR (lines[5].integrated, afterLoop, toleranceLu);

    printRow ("LV2, position only on change: stopped at the start", "Stand-by", "Stand-by", false);
    printRow ("LV2, position only on change: roll", lines[0].state, lines[1].state, rolled > noReading);
    printRow ("LV2, position only on change: stop", lines[1].state, lines[2].state, std::abs (lines[3].integrated - rolled) > toleranceLu);
    printRow ("LV2, position only on change: seek while stopped", lines[2].state, lines[2].state, std::abs (lines[3].integrated - rolled) > toleranceLu);
    printRow ("LV2, position only on change: roll, loop back", lines[3].state, lines[3].state, afterLoop > rolled + toleranceLu);
    printRow ("LV2, position only on change: stop at the end", lines[3].state, lines[4].state, std::abs (lines[5].integrated - afterLoop) > toleranceLu);
}

TEST (HostTransport, AnLv2HostThatNeverTellsATransportMeasures)
{
    const auto lines = renderLv2 ({ quiet, quiet }, {});

    const decltype (eventsOf (lines)) expected { { "", "Measuring" }, { "at close", "Measuring" } };
    ASSERT_EQ (eventsOf (lines), expected) << describe (lines);
    EXPECT_GT (lines[1].integrated, noReading + 10.0f);
    printRow ("LV2, no position ever", lines[0].state, lines[1].state, lines[1].integrated > noReading);
}

TEST (HostTransport, AVst3HostWithAPlayHeadEveryBlockStandsByAndRunsAsItsTransportDoes)
{
    /** Tells the transport in every block, as VST3 hosts do. */
    struct EveryBlock : public juce::AudioPlayHead
    {
        bool playing = false;
        juce::int64 sample = 0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (sample);
            info.setTimeInSeconds ((double) sample / rate);
            info.setBpm (120.0);
            return info;
        }
    } playHead;

    ostrel::test::TempFolder temp;

    {
        // The plug-in's log goes where this test looks, from its first instance on.
        const ostrel::test::ScopedEnvironment tmp ("TMPDIR", temp.get().getFullPathName().toRawUTF8());
        juce::String error;
        auto plugin = ostrel::test::loadBuiltVst3 (rate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;

        plugin->setPlayConfigDetails (numChannels, numChannels, rate, blockSize);
        plugin->setNonRealtime (true);
        plugin->setPlayHead (&playHead);
        plugin->prepareToPlay (rate, blockSize);

        // Stopped, rolling, stopped.
        const std::vector<float> amplitudes { loud, quiet, loud };
        const auto input = phasesOfTone (amplitudes);
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < (int) amplitudes.size() * phaseFrames; start += blockSize)
        {
            playHead.playing = start / phaseFrames == 1;

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, input[(size_t) ((start + i) * numChannels + c)]);

            plugin->processBlock (buffer, midi);

            if (playHead.playing)
                playHead.sample += blockSize;
        }

        plugin->releaseResources();
    }

    // Instances the scan made and closed without playing say only that they closed.
    auto lines = measurementLines (temp.get());
    lines.erase (std::remove_if (lines.begin(), lines.end(), [] (const auto& line) { return line.event == "at close" && line.integrated == noReading; }), lines.end());

    const decltype (eventsOf (lines)) expected { { "", "Stand-by" }, { "restart", "Measuring" }, { "", "Stand-by" }, { "at close", "Stand-by" } };
    ASSERT_EQ (eventsOf (lines), expected) << describe (lines);
    EXPECT_FLOAT_EQ (lines[1].integrated, noReading);
    EXPECT_GT (lines[2].integrated, noReading + 10.0f);
    EXPECT_NEAR (lines[3].integrated, lines[2].integrated, toleranceLu);

    printRow ("VST3, play head every block: stopped", "Stand-by", "Stand-by", false);
    printRow ("VST3, play head every block: roll", lines[0].state, lines[1].state, lines[2].integrated > noReading);
    printRow ("VST3, play head every block: stop", lines[1].state, lines[2].state, std::abs (lines[3].integrated - lines[2].integrated) > toleranceLu);
}

TEST (HostTransport, JalvOnAJackServerFollowsTheJackTransport)
{
    using ostrel::test::SpawnedProcess;

    for (const auto* program : { "jackd", "jalv", "jack_wait", "jack_transport", "jack_simple_client", "jack_connect", "jack_lsp" })
        if (! SpawnedProcess::isInstalled (program))
            GTEST_SKIP() << program << " is not installed (scripts/deps --tests installs jackd2 and jalv)";

    // A dummy JACK server of this test's own, which every JACK program started here uses.
    ostrel::test::TempFolder temp;
    const auto server = "korvane-" + juce::Uuid().toString().substring (0, 12);
    const ostrel::test::ScopedEnvironment serverName ("JACK_DEFAULT_SERVER", server.toRawUTF8());
    const ostrel::test::ScopedEnvironment noAutostart ("JACK_NO_START_SERVER", "1");
    SpawnedProcess jackd ({ "jackd", "--no-realtime", "-n", server.toStdString(), "-d", "dummy", "-r", "48000", "-p", "512" });
    ASSERT_EQ (ostrel::test::runProcess ({ "jack_wait", "--wait", "--timeout", "20" }), 0) << "the JACK server did not start";

    const auto run = [] (const juce::String& shell) { return ostrel::test::runProcess ({ "/bin/sh", "-c", shell }); };
    const auto portsAppear = [] (const juce::String& port) {
        for (int i = 0; i < 200; ++i, juce::Thread::sleep (50))
        {
            juce::String ports;
            if (ostrel::test::runProcess ({ "jack_lsp" }, &ports) == 0 && ports.contains (port))
                return true;
        }
        return false;
    };

    // jalv is not built with the sanitizers the plug-in is: it loads the plug-in with their runtimes preloaded.
    SpawnedProcess jalv ({ "jalv", "-n", "korvane", KORVANE_LV2_URI },
                         { "LV2_PATH=" + juce::File (KORVANE_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString(),
                           "TMPDIR=" + temp.get().getFullPathName().toStdString(), "HOME=" + temp.get().getFullPathName().toStdString(),
                           std::string ("LD_PRELOAD=") + KORVANE_SANITIZER_RUNTIMES, "ASAN_OPTIONS=detect_leaks=0" });
    ASSERT_TRUE (portsAppear ("korvane:audio_in_2")) << "jalv did not start";

    // A steady tone at its input, through a stopped transport, a roll and a stop.
    SpawnedProcess tone ({ "jack_simple_client" });
    ASSERT_TRUE (portsAppear ("jack_simple_client:output2"));
    ASSERT_EQ (run ("jack_connect jack_simple_client:output1 korvane:audio_in_1 && jack_connect jack_simple_client:output2 korvane:audio_in_2"), 0);

    juce::Thread::sleep (1500);
    ASSERT_EQ (run ("echo play | jack_transport"), 0);
    juce::Thread::sleep (3000);
    ASSERT_EQ (run ("echo stop | jack_transport"), 0);
    juce::Thread::sleep (1500);

    // Closed as a user closes it, so the plug-in's instance goes and logs its close.
    ASSERT_TRUE (jalv.signal (SIGTERM));
    ASSERT_TRUE (jalv.waitForExit (30000).has_value()) << "jalv did not end";

    // jalv tells the stopped transport in its first cycle, then only its changes: stand-by, the play
    // starts the programme, the stop stands by again.
    const auto lines = measurementLines (temp.get());
    const decltype (eventsOf (lines)) expected { { "", "Stand-by" }, { "restart", "Measuring" }, { "", "Stand-by" }, { "at close", "Stand-by" } };
    ASSERT_EQ (eventsOf (lines), expected) << describe (lines);
    EXPECT_GT (lines[2].integrated, noReading + 10.0f);
    EXPECT_NEAR (lines[3].integrated, lines[2].integrated, toleranceLu);

    printRow ("jalv, JACK transport: stopped before the first play", lines[0].state, lines[0].state, lines[1].integrated > noReading);
    printRow ("jalv, JACK transport: play", lines[0].state, lines[1].state, lines[2].integrated > noReading);
    printRow ("jalv, JACK transport: stop", lines[1].state, lines[2].state, std::abs (lines[3].integrated - lines[2].integrated) > toleranceLu);
}
