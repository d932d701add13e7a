#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "advisor/AdvisorService.h"
#include "analysis/LevelMetricsEngine.h"
#include "analysis/SpectrogramColumnBuffer.h"
#include "analysis/SpectrogramEngine.h"
#include "audio/AudioRingBuffer.h"
#include "core/OstrelState.h"
#include "core/SpectrogramQuality.h"
#include "dsp/BandColourEngine.h"
#include "dsp/RealTimeAnalyser.h"
#include "dsp/SimpleSpectrumAnalyser.h"
#include "dsp/TransportFollower.h"
#include "persistence/ArrPersistence.h"
#include "readings/DeliveryTarget.h"
#include "state/ProjectState.h"

#include <atomic>
#include <cstdint>
#include <optional>

// The product is Korvane; the processor and its namespace are Ostrel.

/**
    The plug-in's processor. Passes audio through untouched (the Standalone outputs silence) and fans
    every block out to the meters and to the lock-free queues the editor reads. Owns every engine,
    queue and model object.
*/
class OstrelAudioProcessor : public juce::AudioProcessor
{
public:
    /** The host transport as of one block. */
    struct TransportSnapshot
    {
        std::uint64_t version = 0;
        bool hasHostInfo = false;
        double sampleRate = 48000.0;
        double timeSeconds = 0.0;
        std::int64_t timeInSamples = -1;
        double ppqPosition = 0.0;
        double bpm = 120.0;
        bool isPlaying = false;
        bool isRecording = false;
        bool isLooping = false;
        int timeSigNumerator = 4;
        int timeSigDenominator = 4;
    };

    OstrelAudioProcessor();
    ~OstrelAudioProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Audio thread. Never allocates, locks or waits unless the block brings a new sample rate. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Ostrel"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // Message thread: the editor's way to the queues it drains.
    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    ostrel::SnapshotRing& getSnapshotRing() noexcept { return snapshotRing; }
    ostrel::EnvelopeFifo& getEnvelopeFifo() noexcept { return envelopeFifo; }
    ostrel::WaveColourFifo& getWaveColourFifo() noexcept { return waveColourFifo; }
    ostrel::StereoTapBuffer& getStereoTap() noexcept { return stereoTap; }
    ostrel::audio::AudioRingBuffer& getRingBuffer() noexcept { return ringBuffer; }
    SimpleSpectrumAnalyser& getSpectrumAnalyser() noexcept { return spectrumAnalyser; }

    /** Message thread: the spectrogram view is the buffer's only reader. Both exist from construction,
        so a window opened before the first prepare is wired for good; the engine's thread runs while a
        window is open. */
    ostrel::SpectrogramColumnBuffer& getSpectrogramBuffer() noexcept { return spectrogramBuffer; }
    ostrel::SpectrogramEngine& getSpectrogramEngine() noexcept { return spectrogramEngine; }

    /** Any thread: a whole copy of the analysis thread's newest readings. */
    ostrel::AnalysisSnapshot getAnalysisSnapshot() const noexcept { return realTimeAnalyser.getSnapshot(); }

    /** Any thread reads it: the measurement since its last restart, a row per 100 ms it ran. */
    const ostrel::ProgrammeHistory& getProgrammeHistory() const noexcept { return realTimeAnalyser.getHistory(); }

    /** Any thread, while audio may be running or not: starts the programme measurement again from the
        audio that follows (integrated loudness, loudness range, maxima), and clears the level metrics. */
    void resetLoudnessIntegrators() noexcept;

    /** Message thread. The user runs or pauses the programme measurement; it follows the host's
        transport as its settings say. Taken up with the next block; see ostrel::TransportFollower. */
    void setMeasurementRunning (bool shouldRun) noexcept { userRunning.store (shouldRun, std::memory_order_relaxed); }
    bool isMeasurementRunning() const noexcept { return userRunning.load (std::memory_order_relaxed); }

    /** What the user chose for the programme measurement, saved with the session. */
    struct MeasurementSettings
    {
        bool followTransport = true;                  ///< stand by while the host is stopped
        bool restartOnPlay = true;                    ///< start again when playback starts from a stop (else go on)
        std::optional<ostrel::DeliveryTarget> target; ///< what the window judges against; none when not chosen
    };

    /** Told on the message thread whenever the measurement settings change: chosen in a window, or
        brought by a session the host restores. */
    struct MeasurementListener
    {
        virtual ~MeasurementListener() = default;
        virtual void measurementSettingsChanged (const MeasurementSettings& settings) = 0;
    };

    /** Message thread. A new instance follows the transport, restarts on play, and judges by the
        delivery target chosen last in any window. */
    const MeasurementSettings& getMeasurementSettings() const noexcept { return measurement; }
    void setMeasurementSettings (const MeasurementSettings& settings);
    void addMeasurementListener (MeasurementListener* listener) { measurementListeners.add (listener); }
    void removeMeasurementListener (MeasurementListener* listener) { measurementListeners.remove (listener); }

    /** Any thread: the measurement's state as of the last block. */
    ostrel::TransportFollower::State getMeasurementState() const noexcept { return measurementState.load (std::memory_order_relaxed); }

    /** Not the audio thread: waits (up to timeoutMs) until the analysis thread has caught up with every
        block processed so far. For offline renders that want the readings of the whole file. */
    bool waitForAnalysis (int timeoutMs) { return realTimeAnalyser.waitUntilAnalysed (timeoutMs); }

    /** Not the audio thread: waits (up to timeoutMs) until the spectrogram engine has turned every block
        processed so far into columns (at once while no window is open: it is fed nothing). For offline
        renders that draw the spectrogram as it plays. */
    bool waitForSpectrogram (int timeoutMs) { return ! isFeedingWindow() || spectrogramEngine.waitUntilCaughtUp (timeoutMs); }

    /** Message thread: a window opened or closed. While none is open the window's engines (the
        spectrogram and its thread, the spectrum, the time-domain feeds, the level metrics and the
        snapshots) do no work; opening one starts them afresh from the audio that follows. The loudness
        measurement never stops. */
    void windowOpened();
    void windowClosed();

    /** Any thread: whether the audio thread feeds the window's engines. */
    bool isFeedingWindow() const noexcept { return windowFeedsActive.load (std::memory_order_acquire); }

    /** Any thread: blocks the analysis thread could not take since the last rebuild. */
    std::uint64_t getDroppedAnalysisBlocks() const noexcept { return realTimeAnalyser.getDroppedBlockCount(); }

    /** Any thread: samples pushed into the history ring since its last reset. */
    std::uint64_t getMonotonicWriteCount() const noexcept { return ringWriteCount.load (std::memory_order_acquire); }

    /** Any thread: the rate the engines run at. */
    double getProcessorSampleRate() const noexcept { return publishedSampleRate.load (std::memory_order_acquire); }

    /** Any thread: a whole copy of the newest published transport snapshot. */
    TransportSnapshot getLatestTransportSnapshot() const noexcept { return transport.read(); }

    /** Any thread: the version of the newest published transport snapshot (0 before the first block). */
    std::uint64_t getTransportSnapshotVersion() const noexcept { return getLatestTransportSnapshot().version; }

    /** Any thread: whether the spectrogram engine is fed (always, unless the window's analysis is off). */
    bool isSpectrogramEnabled() const noexcept { return windowAnalysisEnabled.load (std::memory_order_relaxed); }

    /** Message thread, before prepareToPlay. Off, the analysis thread and the spectrogram engine are
        not fed, so their readings stay empty: for an offline tool that measures the audio itself and
        shows no window. On by default. */
    void setWindowAnalysisEnabled (bool shouldBeEnabled) noexcept { windowAnalysisEnabled.store (shouldBeEnabled, std::memory_order_relaxed); }

    /** Message thread. The quality stored in the property tree ("spectrogram" child), standard when absent. */
    ostrel::SpectrogramQuality getSpectrogramQuality() const;

    /** Message thread. Stores the quality in the property tree and passes it to the spectrogram engine. */
    void setSpectrogramQuality (ostrel::SpectrogramQuality quality);

    /** Message thread. Writes the project state as an arrangement file. */
    juce::Result saveArrangementToFile (const juce::File& file) const;

    /** Message thread. Replaces the project state from an arrangement file; on failure it stays as it was. */
    juce::Result loadArrangementFromFile (const juce::File& file);

    /** Message thread. */
    ostrel::AdvisorService& getAdvisorService() noexcept { return advisorService; }

    /** Message thread. */
    ostrel::ProjectState& getProjectState() noexcept { return projectState; }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

private:
    static constexpr int spectrogramColumns = 512;
    static constexpr int spectrogramRows = 1024;

    void handlePotentialSampleRateChange (double rate, int requestedBlockSize);
    void applySavedMeasurement();
    void rebuildForNewSampleRate (double requestedRate, int requestedBlockSize);
    void logBlockDiagnostics (const juce::AudioBuffer<float>& buffer) noexcept;
    void clearSurplusOutputs (juce::AudioBuffer<float>& buffer) noexcept;
    juce::Optional<juce::AudioPlayHead::PositionInfo> readTransport (juce::AudioPlayHead* hostPlayHead) noexcept;
    void followProgramme (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool hasPlayHead, int numSamples, double sampleRate) noexcept;
    /** Any thread: a line in the debug log with the state and the integrated loudness so far; format
        is a string literal taking both. */
    void logMeasurement (const char* format, ostrel::TransportFollower::State state) noexcept;
    void updateTransportInfo (const juce::AudioPlayHead::PositionInfo& position) noexcept;
    void publishTransportSnapshot (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;
    void pushEnvelopeAndWaveColour (const float* left, const float* right, int numSamples) noexcept;
    void feedWindow (const juce::AudioBuffer<float>& buffer, double sampleRate, bool wasPlaying, bool leaveBreadcrumbs) noexcept;
    void countRingSamples (int numSamples, bool wasPlaying) noexcept;
    void publishUiSnapshot (double sampleRate, int numSamples) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    ostrel::RealTimeAnalyser realTimeAnalyser;
    ostrel::LevelMetricsEngine levelMetricsEngine;
    ostrel::SnapshotRing snapshotRing { 2048 };
    ostrel::SharedState sharedState;
    ostrel::AdvisorService advisorService;
    ostrel::ProjectState projectState;
    ostrel::ArrPersistence arrPersistence;
    ostrel::audio::AudioRingBuffer ringBuffer;
    ostrel::EnvelopeFifo envelopeFifo { 2048 };
    ostrel::WaveColourFifo waveColourFifo { 4096 };
    ostrel::StereoTapBuffer stereoTap;
    SimpleSpectrumAnalyser spectrumAnalyser;
    std::vector<float> spectrumScratch;
    std::vector<float> spectrogramScratch;
    ostrel::SpectrogramColumnBuffer spectrogramBuffer { spectrogramColumns, spectrogramRows };
    ostrel::SpectrogramEngine spectrogramEngine { spectrogramBuffer, spectrogramBuffer.getRowsPerColumn(),
                                                  ostrel::SpectrogramEngine::makeParameters (ostrel::SpectrogramEngine::Quality::medium) };

    double hostBpm = 120.0;
    double hostTimeSeconds = 0.0;
    bool hostIsPlaying = false;
    bool ringTimeWasAtStart = true; // the previous block's time lay in the ring's reset window
    double currentSampleRate = 44100.0;
    int preparedBlockSize = 512;
    bool hasPreparedBlockSize = false;
    std::uint64_t processedSamples = 0;
    std::uint64_t fallbackSequence = 0;

    std::atomic<std::uint64_t> ringWriteCount { 0 };
    std::atomic<double> publishedSampleRate { 44100.0 };
    std::atomic<bool> windowAnalysisEnabled { true };

    // Windows open (message thread), whether the audio thread feeds them, and whether it did last block.
    int openWindows = 0;
    std::atomic<bool> windowFeedsActive { false };
    bool feedingWindow = false;

    MeasurementSettings measurement;
    juce::ListenerList<MeasurementListener> measurementListeners;

    // The programme measurement's switches (message thread to audio thread), what the audio thread last
    // told the analysis, and the state it leaves for the window.
    std::atomic<bool> userRunning { true };
    std::atomic<bool> followTransport { true };
    std::atomic<bool> restartOnPlay { true };
    ostrel::TransportFollower transportFollower;
    bool programmeMarkedRunning = true;
    bool measurementStateLogged = false; // since the last prepare

    // The blocks' breadcrumbs are due on the first block after a prepare or a release (either thread).
    std::atomic<bool> blockBreadcrumbsDue { true };
    std::atomic<ostrel::TransportFollower::State> measurementState { ostrel::TransportFollower::State::running };

    ostrel::TwoSlotExchange<TransportSnapshot> transport;
    ostrel::BandColourEngine bandColourEngine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessor)
};
