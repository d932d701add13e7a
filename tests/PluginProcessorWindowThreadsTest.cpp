// An instance with its window closed: the window's engines do nothing while the loudness measurement
// goes on, a window opened later shows the measurement at once, and opening and closing windows while
// the audio thread plays is safe.

#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int timeoutMs = 30000;

/** A 1 kHz stereo sine of peak 0.5 (-6.02 LUFS and dBTP), its phase carried from call to call. */
void playSine (OstrelAudioProcessor& processor, double seconds, std::int64_t& sample)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < (int) (seconds * rate) / blockSize; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            const auto value = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) sample / rate);
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value);
        }

        processor.processBlock (buffer, midi);
    }
}

int spectrumFramesWaiting (OstrelAudioProcessor& processor)
{
    std::vector<float> magnitudes;
    double frameRate = 0.0;
    int frames = 0;

    while (processor.getSpectrumAnalyser().getMagnitudes (magnitudes, frameRate))
        ++frames;

    return frames;
}
} // namespace

TEST (ProcessorWindow, AClosedWindowCostsNothingAndOneOpenedLaterShowsTheMeasurementAtOnce)
{
    OstrelAudioProcessor processor;
    processor.setNonRealtime (true); // measured whole, however fast the test plays
    processor.prepareToPlay (rate, blockSize);
    std::int64_t sample = 0;
    const auto sineLevel = 20.0f * std::log10 (0.5f);

    playSine (processor, 60.0, sample);
    ASSERT_TRUE (processor.waitForAnalysis (timeoutMs));

    EXPECT_FALSE (processor.isFeedingWindow());
    EXPECT_FALSE (processor.getSpectrogramEngine().isThreadRunning());
    EXPECT_EQ (processor.getSpectrogramBuffer().getNumReady(), 0);
    EXPECT_EQ (spectrumFramesWaiting (processor), 0);

    const auto measured = processor.getAnalysisSnapshot().readouts;
    EXPECT_NEAR (measured.integratedLufs, sineLevel, 0.1f);
    EXPECT_NEAR (measured.maxTruePeakDb, sineLevel, 0.1f);
    EXPECT_NEAR (measured.maxMomentaryLufs, sineLevel, 0.1f);
    EXPECT_NEAR (measured.maxShortTermLufs, sineLevel, 0.1f);
    EXPECT_NEAR (measured.loudnessRange, 0.0f, 0.1f);
    EXPECT_EQ (processor.getProgrammeHistory().size(), 600);

    {
        OstrelAudioProcessorEditor editor (processor);
        EXPECT_TRUE (processor.isFeedingWindow());

        // The first tick, before any more audio, shows the minute measured with the window closed.
        editor.timerCallback();
        EXPECT_EQ (editor.getStatsRail().getStats().integratedLufs, measured.integratedLufs);
        EXPECT_EQ (editor.getStatsRail().getStats().maxTruePeakDb, measured.maxTruePeakDb);

        // And the views start moving with the audio that follows.
        playSine (processor, 1.0, sample);
        ASSERT_TRUE (processor.waitForSpectrogram (timeoutMs));
        EXPECT_TRUE (processor.getSpectrogramEngine().isThreadRunning());
        EXPECT_GT (processor.getSpectrogramBuffer().getNumReady(), 0);
        EXPECT_GT (spectrumFramesWaiting (processor), 0);
    }

    EXPECT_FALSE (processor.isFeedingWindow());
    EXPECT_FALSE (processor.getSpectrogramEngine().isThreadRunning());
}

// "Export report…" once a folder is chosen: the picture and a CSV of every 100 ms measured.
TEST (ProcessorWindow, ExportsTheMeasurementSinceItsRestart)
{
    OstrelAudioProcessor processor;
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, blockSize);
    processor.setMeasurementSettings ({ true, true, ostrel::DeliveryTarget::fromText ("ebu-r128") });
    std::int64_t sample = 0;
    playSine (processor, 30.0, sample);
    ASSERT_TRUE (processor.waitForAnalysis (timeoutMs));

    OstrelAudioProcessorEditor editor (processor);
    const ostrel::test::TempFolder temp;
    ASSERT_TRUE (editor.exportReportTo (temp.get()).wasOk());

    const auto pictures = temp.get().findChildFiles (juce::File::findFiles, false, "*.png");
    const auto tables = temp.get().findChildFiles (juce::File::findFiles, false, "*.csv");
    ASSERT_EQ (pictures.size(), 1);
    ASSERT_EQ (tables.size(), 1);
    EXPECT_TRUE (pictures[0].getFileName().startsWith ("Korvane report "));
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (pictures[0]).isValid());

    juce::StringArray lines;
    lines.addLines (tables[0].loadFileAsString());
    // A header and a row per 100 ms step played (29.99 s), then the figures.
    const auto steps = (int) (sample / 4800);
    EXPECT_EQ (lines.indexOf (""), 1 + steps);
    EXPECT_TRUE (lines[steps].startsWith (juce::String (steps / 10.0, 6) + ",")) << lines[steps];
    EXPECT_TRUE (lines.contains ("verdict," + processor.getMeasurementSettings().target->judge (processor.getAnalysisSnapshot().readouts).describe().replace (",", ";")));
}

// Windows open and close on the message thread while the audio thread plays in real time: the window's
// engines start and stop under it (ThreadSanitizer watches), and the last window opened is fed.
TEST (ProcessorWindow, OpensAndClosesWhileTheAudioThreadPlays)
{
    OstrelAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    std::atomic<bool> done { false };

    std::thread audio ([&] {
        std::int64_t sample = 0;
        while (! done.load())
        {
            playSine (processor, 0.05, sample);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        if (round % 5 == 0)
        {
            OstrelAudioProcessorEditor editor (processor);
            editor.timerCallback();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            continue;
        }

        processor.windowOpened();
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
        processor.windowClosed();
    }

    processor.windowOpened();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (processor.getSpectrogramBuffer().getNumReady() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    done = true;
    audio.join();
    EXPECT_GT (processor.getSpectrogramBuffer().getNumReady(), 0);
    processor.windowClosed();
}
