// The programme measurement as the hosts users have drive it, through the built plug-in binaries: a
// play head every block (VST3), an LV2 host that tells the transport only when it changes, one that
// never tells, and jalv following a JACK transport. The pill's state and the integrated loudness are
// read from outside, in the lines the plug-in writes to its debug log whenever the state changes and
// when it closes.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "support/ScopedEnvironment.h"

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

/** What the plug-in logged when its pill changed, or when it closed: the state and the integrated
    loudness so far. */
struct MeasurementLine
{
    juce::String state;
    float integrated;
    bool atClose;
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
                lines.push_back ({ line.fromFirstOccurrenceOf ("state=", false, false).upToFirstOccurrenceOf (" integrated=", false, false),
                                   line.fromFirstOccurrenceOf ("integrated=", false, false).getFloatValue(), line.contains ("at close") });
    }

    return lines;
}

juce::String describe (const std::vector<MeasurementLine>& lines)
{
    juce::String text;
    for (const auto& line : lines)
        text << (line.atClose ? "closed " : "") << line.state << " (" << line.integrated << ") ";
    return text;
}

/** One row of the host table, printed for people and checked by the caller. */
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

    // A line at each change of the pill (none at the seek while stopped, none at the loop), and one at
    // the close.
    const std::vector<juce::String> states { "Stand-by", "Measuring", "Stand-by", "Measuring", "Stand-by", "Stand-by" };
    ASSERT_EQ (lines.size(), states.size()) << describe (lines);

    for (size_t i = 0; i < states.size(); ++i)
    {
        EXPECT_EQ (lines[i].state, states[i]) << "line " << i << ": " << describe (lines);
        EXPECT_EQ (lines[i].atClose, i + 1 == states.size()) << "line " << i;
    }

    // Nothing measured while stopped; the roll measured its quiet tone, and the stop and the seek
    // after it added nothing.
    const auto rolled = lines[2].integrated;
    EXPECT_FLOAT_EQ (lines[1].integrated, noReading);
    EXPECT_GT (rolled, noReading + 10.0f);
    EXPECT_NEAR (lines[3].integrated, rolled, toleranceLu);

    // Playing from the stop started again; the loop went on, so both rolled tones count.
    const auto afterLoop = lines[4].integrated;
    const auto louderTone = rolled + 20.0f * std::log10 (louder / quiet);
    EXPECT_NEAR (afterLoop, combined (rolled, louderTone), toleranceLu) << describe (lines);
    EXPECT_NEAR (lines[5].integrated, afterLoop, toleranceLu) << "the last stop added nothing";

    printRow ("LV2, position only on change: stopped at the start", lines[0].state, lines[1].state, lines[1].integrated > noReading);
    printRow ("LV2, position only on change: roll", lines[1].state, lines[2].state, rolled > noReading);
    printRow ("LV2, position only on change: stop", lines[2].state, lines[3].state, std::abs (lines[3].integrated - rolled) > toleranceLu);
    printRow ("LV2, position only on change: seek while stopped", lines[2].state, lines[2].state, std::abs (lines[3].integrated - rolled) > toleranceLu);
    printRow ("LV2, position only on change: roll, loop back", lines[3].state, lines[3].state, afterLoop > rolled + toleranceLu);
}

TEST (HostTransport, AnLv2HostThatNeverTellsATransportMeasures)
{
    const auto lines = renderLv2 ({ quiet, quiet }, {});

    ASSERT_EQ (lines.size(), 2u) << describe (lines);
    EXPECT_EQ (lines[0].state, "Measuring");
    EXPECT_EQ (lines[1].state, "Measuring");
    EXPECT_GT (lines[1].integrated, noReading + 10.0f);
    printRow ("LV2, no position ever", lines[0].state, lines[1].state, lines[1].integrated > noReading);
}

TEST (HostTransport, AVst3HostWithAPlayHeadEveryBlockStandsByAndRunsAsItsTransportDoes)
{
    ostrel::test::TempFolder temp;
    std::vector<MeasurementLine> lines;

    /** Tells the transport in every block, as VST3 hosts do: stopped, rolling, stopped. */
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

    lines = measurementLines (temp.get());

    // The instances the scan made and closed without playing say so at their close; the one that played
    // stood by, measured the roll, stood by, and closed with the roll's reading.
    std::vector<MeasurementLine> played;
    std::copy_if (lines.begin(), lines.end(), std::back_inserter (played), [] (const auto& line) { return ! line.atClose || line.integrated > noReading; });
    ASSERT_EQ (played.size(), 4u) << describe (lines);
    EXPECT_EQ (played[0].state, "Stand-by");
    EXPECT_EQ (played[1].state, "Measuring");
    EXPECT_FLOAT_EQ (played[1].integrated, noReading);
    EXPECT_EQ (played[2].state, "Stand-by");
    EXPECT_GT (played[2].integrated, noReading + 10.0f);
    EXPECT_TRUE (played[3].atClose);
    EXPECT_NEAR (played[3].integrated, played[2].integrated, toleranceLu);

    printRow ("VST3, play head every block: stopped", played[0].state, played[1].state, played[1].integrated > noReading);
    printRow ("VST3, play head every block: roll", played[1].state, played[2].state, played[2].integrated > noReading);
    printRow ("VST3, play head every block: stop", played[2].state, played[3].state, std::abs (played[3].integrated - played[2].integrated) > toleranceLu);
}
