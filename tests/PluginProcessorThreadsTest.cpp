#include <gtest/gtest.h>

#include "PluginProcessor.h"
#include "RealtimeCheck.h"
#include "support/CapturedLog.h"
#include "support/ProcessThreads.h"

#include <cmath>
#include <functional>

namespace
{
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void set (double seconds, bool playing, double bpm = 120.0)
    {
        position.setTimeInSeconds (seconds);
        position.setBpm (bpm);
        position.setIsPlaying (playing);
    }

    PositionInfo position;
};

struct ProcessorFixture : public ::testing::Test
{
    OstrelAudioProcessor processor;
    juce::MidiBuffer midi;

    // As with a window open: the window's feeds run.
    ProcessorFixture() { processor.windowOpened(); }

    juce::AudioBuffer<float> sineBlock (int numChannels, int numSamples, float amplitude = 0.5f, float frequency = 1000.0f, double rate = 48000.0)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) i / (float) rate + (float) c));

        return buffer;
    }

    void process (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); }

    std::vector<ostrel::UiSnapshot> drainSnapshots()
    {
        std::vector<ostrel::UiSnapshot> snapshots;
        ostrel::UiSnapshot s;

        while (processor.getSnapshotRing().pop (s))
            snapshots.push_back (s);

        return snapshots;
    }
};
} // namespace

TEST_F (ProcessorFixture, DescribesItselfAsAStereoEffect)
{
    EXPECT_EQ (processor.getName(), "Ostrel");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.getParameters().processor.getParameters().isEmpty());

    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool supported;
    } layouts[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& l : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (l.in);
        layout.outputBuses.add (l.out);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), l.supported) << l.in.getDescription() << " -> " << l.out.getDescription();
    }
}

TEST_F (ProcessorFixture, PassesAudioThroughBitExactly)
{
    processor.prepareToPlay (48000.0, 512);
    auto buffer = sineBlock (2, 512);
    buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 7, std::numeric_limits<float>::infinity());
    buffer.setSample (0, 9, 1.0e-42f);
    const auto original = buffer;

    process (buffer);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), 512 * sizeof (float)), 0);
}

TEST_F (ProcessorFixture, BuildsOnFirstBlockWithoutPrepare)
{
    const struct
    {
        double hostRate, expected;
    } cases[] = { { 48000.0, 48000.0 }, { 0.0, 44100.0 }, { 384000.0, 192000.0 }, { 4000.0, 8000.0 } };

    for (const auto& c : cases)
    {
        OstrelAudioProcessor fresh;
        fresh.setRateAndBufferSizeDetails (c.hostRate, 256);
        auto buffer = sineBlock (2, 300);
        fresh.processBlock (buffer, midi);
        EXPECT_EQ (fresh.getProcessorSampleRate(), c.expected) << "host rate " << c.hostRate;
        EXPECT_EQ (fresh.getLatestTransportSnapshot().sampleRate, c.expected);
    }
}

TEST_F (ProcessorFixture, RebuildsOnlyWhenTheRateChanges)
{
    // Snapshots count samples since the last rebuild, which shows when one happened.
    const struct
    {
        double rate;
        std::uint64_t expectedWritePositionOfThirdBlock;
    } cases[] = { { 48000.0, 1024 }, { 384000.0, 1024 }, { 1000.0, 1024 } };

    for (const auto& c : cases)
    {
        OstrelAudioProcessor fresh;
        fresh.windowOpened();
        fresh.setRateAndBufferSizeDetails (c.rate, 512);
        fresh.prepareToPlay (c.rate, 512);

        for (int block = 0; block < 3; ++block)
        {
            auto buffer = sineBlock (2, 512);
            fresh.processBlock (buffer, midi);
        }

        ostrel::UiSnapshot s, last;
        while (fresh.getSnapshotRing().pop (s))
            last = s;

        EXPECT_EQ (last.writePosition, c.expectedWritePositionOfThirdBlock) << "rate " << c.rate;
    }

    processor.setRateAndBufferSizeDetails (44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    auto buffer = sineBlock (2, 512);
    process (buffer);
    process (buffer);

    processor.setRateAndBufferSizeDetails (96000.0, 512);
    process (buffer);

    const auto snapshots = drainSnapshots();
    ASSERT_EQ (snapshots.size(), 3u);
    EXPECT_EQ (snapshots[2].sampleRate, 96000.0);
    EXPECT_EQ (snapshots[2].writePosition, 0u);
    EXPECT_EQ (processor.getProcessorSampleRate(), 96000.0);
}

TEST_F (ProcessorFixture, FallbackSequenceNumbersSnapshotsUntilTheFirstAnalysisPass)
{
    processor.prepareToPlay (48000.0, 128);

    for (int block = 0; block < 3; ++block)
    {
        auto buffer = sineBlock (2, 128);
        process (buffer);
    }

    // The analysis measures in passes of 2048 frames: three blocks of 128 make none yet.
    ASSERT_EQ (processor.getAnalysisSnapshot().version, 0u);

    const auto snapshots = drainSnapshots();
    ASSERT_EQ (snapshots.size(), 3u);

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (snapshots[i].sequence, i + 1);
        EXPECT_EQ (snapshots[i].writePosition, i * 128);
        EXPECT_EQ (snapshots[i].blockStartSample, i * 128);
        EXPECT_EQ (snapshots[i].blockSize, 128);
        EXPECT_FALSE (snapshots[i].hostInfoValid);

        // Before the first pass the readings are the analysis thread's initial values.
        EXPECT_EQ (snapshots[i].readouts.momentaryLufs, -70.0f);
        EXPECT_EQ (snapshots[i].readouts.truePeakDb, -70.0f);
        EXPECT_EQ (snapshots[i].readouts.sideToMidDb, -60.0f);
        EXPECT_EQ (snapshots[i].readouts.correlation, 0.0f);
        EXPECT_FALSE (snapshots[i].readouts.clipping);
    }
}

TEST_F (ProcessorFixture, EmptyBlocksPublishNothing)
{
    processor.prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 128);
    process (noSamples);
    process (noChannels);

    EXPECT_TRUE (drainSnapshots().empty());
    EXPECT_EQ (processor.getTransportSnapshotVersion(), 0u);
    EXPECT_EQ (processor.getEnvelopeFifo().getNumReady(), 0);
}

TEST_F (ProcessorFixture, WithoutPlayHeadTheTransportKeepsDefaultsAndCountsVersions)
{
    processor.prepareToPlay (48000.0, 256);

    for (std::uint64_t block = 1; block <= 4; ++block)
    {
        auto buffer = sineBlock (2, 256);
        process (buffer);

        const auto t = processor.getLatestTransportSnapshot();
        EXPECT_EQ (t.version, block);
        EXPECT_FALSE (t.hasHostInfo);
        EXPECT_EQ (t.bpm, 120.0);
        EXPECT_EQ (t.timeSeconds, 0.0);
        EXPECT_EQ (t.timeInSamples, -1);
        EXPECT_FALSE (t.isPlaying);
        EXPECT_EQ (t.timeSigNumerator, 4);
        EXPECT_EQ (t.timeSigDenominator, 4);
        EXPECT_EQ (t.sampleRate, 48000.0);
    }
}

TEST_F (ProcessorFixture, WithoutPlayHeadTheHistoryKeepsFilling)
{
    // The Standalone application has no transport: its time stays 0 s for good.
    processor.prepareToPlay (48000.0, 256);
    const auto resetsBefore = processor.getRingBuffer().getResetCount();

    for (std::uint64_t block = 1; block <= 10; ++block)
    {
        auto buffer = sineBlock (2, 256);
        process (buffer);
        EXPECT_EQ (processor.getMonotonicWriteCount(), 256u * block);
    }

    EXPECT_EQ (processor.getRingBuffer().getResetCount(), resetsBefore);
    EXPECT_EQ (processor.getRingBuffer().getWriteIndex(), 2560u);
}

TEST_F (ProcessorFixture, PlayHeadFeedsTransportAndRingResetRule)
{
    FixedPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 480);
    auto buffer = sineBlock (2, 480);

    // Parked at zero with live input: the history keeps filling (it restarts when the transport
    // arrives at the start, not while it stays there).
    playHead.set (0.0, false);
    for (std::uint64_t block = 1; block <= 3; ++block)
    {
        process (buffer);
        EXPECT_EQ (processor.getMonotonicWriteCount(), 480u * block);
    }

    // Playing past the first 100 ms: samples accumulate.
    playHead.set (10.0, true, 90.0);
    process (buffer);
    process (buffer);
    EXPECT_EQ (processor.getMonotonicWriteCount(), 2400u);

    auto t = processor.getLatestTransportSnapshot();
    EXPECT_TRUE (t.hasHostInfo);
    EXPECT_EQ (t.bpm, 90.0);
    EXPECT_EQ (t.timeSeconds, 10.0);
    EXPECT_TRUE (t.isPlaying);

    const auto snapshots = drainSnapshots();
    EXPECT_EQ (snapshots.back().bpm, 90.0);
    EXPECT_DOUBLE_EQ (snapshots.back().ppqPosition, 15.0);
    EXPECT_TRUE (snapshots.back().isPlaying);

    // Stopping restarts the history.
    playHead.set (10.02, false, 90.0);
    process (buffer);
    EXPECT_EQ (processor.getMonotonicWriteCount(), 0u);

    // Once stopped away from zero, the history fills again.
    process (buffer);
    EXPECT_EQ (processor.getMonotonicWriteCount(), 480u);

    // Jumping back to the start restarts the history once; playing on from there fills it.
    playHead.set (0.0, true, 90.0);
    process (buffer);
    EXPECT_EQ (processor.getMonotonicWriteCount(), 0u);
    playHead.set (0.01, true, 90.0);
    process (buffer);
    EXPECT_EQ (processor.getMonotonicWriteCount(), 480u);
    playHead.set (0.05, true, 90.0);
    process (buffer);
    EXPECT_EQ (processor.getMonotonicWriteCount(), 960u);

    // A play head that gives no position leaves the last known transport in force.
    juce::AudioPlayHead::PositionInfo empty;
    playHead.position = empty;
    process (buffer);
    t = processor.getLatestTransportSnapshot();
    EXPECT_TRUE (t.hasHostInfo);
    EXPECT_EQ (t.timeInSamples, -1);
    EXPECT_EQ (drainSnapshots().back().bpm, 90.0);

    processor.setPlayHead (nullptr);
}

TEST_F (ProcessorFixture, EveryBlockIsDescribedForTheWaveform)
{
    processor.prepareToPlay (48000.0, 1024);
    auto buffer = sineBlock (2, 1024, 0.8f);
    buffer.clear (1, 0, 1024);
    process (buffer);

    ostrel::EnvelopePoint e;
    ASSERT_EQ (processor.getEnvelopeFifo().pop (&e, 1), 1);
    EXPECT_FLOAT_EQ (e.peakLeft, buffer.getMagnitude (0, 0, 1024));
    EXPECT_EQ (e.peakRight, 0.0f);
    EXPECT_EQ (e.numSamples, 1024);

    ostrel::WaveColourSample w;
    ASSERT_EQ (processor.getWaveColourFifo().pop (&w, 1), 1);
    EXPECT_GT (w.energy, 0.0f);
    EXPECT_EQ (w.numSamples, 1024);
}

TEST_F (ProcessorFixture, MonoBufferFeedsBothSidesFromOneChannel)
{
    processor.prepareToPlay (48000.0, 512);
    auto buffer = sineBlock (1, 512);
    process (buffer);

    ostrel::EnvelopePoint e;
    ASSERT_EQ (processor.getEnvelopeFifo().pop (&e, 1), 1);
    EXPECT_EQ (e.peakRight, e.peakLeft);
    EXPECT_EQ (e.peakSide, 0.0f);

    std::vector<ostrel::StereoTapBuffer::Sample> tap (256);
    ASSERT_EQ (processor.getStereoTap().copyLatestForUI (tap.data(), 256), 256);
    for (const auto& s : tap)
        EXPECT_EQ (s.left, s.right);
}

namespace
{
/** Accepts stereo in, four out, as a host might force on an effect. */
class WideOutputProcessor : public OstrelAudioProcessor
{
public:
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};
} // namespace

TEST (ProcessorOutputs, ExtraOutputChannelsAreSilenced)
{
    WideOutputProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::quadraphonic());
    ASSERT_TRUE (processor.setBusesLayout (layout));

    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (4, 64);
    for (int c = 0; c < 4; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 64);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.25f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.25f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 64), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 64), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (ProcessorFixture, ProcessBlockNeitherAllocatesNorLocksOncePrepared)
{
    FixedPlayHead playHead;
    playHead.set (5.0, true);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (48000.0, 512);

    auto buffer = sineBlock (2, 512);

    // Blocks beyond the first few are the steady state (the diagnostic log throttles itself).
    for (int block = 0; block < 40; ++block)
        process (buffer);

    int allocations = 0, locks = 0;

    const auto measure = [&] {
        const ostrel::test::RealtimeCheck check;
        process (buffer);
        allocations += check.allocations();
        locks += check.locks();
    };

    for (int block = 0; block < 200; ++block)
    {
        measure();

        // The quality is switched from the message thread while the blocks run.
        if (block % 50 == 25)
            processor.setSpectrogramQuality (block % 100 == 25 ? ostrel::SpectrogramQuality::hq : ostrel::SpectrogramQuality::standard);
    }

    // After a release, the next block wakes the spectrogram engine again.
    processor.releaseResources();
    measure();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
    processor.setPlayHead (nullptr);

    // The measured blocks really did feed the spectrogram.
    EXPECT_TRUE (processor.waitForSpectrogram (10000));
    EXPECT_GT (processor.getSpectrogramBuffer().getNumReady(), 0);

    // With the window closed, as most instances in a session run.
    processor.windowClosed();
    allocations = locks = 0;

    for (int block = 0; block < 200; ++block)
        measure();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}

// Where the audio thread went is left in the log once each time the blocks' path changes, so the
// last breadcrumbs before a crash still say it; a steady run of blocks leaves nothing more.
TEST (ProcessorBreadcrumbs, AreLeftOnceEachTimeTheBlocksPathChanges)
{
    ostrel::test::CapturedLog log;
    OstrelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    const auto blockSites = [&] {
        juce::StringArray sites;

        for (const auto& message : log.drain ("CRASH"))
            if (message.startsWith ("site=P_PROCESS_"))
                sites.add (message.fromFirstOccurrenceOf ("site=", false, false).upToFirstOccurrenceOf (" ", false, false));

        return sites;
    };

    const juce::StringArray top { "P_PROCESS_BLOCK_TOP" }, metrics { "P_PROCESS_BEFORE_METRICS_ENQUEUE" };
    const juce::StringArray both { "P_PROCESS_BLOCK_TOP", "P_PROCESS_BEFORE_METRICS_ENQUEUE" };

    const struct
    {
        const char* step;
        std::function<void()> change;
        juce::StringArray expected;
    } steps[] = {
        { "first blocks", [] {}, top },
        { "a steady run", [] {}, {} },
        { "a window opens", [&] { processor.windowOpened(); }, metrics },
        { "a steady run with the window open", [] {}, {} },
        { "a release", [&] { processor.releaseResources(); }, both },
        { "a prepare", [&] { processor.prepareToPlay (48000.0, 256); }, both },
        { "the window closes", [&] { processor.windowClosed(); }, {} },
        { "a rate change", [&] { processor.setRateAndBufferSizeDetails (44100.0, 256); }, top },
    };

    for (const auto& step : steps)
    {
        step.change();

        for (int block = 0; block < 50; ++block)
            processor.processBlock (buffer, midi);

        EXPECT_EQ (blockSites(), step.expected) << step.step;
    }
}

#if JUCE_LINUX
// With its window closed an instance runs one thread of its own, the analysis; the window's engine
// thread runs only while a window is open. Every thread carries the product's name for a profiler.
TEST (ProcessorThreads, OneThreadPerInstanceWhileItsWindowIsClosed)
{
    // A thread takes its name once it runs: counts are awaited, not taken at once.
    const auto countReaches = [] (const char* name, size_t expected) {
        for (int tries = 0; tries < 500 && ostrel::test::threadsNamed (name).size() != expected; ++tries)
            juce::Thread::sleep (10);

        return ostrel::test::threadsNamed (name).size();
    };

    using ostrel::test::threadsNamed;
    const auto analysisBefore = threadsNamed ("KorvaneAnalysis").size();
    const auto spectrogramBefore = threadsNamed ("KorvaneSpectro").size();

    std::vector<std::unique_ptr<OstrelAudioProcessor>> instances;

    for (int i = 0; i < 3; ++i)
    {
        instances.push_back (std::make_unique<OstrelAudioProcessor>());
        instances.back()->prepareToPlay (48000.0, 512);
    }

    EXPECT_EQ (countReaches ("KorvaneAnalysis", analysisBefore + 3), analysisBefore + 3);
    EXPECT_EQ (threadsNamed ("KorvaneSpectro").size(), spectrogramBefore);

    instances[1]->windowOpened();
    EXPECT_EQ (countReaches ("KorvaneSpectro", spectrogramBefore + 1), spectrogramBefore + 1);

    instances[1]->windowClosed();
    EXPECT_EQ (threadsNamed ("KorvaneSpectro").size(), spectrogramBefore);
}
#endif
