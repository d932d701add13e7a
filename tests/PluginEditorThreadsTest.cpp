// The plug-in window: its layout, its snapshot drain, its controls and what it paints.

#include <gtest/gtest.h>

#include "PluginEditor.h"
#include "advisor/RuleEngine.h"
#include "state/SessionStore.h"
#include "support/LogFrequencyAxis.h"
#include "ui/EmailSignupCallout.h"
#include "ui/RenderProbe.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

using Rect = juce::Rectangle<int>;
using Layout = OstrelAudioProcessorEditor::Layout;

/** A play head that says the host is playing at 128 BPM from the given time. */
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    PositionInfo position;
};

/** Identical channels of a sine: its loudness equals its peak level in dBFS. */
void playSine (OstrelAudioProcessor& processor, double frequency, float amplitude, int blocks, std::int64_t& phaseSample)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (phaseSample + i) / rate);
            buffer.setSample (0, i, value);
            buffer.setSample (1, i, value);
        }

        phaseSample += blockSize;
        processor.processBlock (buffer, midi);
    }
}

/** What the processor publishes for the n-th 50 ms block of audio (counting from 1) at 48 kHz. */
ostrel::UiSnapshot snapshotWithLoudness (float shortTermLufs, std::uint64_t sequence)
{
    ostrel::UiSnapshot s;
    s.sequence = sequence;
    s.sampleRate = rate;
    s.blockStartSample = s.writePosition = (sequence - 1) * 2400;
    s.blockSize = 2400;
    s.hasReadings = true;
    s.readouts.shortTermLufs = shortTermLufs;
    s.readouts.truePeakDb = shortTermLufs + 10.0f;
    return s;
}

/** Plays a sine (silence at amplitude 0), waits until the analysis has measured it, plays one block
    more and lets the window take every snapshot. */
void playUntilMeasured (OstrelAudioProcessor& processor, OstrelAudioProcessorEditor& editor, double frequency, float amplitude, int blocks)
{
    std::int64_t phase = 0;
    playSine (processor, frequency, amplitude, blocks, phase);
    ASSERT_TRUE (processor.waitForAnalysis (10000));
    playSine (processor, frequency, amplitude, 1, phase);

    for (int tick = 0; tick < blocks / 32 + 2; ++tick)
        editor.timerCallback();
}

/** "--" on every card of the rail. */
juce::StringArray noReading()
{
    juce::StringArray texts;

    for (size_t i = 0; i < ostrel::readings::railCards().size(); ++i)
        texts.add ("--");

    return texts;
}

juce::StringArray railTexts (const ostrel::StatsRailComponent& rail)
{
    juce::StringArray texts;

    for (const auto& row : rail.buildRows())
        texts.add (row.text());

    return texts;
}

/** The bounding box of the pixels of an area close to a colour: the ink of text drawn in it. */
Rect inkBounds (const juce::Image& image, Rect area, juce::Colour colour, int tolerance)
{
    Rect ink;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (ostrel::test::colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ink = ink.isEmpty() ? Rect (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}

struct EditorFixture : public ::testing::Test
{
    OstrelAudioProcessor processor;
    std::unique_ptr<OstrelAudioProcessorEditor> editor;

    void SetUp() override
    {
        // The tests play far faster than real time: offline, the analysis measures every block instead
        // of dropping what its two seconds of queue cannot hold.
        processor.setNonRealtime (true);
        editor = std::make_unique<OstrelAudioProcessorEditor> (processor);
    }
    void TearDown() override { editor.reset(); }
};
} // namespace

TEST (OstrelAudioProcessorEditorLayout, MatchesTheDefaultGridRectangleForRectangle)
{
    const auto layout = OstrelAudioProcessorEditor::computeLayout ({ 0, 0, 1400, 900 });

    const std::pair<const char*, std::pair<Rect, Rect>> expected[] = {
        { "header", { layout.header, { 0, 0, 1400, 60 } } },
        { "top bar", { layout.topBar, { 10, 5, 1380, 50 } } },
        { "title", { layout.title, { 10, 5, 621, 30 } } },
        { "subtitle", { layout.subtitle, { 10, 35, 621, 20 } } },
        { "reset", { layout.reset, { 1313, 5, 77, 50 } } },
        { "measurement state", { layout.measurementState, { 1173, 5, 130, 50 } } },
        { "target", { layout.target, { 963, 5, 200, 50 } } },
        { "goniometer", { layout.goniometer, { 20, 80, 187, 384 } } },
        { "oscilloscope", { layout.oscilloscope, { 20, 474, 187, 246 } } },
        { "waveform", { layout.waveform, { 227, 80, 394, 352 } } },
        { "spectrum", { layout.spectrum, { 227, 442, 394, 278 } } },
        { "hq", { layout.hqToggle, { 641, 80, 56, 24 } } },
        { "spectrogram", { layout.spectrogram, { 641, 104, 366, 616 } } },
        { "loudness bar", { layout.loudnessBar, { 1027, 80, 77, 640 } } },
        { "stats rail", { layout.statsRail, { 1124, 80, 256, 640 } } },
        { "overview", { layout.overview, { 10, 750, 1380, 140 } } },
    };

    for (const auto& [name, rects] : expected)
        EXPECT_EQ (rects.first, rects.second) << name;
}

TEST (OstrelAudioProcessorEditorLayout, ScalesByTheSmallerRatioAndNeverShrinksTheHqBox)
{
    struct Case
    {
        int width, height;
        Rect header, overview, reset, hqToggle;
    };

    const Case cases[] = {
        // Half size: everything halves but the HQ box, whose text is held at the font floor.
        { 700, 450, { 0, 0, 700, 30 }, { 5, 375, 690, 70 }, { 657, 2, 38, 26 }, { 321, 40, 56, 24 } },
        // Twice as wide only: header, overview and gaps keep the height-derived scale of 1.
        { 2800, 900, { 0, 0, 2800, 60 }, { 10, 750, 2780, 140 }, { 2713, 5, 77, 50 }, { 1271, 80, 56, 24 } },
        // Twice as tall only: the same, the other way round.
        { 1400, 1800, { 0, 0, 1400, 60 }, { 10, 1650, 1380, 140 }, { 1313, 5, 77, 50 }, { 641, 80, 56, 24 } },
        // Twice the size: the HQ box grows too (it only never shrinks below its default size).
        { 2800, 1800, { 0, 0, 2800, 120 }, { 20, 1500, 2760, 280 }, { 2626, 10, 154, 100 }, { 1282, 160, 112, 48 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        const auto layout = OstrelAudioProcessorEditor::computeLayout ({ 0, 0, c.width, c.height });
        EXPECT_EQ (layout.header, c.header);
        EXPECT_EQ (layout.overview, c.overview);
        EXPECT_EQ (layout.reset, c.reset);
        EXPECT_EQ (layout.hqToggle, c.hqToggle);

        // The pills stand left of Reset in the top bar, clear of the title and of each other.
        EXPECT_TRUE (layout.topBar.contains (layout.measurementState));
        EXPECT_TRUE (layout.topBar.contains (layout.target));
        EXPECT_LE (layout.measurementState.getRight(), layout.reset.getX());
        EXPECT_LE (layout.target.getRight(), layout.measurementState.getX());
        EXPECT_GE (layout.target.getX(), layout.title.getRight());

        // The four columns and the rail stay inside the window between header and overview.
        for (const auto& r : { layout.goniometer, layout.oscilloscope, layout.waveform, layout.spectrum, layout.spectrogram, layout.loudnessBar, layout.statsRail })
        {
            EXPECT_GT (r.getWidth(), 0);
            EXPECT_GE (r.getY(), layout.header.getBottom());
            EXPECT_LE (r.getBottom(), layout.overview.getY());
            EXPECT_LE (r.getRight(), c.width);
        }
    }
}

TEST_F (EditorFixture, OpensAtTheDefaultSizeWithItsChildrenInPlace)
{
    EXPECT_EQ (editor->getWidth(), 1400);
    EXPECT_EQ (editor->getHeight(), 900);
    EXPECT_TRUE (editor->isResizable());

    const auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 700);
    EXPECT_EQ (constrainer->getMinimumHeight(), 450);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2800);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1800);

    const auto layout = OstrelAudioProcessorEditor::computeLayout (editor->getLocalBounds());
    EXPECT_EQ (editor->getSpectrumView().getBounds(), layout.spectrum);
    EXPECT_EQ (editor->getGoniometer().getBounds(), layout.goniometer);
    EXPECT_EQ (editor->getOscPanel().getBounds(), layout.oscilloscope);
    EXPECT_EQ (editor->getOscPanel().getOscilloscope().getBounds(), layout.oscilloscope.withZeroOrigin());
    EXPECT_EQ (editor->getWaveformPanel().getBounds(), layout.waveform);
    EXPECT_EQ (editor->getSpectrogramView().getBounds(), layout.spectrogram);
    EXPECT_EQ (editor->getStatsRail().getBounds(), layout.statsRail);
    EXPECT_EQ (editor->getLoudnessBar().getBounds(), layout.loudnessBar);
    EXPECT_EQ (editor->getOverviewGraph().getBounds(), layout.overview);
    EXPECT_EQ (editor->getResetButton().getBounds(), layout.reset);
    EXPECT_EQ (editor->getHqToggle().getBounds(), layout.hqToggle);
    EXPECT_EQ (editor->getTitleLabel().getBounds(), layout.title);
    EXPECT_EQ (editor->getSubtitleLabel().getBounds(), layout.subtitle);

    EXPECT_EQ (editor->getTitleLabel().getText(), "KORVANE");
    EXPECT_EQ (editor->getSubtitleLabel().getText(), "by Halvorn Labs");
    bool titleTakesClicks = true, titleChildrenTakeClicks = true;
    editor->getTitleLabel().getInterceptsMouseClicks (titleTakesClicks, titleChildrenTakeClicks);
    EXPECT_FALSE (titleTakesClicks);
    EXPECT_FALSE (titleChildrenTakeClicks);

    // The labels and the Reset button lie above the views.
    EXPECT_GT (editor->getIndexOfChildComponent (&editor->getResetButton()), editor->getIndexOfChildComponent (&editor->getOverviewGraph()));
    EXPECT_GT (editor->getIndexOfChildComponent (&editor->getTitleLabel()), editor->getIndexOfChildComponent (&editor->getResetButton()));

    editor->setSize (700, 450);
    EXPECT_EQ (editor->getHqToggle().getBounds().getWidth(), 56);
    EXPECT_EQ (editor->getHqToggle().getBounds().getHeight(), 24);
    EXPECT_EQ (editor->getStatsRail().getBounds(), OstrelAudioProcessorEditor::computeLayout ({ 0, 0, 700, 450 }).statsRail);
}

TEST_F (EditorFixture, EveryViewSeesTheWindowsScale)
{
    const std::pair<juce::Point<int>, float> cases[] = { { { 1400, 900 }, 1.0f }, { { 700, 450 }, 0.5f }, { { 2800, 1800 }, 2.0f }, { { 2800, 900 }, 1.0f } };

    for (const auto& [size, factor] : cases)
    {
        editor->setSize (size.x, size.y);

        for (const juce::Component* view : { (juce::Component*) &editor->getStatsRail(), (juce::Component*) &editor->getOverviewGraph(),
                                             (juce::Component*) &editor->getSpectrumView(), (juce::Component*) &editor->getGoniometer(),
                                             (juce::Component*) &editor->getWaveformPanel(), (juce::Component*) &editor->getOscPanel().getOscilloscope(),
                                             (juce::Component*) &editor->getSpectrogramView() })
            EXPECT_FLOAT_EQ (ostrel::UiScale::of (*view).factor, factor) << size.x << "x" << size.y;
    }

    // A view outside the window draws at the default size.
    EXPECT_FLOAT_EQ (ostrel::UiScale::of (juce::Label()).factor, 1.0f);
}

TEST (OstrelAudioProcessorEditor, LogsTheSessionStoreSelfCheckWhenItOpens)
{
    struct Capture : public juce::Logger
    {
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    } capture;

    juce::Logger::setCurrentLogger (&capture);
    {
        OstrelAudioProcessor processor;
        OstrelAudioProcessorEditor editor (processor);
    }
    juce::Logger::setCurrentLogger (nullptr);

    std::string report;
    ASSERT_TRUE (ostrel::SessionStore::runSelfCheck (report));
    const auto at = capture.lines.indexOf ("SessionStore OK");
    ASSERT_GE (at, 0) << capture.lines.joinIntoString ("|");
    EXPECT_EQ (capture.lines[at + 1], juce::String (report));
}

TEST_F (EditorFixture, TheTimeDomainViewsMoveWithTheAudioWithoutATransport)
{
    // No play head, as in the Standalone application: the time stays at 0 s throughout.
    processor.prepareToPlay (rate, blockSize);
    auto& oscilloscope = editor->getOscPanel().getOscilloscope();
    std::int64_t phase = 0;

    for (int tick = 0; tick < 30; ++tick)
    {
        playSine (processor, 441.0, 0.5f, 2, phase);
        editor->timerCallback();
        editor->getWaveformPanel().timerCallback();
        oscilloscope.timerCallback();
        editor->getGoniometer().timerCallback();
    }

    // The oscilloscope shows the newest 1024 samples of the sine, not a flat line.
    ASSERT_EQ (oscilloscope.getSamples().size(), 1024u);
    const auto [low, high] = std::minmax_element (oscilloscope.getSamples().begin(), oscilloscope.getSamples().end());
    EXPECT_NEAR (*high, 0.5f, 0.01f);
    EXPECT_NEAR (*low, -0.5f, 0.01f);
    EXPECT_TRUE (oscilloscope.isActive());
    EXPECT_TRUE (editor->getGoniometer().isActive());

    // Identical channels: the goniometer's dots stand on the vertical axis.
    ASSERT_EQ (editor->getGoniometer().getPoints().size(), 1024u);
    EXPECT_TRUE (std::all_of (editor->getGoniometer().getPoints().begin(), editor->getGoniometer().getPoints().end(), [] (const auto& p) { return p.x == 0.0f; }));

    // The waveform's newest columns carry the sine's peak; the transport says stopped at 120 BPM.
    EXPECT_NEAR (editor->getWaveformPanel().getEnvelopeHistory (0).back(), 0.5f, 0.01f);
    EXPECT_FALSE (editor->getWaveformPanel().isHostPlaying());
    EXPECT_EQ (editor->getWaveformPanel().getLastSnapshot().sequence, editor->getLastSnapshot()->sequence);
    ASSERT_EQ (editor->getTempoTimeline().getEvents().size(), 1u);
    EXPECT_EQ (editor->getTempoTimeline().getEvents().front().bpm, 120.0);
}

TEST_F (EditorFixture, DrainsAtMost32SnapshotsPerTick)
{
    for (int i = 1; i <= 40; ++i)
        processor.getSnapshotRing().push (snapshotWithLoudness (-10.0f - (float) i, (std::uint64_t) i));

    editor->timerCallback();
    ASSERT_TRUE (editor->getLastSnapshot().has_value());
    EXPECT_EQ (editor->getLastSnapshot()->sequence, 32u);
    EXPECT_EQ (editor->getOverviewGraph().getHistory().size(), 32u);

    editor->timerCallback();
    EXPECT_EQ (editor->getLastSnapshot()->sequence, 40u);
    EXPECT_EQ (editor->getOverviewGraph().getHistory().size(), 40u);

    // An empty ring and an unchanged transport leave every panel as it was.
    editor->timerCallback();
    EXPECT_EQ (editor->getLastSnapshot()->sequence, 40u);
    EXPECT_EQ (editor->getOverviewGraph().getHistory().size(), 40u);
}

TEST_F (EditorFixture, BuildsATransportOnlySnapshotThatKeepsTheLastReadouts)
{
    PlayingHead playHead;
    playHead.position.setBpm (128.0);
    playHead.position.setIsPlaying (true);
    playHead.position.setTimeInSeconds (12.5);
    playHead.position.setPpqPosition (26.0);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, blockSize);

    // With the transport moving but no audio snapshot seen yet, the readouts are empty.
    std::int64_t phase = 0;
    playSine (processor, 1000.0, 0.1f, 1, phase);
    ostrel::UiSnapshot drained;
    while (processor.getSnapshotRing().pop (drained))
    {
    }

    editor->timerCallback();
    ASSERT_TRUE (editor->getLastSnapshot().has_value());
    auto last = *editor->getLastSnapshot();
    EXPECT_EQ (last.sequence, processor.getTransportSnapshotVersion());
    EXPECT_TRUE (last.hostInfoValid);
    EXPECT_TRUE (last.isPlaying);
    EXPECT_DOUBLE_EQ (last.bpm, 128.0);
    EXPECT_DOUBLE_EQ (last.timeSeconds, 12.5);
    EXPECT_DOUBLE_EQ (last.ppqPosition, 26.0);
    EXPECT_EQ (last.writePosition, processor.getMonotonicWriteCount());
    EXPECT_EQ (last.readouts.shortTermLufs, 0.0f);
    EXPECT_FALSE (last.hasReadings);
    EXPECT_EQ (railTexts (editor->getStatsRail()), noReading());

    // A snapshot without audio adds nothing to the history.
    EXPECT_TRUE (editor->getOverviewGraph().getHistory().empty());

    // The transport also reaches the waveform panel and the tempo timeline.
    EXPECT_TRUE (editor->getWaveformPanel().isHostPlaying());
    ASSERT_EQ (editor->getTempoTimeline().getEvents().size(), 1u);
    EXPECT_EQ (editor->getTempoTimeline().getEvents().front().bpm, 128.0);
    EXPECT_EQ (editor->getTempoTimeline().getEvents().front().ppqPosition, 26.0);

    // A measured snapshot, then another transport change: the readouts are carried over.
    processor.getSnapshotRing().push (snapshotWithLoudness (-23.0f, 1000));
    editor->timerCallback();
    const auto historyBefore = editor->getOverviewGraph().getHistory().size();
    playSine (processor, 1000.0, 0.1f, 1, phase);
    while (processor.getSnapshotRing().pop (drained))
    {
    }

    editor->timerCallback();
    last = *editor->getLastSnapshot();
    EXPECT_EQ (last.sequence, processor.getTransportSnapshotVersion());
    EXPECT_EQ (last.readouts.shortTermLufs, -23.0f);
    EXPECT_EQ (last.readouts.truePeakDb, -13.0f);
    EXPECT_TRUE (last.hasReadings);
    EXPECT_EQ (editor->getOverviewGraph().getHistory().size(), historyBefore);

    processor.setPlayHead (nullptr);
}

TEST_F (EditorFixture, ResetClearsTheGraphAndRestartsTheLoudness)
{
    processor.prepareToPlay (rate, blockSize);
    std::int64_t phase = 0;
    playSine (processor, 1000.0, 0.5f, 200, phase);
    ASSERT_TRUE (processor.waitForAnalysis (10000));
    playSine (processor, 1000.0, 0.5f, 10, phase);

    for (int tick = 0; tick < 8; ++tick)
        editor->timerCallback();

    // 210 blocks of 512 samples reach 44 boundaries of 50 ms; those before the first reading add
    // nothing, the last ten blocks (two boundaries) all came after it.
    EXPECT_GE (editor->getOverviewGraph().getHistory().size(), 2u);
    EXPECT_LE (editor->getOverviewGraph().getHistory().size(), 44u);

    EXPECT_NEAR (processor.getAnalysisSnapshot().readouts.integratedLufs, -6.0f, 0.3f);

    ASSERT_TRUE (editor->getResetButton().onClick != nullptr);
    editor->getResetButton().onClick();
    EXPECT_TRUE (editor->getOverviewGraph().getHistory().empty());

    // The measurement starts again from the quieter signal that follows.
    playSine (processor, 1000.0, 0.1f, 100, phase);
    ASSERT_TRUE (processor.waitForAnalysis (10000));
    EXPECT_NEAR (processor.getAnalysisSnapshot().readouts.integratedLufs, -20.0f, 0.5f);
}

TEST_F (EditorFixture, TheStatePillFollowsTheTransportAndAClickPausesOrRuns)
{
    using State = ostrel::TransportFollower::State;
    PlayingHead playHead;
    playHead.position.setBpm (120.0);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, blockSize);
    auto& pill = editor->getMeasurementStateButton();
    std::int64_t phase = 0;

    // Blocks as the host sends them, its transport playing or stopped, then one tick of the window.
    const auto host = [&] (bool playing, int blocks = 8) {
        for (int b = 0; b < blocks; ++b)
        {
            playHead.position.setIsPlaying (playing);
            playHead.position.setTimeInSamples (phase);
            playSine (processor, 1000.0, 0.25f, 1, phase);
        }

        editor->timerCallback();
        return pill.getButtonText();
    };

    EXPECT_EQ (host (true), "Measuring");
    EXPECT_EQ (pill.getState(), State::running);
    EXPECT_EQ (host (false), "Stand-by");
    EXPECT_EQ (pill.getState(), State::stopped);
    EXPECT_EQ (host (true), "Measuring");

    // A click pauses at once, before the next block; another runs again.
    ostrel::test::click (pill);
    EXPECT_FALSE (processor.isMeasurementRunning());
    EXPECT_EQ (pill.getButtonText(), "Paused");
    EXPECT_EQ (host (true), "Paused");
    EXPECT_EQ (processor.getMeasurementState(), State::paused);
    EXPECT_EQ (host (false), "Paused");

    ostrel::test::click (pill);
    EXPECT_TRUE (processor.isMeasurementRunning());
    EXPECT_EQ (host (false), "Stand-by");
    EXPECT_EQ (host (true), "Measuring");

    // Each state has its own light.
    EXPECT_NE (ostrel::MeasurementStateButton::lightFor (State::running), ostrel::MeasurementStateButton::lightFor (State::paused));
    EXPECT_NE (ostrel::MeasurementStateButton::lightFor (State::running), ostrel::MeasurementStateButton::lightFor (State::stopped));
    EXPECT_EQ (*pill.getLight(), ostrel::MeasurementStateButton::lightFor (State::running));

    processor.setPlayHead (nullptr);
}

TEST_F (EditorFixture, PlaybackFromAStopRestartsOrContinuesTheProgrammeTheRailShows)
{
    // Loud for two seconds, a stop, then quiet for two: started again, the programme is the quiet part
    // alone; continued, the gate drops the quiet part (20 LU down) and it stays within a step of the
    // loud part (the windows across the change are louder than the gate).
    struct Case
    {
        bool restartOnPlay;
        double integratedAfter, maxMomentaryAfter;
    };

    const Case cases[] = { { true, -26.0, -26.0 }, { false, -6.5, -6.0 } };
    auto& rail = editor->getStatsRail();
    auto& pill = editor->getMeasurementStateButton();
    const auto shown = [&] (const ostrel::Reading& reading) {
        const auto rows = rail.buildRows();
        return std::find_if (rows.begin(), rows.end(), [&] (const auto& row) { return row.reading == &reading; })->value;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.restartOnPlay ? "restart" : "continue");
        PlayingHead playHead;
        playHead.position.setBpm (120.0);
        processor.setPlayHead (&playHead);
        processor.setMeasurementSettings ({ true, c.restartOnPlay, std::nullopt });
        processor.prepareToPlay (rate, blockSize);
        editor->resetGraphAndLoudness();
        std::int64_t phase = 0;

        // The host's blocks, its timeline going straight on, then the window takes what was measured.
        const auto host = [&] (bool playing, float amplitude, int blocks) {
            playHead.position.setIsPlaying (playing);

            for (int b = 0; b < blocks; ++b)
            {
                playHead.position.setTimeInSamples (phase);
                playSine (processor, 1000.0, amplitude, 1, phase);
            }

            ASSERT_TRUE (processor.waitForAnalysis (10000));

            for (int tick = 0; tick < blocks / 32 + 2; ++tick)
                editor->timerCallback();
        };

        host (true, 0.5f, 200);
        EXPECT_EQ (pill.getButtonText(), "Measuring");
        EXPECT_NEAR (shown (ostrel::readings::integrated), -6.0, 0.3);

        // Stopped, the programme stands by: what it measured stays on the rail.
        host (false, 0.5f, 40);
        EXPECT_EQ (pill.getButtonText(), "Stand-by");
        EXPECT_NEAR (shown (ostrel::readings::integrated), -6.0, 0.3);

        host (true, 0.05f, 200);
        EXPECT_EQ (pill.getButtonText(), "Measuring");
        EXPECT_NEAR (shown (ostrel::readings::integrated), c.integratedAfter, 0.5);
        EXPECT_NEAR (shown (ostrel::readings::maxMomentary), c.maxMomentaryAfter, 0.3);
        EXPECT_NEAR (shown (ostrel::readings::momentary), -26.0, 0.3); // the live readings follow the audio either way

        processor.setPlayHead (nullptr);
    }
}

TEST_F (EditorFixture, TheHeaderMenusSwitchesReachTheProcessor)
{
    using Item = ostrel::HeaderBarMenuRegion::MenuItem;
    auto& region = editor->getHeaderMenuRegion();
    std::function<void (int)> menuResult;
    juce::PopupMenu shown;
    region.menuLauncher = [&] (juce::PopupMenu menu, juce::PopupMenu::Options, std::function<void (int)> callback) {
        shown = std::move (menu);
        menuResult = std::move (callback);
    };

    const auto choose = [&] (int item) {
        region.mouseUp (ostrel::test::mouseEventAt (region, { 300, 30 }));
        ASSERT_TRUE (menuResult != nullptr);
        menuResult (item);
    };

    const auto ticked = [&] (int id) {
        for (juce::PopupMenu::MenuItemIterator it (shown); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isTicked;
        return false;
    };

    ASSERT_TRUE (processor.getMeasurementSettings().followTransport);
    ASSERT_TRUE (processor.getMeasurementSettings().restartOnPlay);

    choose (Item::continueOnPlayItem);
    EXPECT_TRUE (ticked (Item::followTransportItem));
    EXPECT_TRUE (ticked (Item::restartOnPlayItem));
    EXPECT_FALSE (processor.getMeasurementSettings().restartOnPlay);
    EXPECT_TRUE (processor.getMeasurementSettings().followTransport);

    choose (Item::followTransportItem);
    EXPECT_TRUE (ticked (Item::continueOnPlayItem));
    EXPECT_FALSE (processor.getMeasurementSettings().followTransport);
    EXPECT_FALSE (processor.getMeasurementSettings().restartOnPlay);

    // No longer following, it measures while the host is stopped.
    PlayingHead playHead;
    playHead.position.setIsPlaying (false);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, blockSize);
    std::int64_t phase = 0;
    playSine (processor, 1000.0, 0.25f, 4, phase);
    editor->timerCallback();
    EXPECT_EQ (editor->getMeasurementStateButton().getButtonText(), "Measuring");

    choose (Item::followTransportItem);
    choose (Item::restartOnPlayItem);
    EXPECT_TRUE (processor.getMeasurementSettings().followTransport);
    EXPECT_TRUE (processor.getMeasurementSettings().restartOnPlay);
    playSine (processor, 1000.0, 0.25f, 4, phase);
    editor->timerCallback();
    EXPECT_EQ (editor->getMeasurementStateButton().getButtonText(), "Stand-by");

    processor.setPlayHead (nullptr);
}

TEST (OstrelAudioProcessorEditor, DefaultsThePanelChoiceOnlyWhenMissing)
{
    {
        OstrelAudioProcessor processor;
        OstrelAudioProcessorEditor editor (processor);
        EXPECT_EQ (processor.getParameters().state.getChildWithName ("ui").getProperty ("panelSelection").toString(), "Wave");
    }
    {
        OstrelAudioProcessor processor;
        processor.getParameters().state.getOrCreateChildWithName ("ui", nullptr).setProperty ("panelSelection", "Osc", nullptr);
        OstrelAudioProcessorEditor editor (processor);
        EXPECT_EQ (processor.getParameters().state.getChildWithName ("ui").getProperty ("panelSelection").toString(), "Osc");
    }
}

TEST (OstrelAudioProcessorEditor, TheHqToggleShowsAndSetsTheSpectrogramQuality)
{
    OstrelAudioProcessor processor;
    processor.setSpectrogramQuality (ostrel::SpectrogramQuality::hq);

    {
        OstrelAudioProcessorEditor editor (processor);
        auto& hq = editor.getHqToggle();
        EXPECT_TRUE (hq.getToggleState());
        EXPECT_TRUE (hq.getClickingTogglesState());
        EXPECT_EQ (hq.getTooltip(), "High quality spectrogram (higher CPU usage)");
        EXPECT_EQ (editor.getSpectrogramView().getUiUpdateRateHz(), 90);

        hq.setToggleState (false, juce::dontSendNotification);
        hq.onClick();
        EXPECT_EQ (processor.getSpectrogramQuality(), ostrel::SpectrogramQuality::standard);
        EXPECT_EQ (editor.getSpectrogramView().getUiUpdateRateHz(), 60);

        hq.setToggleState (true, juce::dontSendNotification);
        hq.onClick();
        EXPECT_EQ (processor.getSpectrogramQuality(), ostrel::SpectrogramQuality::hq);
        EXPECT_EQ (editor.getSpectrogramView().getUiUpdateRateHz(), 90);
    }

    processor.setSpectrogramQuality (ostrel::SpectrogramQuality::standard);
    OstrelAudioProcessorEditor editor (processor);
    EXPECT_FALSE (editor.getHqToggle().getToggleState());
    EXPECT_EQ (editor.getSpectrogramView().getUiUpdateRateHz(), 60);
    EXPECT_TRUE (editor.getSpectrogramView().isActive());
}

TEST (OstrelAudioProcessorEditor, ListsTheShippedTemplatesOrTheStarterTemplate)
{
    OstrelAudioProcessor processor;
    OstrelAudioProcessorEditor editor (processor);

    juce::StringArray expectedNames;
    std::vector<juce::String> expectedIds;
    ostrel::templatev::TemplateManager manager;

    if (const auto folder = OstrelAudioProcessorEditor::locateTemplatesDirectory(); folder.isDirectory())
        manager.loadFromFolder (folder.getFullPathName().toStdString());

    for (const auto& entry : manager.listTemplates())
    {
        expectedNames.add (juce::String (entry.name));
        expectedIds.push_back (juce::String (entry.templateId));
    }

    if (expectedNames.isEmpty())
    {
        expectedNames.add ("Starter Template");
        expectedIds.push_back ("starter");
    }

    EXPECT_EQ (editor.getTemplateNames(), expectedNames);
    EXPECT_EQ (editor.getTemplateIds(), expectedIds);
}

TEST (OstrelAudioProcessorEditor, TakesAdviceOnTheMessageThreadOnlyWhileOpen)
{
    OstrelAudioProcessor processor;
    const auto expected = ostrel::RuleEngine().evaluate (processor.getProjectState());
    ASSERT_FALSE (expected.empty()); // a project without markers is advised to add some

    {
        OstrelAudioProcessorEditor editor (processor);
        EXPECT_TRUE (editor.getAdviceNotes().empty()); // posted, not yet delivered

        ostrel::test::dispatchPendingMessages();

        ASSERT_EQ (editor.getAdviceNotes().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (editor.getAdviceNotes()[i].ruleId, expected[i].ruleId);

        editor.runRuleEngine();
    }

    // The notes posted just before the window closed find no window and are dropped.
    ostrel::test::dispatchPendingMessages();
    processor.getAdvisorService().recompute (processor.getProjectState());
    ostrel::test::dispatchPendingMessages();
}

TEST (OstrelAudioProcessorEditor, IsWhatTheProcessorCreates)
{
    OstrelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    EXPECT_NE (dynamic_cast<OstrelAudioProcessorEditor*> (editor.get()), nullptr);
}

TEST_F (EditorFixture, PaintsTheLiveReadingsOfASine)
{
    processor.prepareToPlay (rate, blockSize);

    // 1007.8 Hz sits on spectrum bin 43 at 48 kHz, so it is also marked as a resonant peak.
    const auto frequency = 43 * rate / 2048.0;
    std::int64_t phase = 0;

    for (int tick = 0; tick < 120; ++tick)
    {
        playSine (processor, frequency, 0.5f, 3, phase);
        ASSERT_TRUE (processor.waitForAnalysis (10000));
        playSine (processor, frequency, 0.5f, 1, phase);
        editor->timerCallback();
        editor->getSpectrumView().timerCallback();
    }

    const auto& readouts = editor->getLastSnapshot()->readouts;
    EXPECT_NEAR (readouts.truePeakDb, -6.0f, 0.2f);
    EXPECT_NEAR (readouts.shortTermLufs, -6.0f, 0.3f);

    const auto image = ostrel::test::renderComponent (*editor);
    const auto layout = OstrelAudioProcessorEditor::computeLayout (editor->getLocalBounds());

    // Header and its rule, black below it.
    EXPECT_EQ (image.getPixelAt (700, 2).getARGB(), juce::Colour (10, 12, 18).getARGB());
    EXPECT_GT (image.getPixelAt (700, 59).getBrightness(), image.getPixelAt (700, 2).getBrightness());
    EXPECT_EQ (image.getPixelAt (700, 65).getARGB(), 0xff000000);

    // The title in near-white, the subtitle dimmer.
    EXPECT_GT (ostrel::test::countPixelsNear (image, layout.title, juce::Colours::white, 30), 20);

    // Stats rail: -6 LUFS tints the loudness cards blue, -6 dBTP leaves the true-peak card plain.
    const auto rail = layout.statsRail;
    const auto cardPixel = [&] (const ostrel::Reading& reading) {
        const auto& cards = ostrel::readings::railCards();
        const auto row = (size_t) std::distance (cards.begin(), std::find (cards.begin(), cards.end(), &reading));
        const auto& card = editor->getStatsRail().getCardLayouts().at (row);
        return image.getPixelAt (rail.getX() + juce::roundToInt (card.strip.getRight() + 2.0f), rail.getY() + juce::roundToInt (card.card.getCentreY()));
    };
    const auto plainCard = juce::Colour (0xff161b22);
    EXPECT_EQ (cardPixel (ostrel::readings::truePeak).getARGB(), plainCard.getARGB());
    EXPECT_EQ (cardPixel (ostrel::readings::maxTruePeak).getARGB(), plainCard.getARGB());
    EXPECT_EQ (cardPixel (ostrel::readings::shortTerm).getARGB(), plainCard.overlaidWith (juce::Colour (0x4421a0ff)).getARGB());
    EXPECT_EQ (cardPixel (ostrel::readings::maxShortTerm).getARGB(), plainCard.overlaidWith (juce::Colour (0x4421a0ff)).getARGB());

    // Spectrum: the marked peak sits at 1 kHz on the log axis, about 18 dB below full scale.
    const auto& peaks = editor->getSpectrumView().getResonantPeaks();
    ASSERT_FALSE (peaks.empty());
    EXPECT_EQ (peaks.front().bin, 43);
    const auto plot = layout.spectrum.toFloat().reduced (4.0f);
    const auto peakX = juce::roundToInt (ostrel::SimpleSpectrumComponent::frequencyToX (peaks.front().frequencyHz, rate, plot));
    const auto peakY = juce::roundToInt (ostrel::SimpleSpectrumComponent::levelToY (peaks.front().levelDb, plot));
    EXPECT_NEAR (peakX, plot.getX() + plot.getWidth() * ostrel::test::logFrequencyPosition (1000.0, rate), 2.0);
    EXPECT_LE (ostrel::test::colourDistance (image.getPixelAt (peakX, peakY), juce::Colour::fromFloatRGBA (1.0f, 0.4f, 0.2f, 1.0f)), 40);
}

TEST (OstrelAudioProcessorEditor, OpensAndClosesManyTimesWhileAudioRuns)
{
    OstrelAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);
    std::atomic<bool> running { true };

    const auto playUntilStopped = [&] {
        std::int64_t phase = 0;

        while (running.load())
            playSine (processor, 440.0, 0.3f, 1, phase);
    };
    std::thread audio (playUntilStopped);

    for (int i = 0; i < 30; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        auto& window = dynamic_cast<OstrelAudioProcessorEditor&> (*editor);

        for (int tick = 0; tick < 5; ++tick)
        {
            window.timerCallback();
            window.getSpectrumView().timerCallback();
            window.getSpectrogramView().timerCallback();
        }

        if (i % 10 == 0)
            window.resetGraphAndLoudness();

        ostrel::test::renderComponent (window);
    }

    running = false;
    audio.join();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
}

TEST (OstrelAudioProcessorEditor, AWindowOpenedBeforePrepareDrawsTheSpectrogramOnceAudioArrives)
{
    OstrelAudioProcessor processor;
    OstrelAudioProcessorEditor editor (processor);
    auto& view = editor.getSpectrogramView();
    const auto layout = OstrelAudioProcessorEditor::computeLayout (editor.getLocalBounds());
    const auto picture = view.getImageArea() + layout.spectrogram.getPosition();

    // The host sets its rate but never prepares: the first block builds everything.
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    std::int64_t phase = 0;

    for (int block = 0; block < 200; ++block)
    {
        playSine (processor, 1000.0, 0.5f, 1, phase);
        ASSERT_TRUE (processor.waitForSpectrogram (10000));
        view.timerCallback();
    }

    ASSERT_TRUE (processor.getSpectrogramEngine().isThreadRunning());
    const auto image = ostrel::test::renderComponent (editor);

    // The newest columns, at the picture's right edge, are bright on the 1 kHz row and dark an octave
    // and more away from it.
    const auto rowY = [&] (double frequency) {
        const auto t = ostrel::test::logFrequencyPosition (frequency, rate);
        return picture.getBottom() - 1 - juce::roundToInt (t * (picture.getHeight() - 1));
    };

    const auto x = picture.getRight() - 2;
    EXPECT_GT (image.getPixelAt (x, rowY (1000.0)).getBrightness(), 0.9f);
    EXPECT_LT (image.getPixelAt (x, rowY (300.0)).getBrightness(), 0.1f);
    EXPECT_LT (image.getPixelAt (x, rowY (3000.0)).getBrightness(), 0.1f);

    // Columns arrived for about as long as the audio played (one per 512 samples), not only at the end.
    EXPECT_GT (image.getPixelAt (x - 150, rowY (1000.0)).getBrightness(), 0.9f);
}

TEST_F (EditorFixture, ShowsNoReadingUntilTheAnalysisHasMeasured)
{
    auto& rail = editor->getStatsRail();

    // A host that has sent no audio yet (or a standalone without a device): nothing measured, nothing tinted.
    EXPECT_EQ (railTexts (rail), noReading());
    const auto cardColour = [&] (int row) {
        const auto image = ostrel::test::renderComponent (*editor);
        const auto& card = rail.getCardLayouts()[(size_t) row].card;
        return image.getPixelAt (rail.getX() + juce::roundToInt (card.getX() + 6.0f), rail.getY() + juce::roundToInt (card.getCentreY()));
    };

    for (int row = 0; row < (int) rail.getCardLayouts().size(); ++row)
        EXPECT_EQ (cardColour (row).getARGB(), 0xff161b22) << row;

    EXPECT_TRUE (editor->getOverviewGraph().getHistory().empty());

    // Snapshots of audio the analysis has not measured yet change nothing.
    auto unmeasured = snapshotWithLoudness (ostrel::noReadingDb, 1);
    unmeasured.readouts.truePeakDb = unmeasured.readouts.integratedLufs = unmeasured.readouts.momentaryLufs = ostrel::noReadingDb;
    unmeasured.hasReadings = false;
    processor.getSnapshotRing().push (unmeasured);
    editor->timerCallback();
    EXPECT_EQ (railTexts (rail), noReading());
    EXPECT_TRUE (editor->getOverviewGraph().getHistory().empty());

    // Silence, measured.
    processor.prepareToPlay (rate, blockSize);
    playUntilMeasured (processor, *editor, 1000.0, 0.0f, 100);
    auto texts = railTexts (rail);
    EXPECT_EQ (texts[8], "-inf");                                     // true peak
    EXPECT_EQ (texts[2], "-inf");                                     // max true peak
    EXPECT_EQ (texts[6], "-inf");                                     // momentary
    EXPECT_EQ (texts[7], "-inf");                                     // short-term
    EXPECT_TRUE (texts[0] == "-inf" || texts[0] == "--") << texts[0]; // integrated: nothing to integrate
    EXPECT_EQ (texts[5], "--");                                       // nor a PLR
    EXPECT_EQ (texts[9], "--");                                       // nor a dynamic range
    EXPECT_EQ (texts[10], "--");                                      // silence has no crest
    EXPECT_EQ (cardColour (7).getARGB(), 0xff161b22);

    // A loud sine, measured: the numbers, the programme's maxima, and the hot loudness tinted.
    playUntilMeasured (processor, *editor, 1000.0, 0.5f, 200);
    texts = railTexts (rail);
    EXPECT_EQ (texts[8], "-6.0");                      // true peak
    EXPECT_EQ (texts[2], "-6.0");                      // max true peak
    EXPECT_EQ (texts[6], "-6.0");                      // momentary
    EXPECT_EQ (texts[3], "-6.0");                      // max momentary
    EXPECT_NEAR (rail.buildRows()[5].value, 0.0, 0.3); // PLR of a sine whose loudness equals its peak
    EXPECT_EQ (cardColour (6).getARGB(), juce::Colour (0xff161b22).overlaidWith (juce::Colour (0x4421a0ff)).getARGB());

    // Reset: the loudness starts again, the history empties.
    editor->resetGraphAndLoudness();
    EXPECT_TRUE (editor->getOverviewGraph().getHistory().empty());
}

TEST_F (EditorFixture, TypeStrokesAndTextFollowTheWindowAtEverySize)
{
    processor.prepareToPlay (rate, blockSize);
    playUntilMeasured (processor, *editor, 1000.0, 0.5f, 200);

    struct Measured
    {
        float valueFont;
        int valueInk;
    };

    const auto measure = [&] (int width, int height) {
        editor->setSize (width, height);
        const auto s = ostrel::UiScale::of (editor->getStatsRail());
        const auto image = ostrel::test::renderComponent (*editor);
        const auto& rail = editor->getStatsRail();
        const auto rows = rail.buildRows();

        // The value of "LUFS I" ("-6.0"), in its brightened accent.
        const auto valueArea = rail.getCardLayouts()[0].value.toNearestInt() + rail.getPosition();
        const auto ink = inkBounds (image, valueArea, juce::Colour (rows[0].reading->colour).brighter (0.15f), 40);

        // Nothing is cut: each label shows whole, or in its short form, within its place; every value fits.
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& layout = rail.getCardLayouts()[i];
            EXPECT_LE (rail.getLabelFont().getStringWidthFloat (layout.labelText), layout.label.getWidth()) << layout.labelText;
            EXPECT_LE (rail.getValueFont().getStringWidthFloat (rows[i].text()), layout.value.getWidth()) << rows[i].reading->label;
        }

        // "Reset" drawn whole: its ink as wide as the word in the button's font (an elided "R..." or a
        // squeezed word would be narrower), inside the button.
        auto& reset = editor->getResetButton();
        const auto resetFont = reset.getLookAndFeel().getTextButtonFont (reset, reset.getHeight());
        const auto resetInk = inkBounds (image, reset.getBounds().reduced (0, reset.getHeight() / 4), juce::Colours::white, 60);
        EXPECT_NEAR ((float) resetInk.getWidth(), resetFont.getStringWidthFloat ("Reset"), 2.0f + resetFont.getHeight() * 0.15f);
        EXPECT_TRUE (reset.getBounds().contains (resetInk));

        // The header's pills: "Measuring" drawn whole beside its light, and every text either pill may
        // show fits it.
        auto& pill = editor->getMeasurementStateButton();
        const auto pillFont = pill.getLookAndFeel().getTextButtonFont (pill, pill.getHeight());
        const auto pillInk = inkBounds (image, pill.getBounds().reduced (0, pill.getHeight() / 4), juce::Colours::white, 60);
        EXPECT_EQ (pill.getButtonText(), "Measuring");
        EXPECT_NEAR ((float) pillInk.getWidth(), pillFont.getStringWidthFloat ("Measuring"), 2.0f + pillFont.getHeight() * 0.15f);
        EXPECT_TRUE (pill.getBounds().contains (pillInk));
        EXPECT_FLOAT_EQ (pillFont.getHeight(), s.fontHeight (16.0f));

        for (const auto state : { ostrel::TransportFollower::State::running, ostrel::TransportFollower::State::paused, ostrel::TransportFollower::State::stopped })
            EXPECT_LE (pill.widthFor (ostrel::MeasurementStateButton::textFor (state)), (float) pill.getWidth());

        auto& chooser = editor->getTargetChooser();
        auto targets = std::vector<std::optional<ostrel::DeliveryTarget>> { std::nullopt, ostrel::DeliveryTarget::custom (-16.5, 0.5, -1.5) };
        targets.insert (targets.end(), ostrel::DeliveryTarget::presets().begin(), ostrel::DeliveryTarget::presets().end());

        for (const auto& target : targets)
        {
            chooser.setTarget (target);
            EXPECT_LE (chooser.widthFor (chooser.getButtonText()), (float) chooser.getWidth()) << chooser.getButtonText();

            // In full at the default size and larger.
            if (s.factor >= 1.0f)
            {
                EXPECT_TRUE (! target.has_value() || chooser.getButtonText().startsWith ("Target: ")) << chooser.getButtonText();
            }
        }

        chooser.setTarget (std::nullopt);

        // The header labels' type follows the scale too.
        auto& lookAndFeel = editor->getLookAndFeel();
        EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (editor->getTitleLabel()).getHeight(), s.fontHeight (16.0f));
        EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (editor->getSubtitleLabel()).getHeight(), s.fontHeight (11.0f));
        EXPECT_FLOAT_EQ (resetFont.getHeight(), s.fontHeight (16.0f));

        // So does the spectrogram's control strip: its labels and its colour box, scaled once.
        for (auto* child : editor->getSpectrogramView().getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
                EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (*label).getHeight(), s.fontHeight (12.0f)) << label->getText();
            else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            {
                if (auto* text = dynamic_cast<juce::Label*> (box->getChildComponent (0)))
                {
                    EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (*text).getHeight(), s.fontHeight (12.0f));
                }
            }
        }

        return Measured { rail.getValueFont().getHeight(), ink.getHeight() };
    };

    const auto atDefault = measure (1400, 900);
    EXPECT_FLOAT_EQ (atDefault.valueFont, 15.0f);
    EXPECT_GT (atDefault.valueInk, 6);

    const auto doubled = measure (2800, 1800);
    EXPECT_NEAR (doubled.valueFont, 30.0f, 1.0f);
    EXPECT_NEAR (doubled.valueInk, 2 * atDefault.valueInk, 2);

    // Half the size: 7.5 px would be too small to read, so the value holds at the 9 px floor.
    const auto halved = measure (700, 450);
    EXPECT_FLOAT_EQ (halved.valueFont, 9.0f);
    EXPECT_NEAR ((float) halved.valueInk, (float) atDefault.valueInk * 9.0f / 15.0f, 1.5f);
}

TEST (OstrelAudioProcessorEditor, TheHistorySpans45SecondsOfAudioAtAnyBlockSizeAndRate)
{
    struct Case
    {
        double sampleRate;
        int samplesPerBlock;
    };

    for (const auto& c : { Case { 96000.0, 64 }, Case { 44100.0, 4096 } })
    {
        SCOPED_TRACE (juce::String (c.samplesPerBlock) + " samples at " + juce::String (c.sampleRate));
        OstrelAudioProcessor processor;
        OstrelAudioProcessorEditor editor (processor);
        processor.prepareToPlay (c.sampleRate, c.samplesPerBlock);

        juce::AudioBuffer<float> buffer (2, c.samplesPerBlock);
        juce::MidiBuffer midi;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.samplesPerBlock; ++i)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (0.05 * i));

        std::uint64_t samplesPlayed = 0;
        const auto play = [&] (double seconds) {
            for (auto blocks = (int) std::ceil (seconds * c.sampleRate / c.samplesPerBlock); --blocks >= 0;)
            {
                processor.processBlock (buffer, midi);
                samplesPlayed += (std::uint64_t) c.samplesPerBlock;
                editor.timerCallback();
            }
        };

        // Once the analysis has published, every block carries a reading. Whether the first block
        // already did depends on how fast the analysis thread answered, so count from after it.
        processor.processBlock (buffer, midi);
        samplesPlayed += (std::uint64_t) c.samplesPerBlock;
        ASSERT_TRUE (processor.waitForAnalysis (10000));
        editor.timerCallback();
        const auto historyOfTheFirstBlock = editor.getOverviewGraph().getHistory().size();

        // One sample for every 50 ms boundary the audio reached after that first block.
        const auto samplesPerBoundary = (std::uint64_t) (c.sampleRate / 20);
        const auto boundariesOfTheFirstBlock = samplesPlayed / samplesPerBoundary;
        play (30.0);
        const auto expected =
            historyOfTheFirstBlock + (size_t) (samplesPlayed / samplesPerBoundary - boundariesOfTheFirstBlock);
        EXPECT_EQ (editor.getOverviewGraph().getHistory().size(), expected);

        // The timer alone, without audio (a stopped transport), adds nothing.
        for (int tick = 0; tick < 600; ++tick)
            editor.timerCallback();

        EXPECT_EQ (editor.getOverviewGraph().getHistory().size(), expected);

        play (20.0);
        EXPECT_EQ (editor.getOverviewGraph().getHistory().size(), 900u); // 45 s of the 50 s played
    }
}

namespace
{
/** A window whose header menus are captured instead of shown, on preferences that start from nothing. */
struct EditorHeader : public ::testing::Test
{
    const juce::File preferencesFile = ostrel::Preferences::resolvePreferencesFile();
    OstrelAudioProcessor processor;
    std::unique_ptr<OstrelAudioProcessorEditor> editor;
    std::function<void (int)> menuResult;

    void SetUp() override
    {
        (void) preferencesFile.getParentDirectory().deleteRecursively();
        open();
    }

    void TearDown() override
    {
        editor.reset();
        ostrel::test::dispatchPendingMessages();
    }

    void open()
    {
        editor = std::make_unique<OstrelAudioProcessorEditor> (processor);
        editor->getHeaderMenuRegion().menuLauncher = [this] (juce::PopupMenu, juce::PopupMenu::Options, std::function<void (int)> callback) {
            menuResult = std::move (callback);
        };
    }

    /** Clicks the header at a point of the window and picks a menu item. */
    void chooseFromHeaderMenu (juce::Point<int> where, int item)
    {
        menuResult = nullptr;
        auto& region = editor->getHeaderMenuRegion();
        region.mouseUp (ostrel::test::mouseEventAt (region, where - region.getPosition()));
        ASSERT_TRUE (menuResult != nullptr);
        menuResult (item);
    }

    juce::String stored (const char* key) const
    {
        const auto xml = juce::parseXML (preferencesFile);
        auto* value = xml != nullptr ? xml->getChildByAttribute ("name", key) : nullptr;
        return value != nullptr ? value->getStringAttribute ("val") : juce::String ("(missing)");
    }
};
} // namespace

TEST_F (EditorHeader, LaysTheMenuRegionOverTheHeaderBelowResetAndKeepsTheTopBarHidden)
{
    const auto layout = OstrelAudioProcessorEditor::computeLayout (editor->getLocalBounds());
    auto& region = editor->getHeaderMenuRegion();
    EXPECT_EQ (region.getBounds(), layout.header);
    EXPECT_TRUE (region.isVisible());
    EXPECT_GT (editor->getIndexOfChildComponent (&region), editor->getIndexOfChildComponent (&editor->getOverviewGraph()));
    EXPECT_LT (editor->getIndexOfChildComponent (&region), editor->getIndexOfChildComponent (&editor->getResetButton()));
    EXPECT_LT (editor->getIndexOfChildComponent (&region), editor->getIndexOfChildComponent (&editor->getTitleLabel()));

    EXPECT_FALSE (editor->getTopBar().isVisible());
    EXPECT_EQ (editor->getTopBar().getBounds(), layout.topBar);
    EXPECT_EQ (editor->getTopBar().getOversamplingButton().getButtonText(), "Oversampling");

    EXPECT_FALSE (editor->getAboutOverlay().isVisible());
    EXPECT_EQ (editor->getAboutOverlay().getBounds(), editor->getLocalBounds());

    // A click on the title falls through to the menu; one on Reset does not open it.
    menuResult = nullptr;
    region.mouseUp (ostrel::test::mouseEventAt (region, layout.title.getCentre()));
    EXPECT_TRUE (menuResult != nullptr);
    menuResult = nullptr;
    region.mouseUp (ostrel::test::mouseEventAt (region, layout.reset.getCentre()));
    EXPECT_TRUE (menuResult == nullptr);
}

TEST_F (EditorHeader, AboutShowsTheSwitchesAsTheyAreStoredAndStoresWhatIsClicked)
{
    // Another window changed both switches after this one opened.
    {
        ostrel::Preferences other;
        ASSERT_TRUE (other.setCrashAutoSend (true, true).wasOk());
        ASSERT_TRUE (other.setTelemetryEnabled (false, true).wasOk());
    }

    const auto layout = OstrelAudioProcessorEditor::computeLayout (editor->getLocalBounds());
    chooseFromHeaderMenu (layout.title.getCentre(), ostrel::HeaderBarMenuRegion::aboutItem);

    auto& about = editor->getAboutOverlay();
    ASSERT_TRUE (about.isVisible());
    // In front of everything but what always stays on top (the resize corner).
    for (int i = editor->getIndexOfChildComponent (&about) + 1; i < editor->getNumChildComponents(); ++i)
        EXPECT_TRUE (editor->getChildComponent (i)->isAlwaysOnTop());
    EXPECT_TRUE (about.getAutoSendSwitch().getToggleState());
    EXPECT_FALSE (about.getAnalyticsSwitch().getToggleState());

    // The user withdraws the auto-send consent and allows usage data again.
    ostrel::test::click (about.getAutoSendSwitch());
    ostrel::test::click (about.getAnalyticsSwitch());
    EXPECT_EQ (stored ("crash.autoSend"), "0");
    EXPECT_EQ (stored ("telemetry.enabled"), "1");
    EXPECT_FALSE (editor->getPreferences().isCrashAutoSendEnabled());
    EXPECT_TRUE (editor->getPreferences().isTelemetryEnabled());

    ostrel::test::click (about.getCloseButton());
    EXPECT_FALSE (about.isVisible());

    // The top bar's title, logo and Settings would open it too.
    for (auto* callback : { &editor->getTopBar().onTitleClicked, &editor->getTopBar().onBrandClicked, &editor->getTopBar().onSettingsClicked })
    {
        ASSERT_TRUE (*callback != nullptr);
        (*callback)();
        EXPECT_TRUE (about.isVisible());
        EXPECT_TRUE (about.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_FALSE (about.isVisible());
    }
}

TEST_F (EditorHeader, GetUpdatesOpensTheSignUpPanelInsideTheWindow)
{
    chooseFromHeaderMenu ({ 300, 30 }, ostrel::HeaderBarMenuRegion::getUpdatesItem);

    juce::CallOutBox* box = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* b = dynamic_cast<juce::CallOutBox*> (child))
            box = b;

    ASSERT_NE (box, nullptr);
    EXPECT_NE (dynamic_cast<ostrel::EmailSignupCallout*> (box->getChildComponent (0)), nullptr);

    // Closing the window takes the panel with it.
    juce::Component::SafePointer<juce::CallOutBox> safeBox (box);
    editor.reset();
    ostrel::test::dispatchPendingMessages();
    EXPECT_EQ (safeBox.getComponent(), nullptr);
}

TEST_F (EditorHeader, TheSpectrogramOpensWithTheColourMapChosenLastAndStoresANewChoice)
{
    const auto colourBoxOf = [] (OstrelAudioProcessorEditor& window) -> juce::ComboBox& {
        for (auto* child : window.getSpectrogramView().getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                return *box;
        throw std::runtime_error ("the spectrogram has no colour box");
    };

    EXPECT_EQ (editor->getSpectrogramView().getColourMode(), ostrel::SpectrogramColourMode::classic);

    // The user picks Midnight in this window: stored at once, before the window closes.
    colourBoxOf (*editor).setSelectedId (ostrel::spectrogramColourModeToComboId (ostrel::SpectrogramColourMode::midnight), juce::sendNotificationSync);
    EXPECT_EQ (stored ("spectrogram.colourMode"), "midnight");

    // Another window chose Heat since: the next window opens with that.
    editor.reset();
    {
        ostrel::Preferences other;
        ASSERT_TRUE (other.setSpectrogramColourMode (ostrel::SpectrogramColourMode::heat, true).wasOk());
    }
    open();
    EXPECT_EQ (editor->getSpectrogramView().getColourMode(), ostrel::SpectrogramColourMode::heat);
    EXPECT_EQ (colourBoxOf (*editor).getSelectedId(), ostrel::spectrogramColourModeToComboId (ostrel::SpectrogramColourMode::heat));
}

TEST_F (EditorHeader, ClosingStoresTheOpeningTimeAsTheLastLaunch)
{
    editor.reset();
    const auto before = juce::Time::currentTimeMillis();
    open();
    const auto after = juce::Time::currentTimeMillis();
    editor.reset();

    const auto launch = stored ("lastLaunchTimeMs").getLargeIntValue();
    EXPECT_GE (launch, before);
    EXPECT_LE (launch, after);

    // Opening a window writes nothing else: no usage id is made before usage data is sent.
    EXPECT_EQ (stored ("identity.distinctId"), "(missing)");
    EXPECT_EQ (stored ("crash.autoSend"), "(missing)");
}

TEST_F (EditorHeader, AChosenTargetGoesToTheSessionThePreferencesTheRailAndTheOverview)
{
    auto& chooser = editor->getTargetChooser();
    std::function<void (int)> chosenItem;
    chooser.menuLauncher = [&] (juce::PopupMenu, juce::PopupMenu::Options, std::function<void (int)> callback) { chosenItem = std::move (callback); };

    EXPECT_FALSE (processor.getMeasurementSettings().target.has_value());
    EXPECT_EQ (chooser.getButtonText(), "No target");
    EXPECT_FALSE (editor->getStatsRail().getTarget().has_value());

    // The user picks Streaming from the pill's menu.
    ostrel::test::click (chooser);
    ASSERT_TRUE (chosenItem != nullptr);
    chosenItem (ostrel::DeliveryTargetChooser::firstPresetItem);

    ASSERT_TRUE (processor.getMeasurementSettings().target.has_value());
    EXPECT_EQ (processor.getMeasurementSettings().target->name, "streaming");
    EXPECT_EQ (stored ("delivery.target"), "streaming");
    EXPECT_EQ (ostrel::Preferences().getDeliveryTarget()->name, "streaming");
    EXPECT_EQ (editor->getStatsRail().getTarget()->name, "streaming");
    EXPECT_EQ (editor->getOverviewGraph().getTarget()->name, "streaming");
    EXPECT_EQ (chooser.getButtonText(), "Target: Streaming");
    EXPECT_FALSE (editor->getStatsRail().buildVerdictCards().empty());

    // A new instance starts with the target chosen last.
    {
        OstrelAudioProcessor another;
        EXPECT_EQ (another.getMeasurementSettings().target->name, "streaming");
    }

    // A session the host restores while the window is open brings its own target, shown at once.
    {
        OstrelAudioProcessor saved;
        saved.setMeasurementSettings ({ true, true, ostrel::DeliveryTarget::custom (-18.0, 1.0, -2.0) });
        juce::MemoryBlock session;
        saved.getStateInformation (session);
        processor.setStateInformation (session.getData(), (int) session.getSize());
    }

    EXPECT_EQ (editor->getStatsRail().getTarget()->lufs, -18.0);
    EXPECT_EQ (editor->getOverviewGraph().getTarget()->lufs, -18.0);
    EXPECT_EQ (chooser.getButtonText(), "Target: Custom");
    EXPECT_EQ (ostrel::Preferences().getDeliveryTarget()->name, "streaming"); // the user's choice is the user's

    // No target: none anywhere.
    ostrel::test::click (chooser);
    chosenItem (ostrel::DeliveryTargetChooser::noTargetItem);
    EXPECT_FALSE (processor.getMeasurementSettings().target.has_value());
    EXPECT_FALSE (ostrel::Preferences().getDeliveryTarget().has_value());
    EXPECT_FALSE (editor->getStatsRail().getTarget().has_value());
    EXPECT_FALSE (editor->getOverviewGraph().getTarget().has_value());
    EXPECT_EQ (chooser.getButtonText(), "No target");
}

TEST_F (EditorFixture, OneSwitchChoosesTheLoudnessScaleOfEveryViewAndTheSessionKeepsIt)
{
    using Mode = ostrel::LoudnessScale::Mode;
    auto& bar = editor->getLoudnessBar();
    const auto modes = [this] {
        return std::array { editor->getLoudnessBar().getScale().getMode(), editor->getStatsRail().getLoudnessScale().getMode(),
                            editor->getOverviewGraph().getLoudnessScale().getMode() };
    };

    EXPECT_EQ (modes(), (std::array { Mode::lufs, Mode::lufs, Mode::lufs }));

    // Each click on the bar's switch steps every view to the next scale, and round again.
    for (const auto expected : { Mode::lu, Mode::ebuPlus9, Mode::ebuPlus18, Mode::lufs, Mode::lu, Mode::ebuPlus9 })
    {
        bar.mouseUp (ostrel::test::mouseEventAt (bar, bar.getSwitchArea().getCentre()));
        EXPECT_EQ (modes(), (std::array { expected, expected, expected }));
    }

    // A click beside the switch changes nothing.
    bar.mouseUp (ostrel::test::mouseEventAt (bar, bar.getMomentaryBar().getCentre().toInt()));
    EXPECT_EQ (modes()[0], Mode::ebuPlus9);

    // 0 LU is the target's level; -23 LUFS without one.
    EXPECT_EQ (bar.getScale().getReferenceLufs(), -23.0);
    editor->chooseDeliveryTarget (ostrel::DeliveryTarget::named ("streaming"));
    EXPECT_EQ (bar.getScale().getReferenceLufs(), -14.0);
    EXPECT_EQ (editor->getStatsRail().getLoudnessScale().getReferenceLufs(), -14.0);
    EXPECT_EQ (editor->getOverviewGraph().getLoudnessScale().rangeLufs(), juce::Range<double> (-32.0, -5.0));

    // Saved with the session: a window on a restored instance opens on the same scale.
    juce::MemoryBlock session;
    processor.getStateInformation (session);
    OstrelAudioProcessor restored;
    restored.setStateInformation (session.getData(), (int) session.getSize());
    OstrelAudioProcessorEditor another (restored);
    EXPECT_EQ (another.getLoudnessBar().getScale().getMode(), Mode::ebuPlus9);
    EXPECT_EQ (another.getStatsRail().getLoudnessScale().getMode(), Mode::ebuPlus9);
}
