#include "PluginProcessor.h"
#include "PluginEditor.h"

#include "services/Preferences.h"
#include "state/SessionStateCodec.h"
#include "utils/DebugLog.h"

#include <mutex>

namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 192000.0;
constexpr double fallbackSampleRate = 44100.0;

// The history ring restarts when the transport arrives this close to zero from elsewhere.
constexpr double ringResetWindowSeconds = 0.1;

// Mono mixes are made in one chunk for any usual block size.
constexpr int minScratchSamples = 16384;

// Process-wide, shared by every instance, like the log it throttles.
std::atomic<std::size_t> blockCounterLog { 0 };

// The log is process-wide too: the first live instance opens it and the last one to go closes it, so
// closing one instance (or the one a host's scan made) never silences the others.
std::mutex logUsersLock;
int logUsers = 0;

void openLog()
{
    const std::scoped_lock lock (logUsersLock);

    if (logUsers++ == 0)
        ostrel::DebugLog::get().initialise();
}

void closeLog()
{
    const std::scoped_lock lock (logUsersLock);

    if (--logUsers == 0)
        ostrel::DebugLog::get().shutdownSafe();
}

// Recorded, not formatted, on the audio thread: every site and detail is a string literal.
void breadcrumb (const char* site, const char* detail) noexcept
{
    ostrel::DebugLog::get().record ("CRASH", "site=%s detail=%s", site, detail);
}

/** Hands the block's mono mix (channel sum / channel count) to consume, in chunks of the scratch's size. */
template <typename Consumer>
void pushMonoMix (const juce::AudioBuffer<float>& buffer, std::vector<float>& scratch, Consumer&& consume) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto chunkSize = (int) scratch.size();

    if (numChannels <= 0 || chunkSize <= 0)
        return;

    const auto gain = 1.0f / (float) numChannels;

    for (int start = 0; start < buffer.getNumSamples(); start += chunkSize)
    {
        const auto length = juce::jmin (chunkSize, buffer.getNumSamples() - start);
        juce::FloatVectorOperations::copyWithMultiply (scratch.data(), buffer.getReadPointer (0, start), gain, length);

        for (int c = 1; c < numChannels; ++c)
            juce::FloatVectorOperations::addWithMultiply (scratch.data(), buffer.getReadPointer (c, start), gain, length);

        consume (scratch.data(), length);
    }
}

double usableRate (double rate, double previous) noexcept
{
    if (rate > 0.0)
        return rate;

    return previous > 0.0 ? previous : fallbackSampleRate;
}

const juce::Identifier spectrogramNode { "spectrogram" };
const juce::Identifier qualityProperty { "quality" };

// The programme measurement's switches and the delivery target, saved with the session.
const juce::Identifier measurementNode { "measurement" };
const juce::Identifier followTransportProperty { "followTransport" };
const juce::Identifier onPlayProperty { "onPlay" };
const juce::Identifier targetProperty { "target" };
constexpr auto onPlayRestart = "restart";
constexpr auto onPlayContinue = "continue";

/** A switch as saved: true or false, or the default for anything else (a damaged session). */
bool savedSwitch (const juce::var& value, bool defaultValue)
{
    if (value.isBool())
        return (bool) value;

    const auto text = value.toString().trim();
    return text == "1" || text == "true" ? true : text == "0" || text == "false" ? false
                                                                                 : defaultValue;
}
} // namespace

//==============================================================================
OstrelAudioProcessor::OstrelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // Sized once here: longer blocks reach the spectrogram in chunks, so its path never allocates.
    spectrogramScratch.assign ((size_t) minScratchSamples, 0.0f);

    breadcrumb ("P_CONSTRUCT_START", "Processor ctor begin");
    openLog();
    realTimeAnalyser.setReadingsWatched (false); // until a window opens
    advisorService.setSharedState (&sharedState);
    setSpectrogramQuality (getSpectrogramQuality());

    setMeasurementSettings ({ true, true, ostrel::Preferences().getDeliveryTarget() });
    breadcrumb ("P_CONSTRUCT_END", "Processor ctor end");
}

OstrelAudioProcessor::~OstrelAudioProcessor()
{
    breadcrumb ("P_DTOR_START", "Processor dtor begin");
    logMeasurement ("at close: state=%s integrated=%.1f", measurementState.load (std::memory_order_relaxed));
    spectrogramEngine.stop();
    closeLog();
}

juce::AudioProcessorValueTreeState::ParameterLayout OstrelAudioProcessor::createParameterLayout()
{
    return {};
}

bool OstrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();

    if (in.isDisabled() || out.isDisabled() || in != out)
        return false;

    return in == juce::AudioChannelSet::stereo();
}

//==============================================================================
void OstrelAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    breadcrumb ("P_PREPARE_START", "prepareToPlay");
    blockBreadcrumbsDue.store (true, std::memory_order_relaxed);
    ostrel::DebugLog::get().logf ("Processor", "prepareToPlay sr=%.2f bs=%d", sampleRate, samplesPerBlock);
    handlePotentialSampleRateChange (sampleRate, samplesPerBlock);
}

void OstrelAudioProcessor::releaseResources()
{
    breadcrumb ("P_RELEASE_START", "releaseResources");
    blockBreadcrumbsDue.store (true, std::memory_order_relaxed);
    ostrel::DebugLog::get().log ("Processor", "releaseResources");
    levelMetricsEngine.reset();
    spectrogramEngine.setActive (false);
}

void OstrelAudioProcessor::resetLoudnessIntegrators() noexcept
{
    realTimeAnalyser.restartProgramme();
    levelMetricsEngine.reset();
}

void OstrelAudioProcessor::handlePotentialSampleRateChange (double rate, int requestedBlockSize)
{
    // Compared as stored: a host rate outside the supported range is clamped once, rather than
    // failing the comparison and rebuilding on every block.
    rate = juce::jlimit (minSampleRate, maxSampleRate, usableRate (rate, currentSampleRate));

    const auto newBlockSize = requestedBlockSize > 0 ? requestedBlockSize : preparedBlockSize;

    if (hasPreparedBlockSize
        && std::abs (rate - currentSampleRate) <= std::numeric_limits<double>::epsilon()
        && newBlockSize == preparedBlockSize)
        return;

    rebuildForNewSampleRate (rate, juce::jmax (1, newBlockSize));
}

void OstrelAudioProcessor::rebuildForNewSampleRate (double requestedRate, int requestedBlockSize)
{
    const auto rate = juce::jlimit (minSampleRate, maxSampleRate, usableRate (requestedRate, currentSampleRate));

    currentSampleRate = rate;
    preparedBlockSize = juce::jmax (1, requestedBlockSize);
    hasPreparedBlockSize = true;
    hostIsPlaying = false;
    hostTimeSeconds = 0.0;
    ringTimeWasAtStart = true;

    const auto channels = juce::jmax (1, getTotalNumInputChannels());
    realTimeAnalyser.prepare (rate, preparedBlockSize, channels);
    transportFollower.reset();
    programmeMarkedRunning = true;
    measurementStateLogged = false;
    blockBreadcrumbsDue.store (true, std::memory_order_relaxed);

    // Requests only: the engine thread (running only while a window is open) drops what it holds and
    // remaps before its next hop.
    spectrogramEngine.reset();
    spectrogramEngine.setSampleRate (rate);

    ostrel::LevelMetricsEngine::Parameters metrics;
    metrics.sampleRate = (float) rate;
    metrics.windowSeconds = 0.4f;
    metrics.historySeconds = 30.0f;
    metrics.frameRateHz = 20.0f;
    breadcrumb ("P_PREPARE_METRICS", "Configuring LevelMetricsEngine");
    levelMetricsEngine.prepare (rate, preparedBlockSize, channels, metrics);

    // The history's only reader keeps the newest few seconds of its own: the ring holds what it may take.
    ringBuffer.initialise (ostrel::VisualizerEngine::historyCapacityFor (rate));
    ringBuffer.setSampleRate (rate);

    envelopeFifo.reset();
    waveColourFifo.reset();
    stereoTap.clear();
    feedingWindow = windowFeedsActive.load (std::memory_order_acquire); // the feeds start fresh from here

    processedSamples = 0;
    fallbackSequence = 0;
    ringWriteCount.store (0, std::memory_order_release);
    publishedSampleRate.store (rate, std::memory_order_release);

    spectrumAnalyser.setSampleRate (rate);
    spectrumScratch.assign ((size_t) juce::jmax (preparedBlockSize, minScratchSamples), 0.0f);

    bandColourEngine.prepare (rate);
}

//==============================================================================
void OstrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Left once after each change of the blocks' path, not on every block: a steady run would only
    // repeat the line, fill the log and keep its writer busy.
    const auto leaveBreadcrumbs = blockBreadcrumbsDue.load (std::memory_order_relaxed);

    if (leaveBreadcrumbs)
    {
        blockBreadcrumbsDue.store (false, std::memory_order_relaxed);
        breadcrumb ("P_PROCESS_BLOCK_TOP", "processBlock start");
    }

    logBlockDiagnostics (buffer);

    const juce::ScopedNoDenormals noDenormals;
    midi.clear();
    clearSurplusOutputs (buffer);

    // Only a new rate rebuilds here: the block size compared is the prepared one.
    handlePotentialSampleRateChange (getSampleRate(), hasPreparedBlockSize ? preparedBlockSize : buffer.getNumSamples());

    const auto sampleRate = currentSampleRate > 0.0 ? currentSampleRate : publishedSampleRate.load (std::memory_order_acquire);
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    const auto wasPlaying = hostIsPlaying;

    // The Standalone's player gives a play head of the device's clock, which never plays: there is no
    // transport to follow.
    auto* hostPlayHead = wrapperType == wrapperType_Standalone ? nullptr : getPlayHead();
    const auto position = readTransport (hostPlayHead);

    // Loudness, true peak and the level readings are measured on the analysis thread, the programme
    // running or standing by as the transport and the user say. Offline the thread is given time to
    // keep up, so a bounce is measured whole.
    if (windowAnalysisEnabled.load (std::memory_order_relaxed))
    {
        followProgramme (position, hostPlayHead != nullptr, numSamples, sampleRate);
        realTimeAnalyser.pushAudio (buffer.getArrayOfReadPointers(), numChannels, numSamples, hostBpm, isNonRealtime());
    }

    // The engines and queues the window reads, only while one is open.
    if (windowFeedsActive.load (std::memory_order_acquire))
        feedWindow (buffer, sampleRate, wasPlaying, leaveBreadcrumbs);
    else
        feedingWindow = false;

    processedSamples += (std::uint64_t) numSamples;

    // The Standalone listens to its input; played back, it would only feed back.
    if (wrapperType == wrapperType_Standalone)
        buffer.clear();
}

void OstrelAudioProcessor::feedWindow (const juce::AudioBuffer<float>& buffer, double sampleRate, bool wasPlaying, bool leaveBreadcrumbs) noexcept
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    const auto windowJustOpened = ! feedingWindow;

    // A window that has just opened starts from the audio that follows, not from where the last one
    // closed.
    if (windowJustOpened)
    {
        ringBuffer.reset (false);
        ringWriteCount.store (0, std::memory_order_release);
        stereoTap.clear();
        feedingWindow = true;
    }

    ringBuffer.push (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    const auto spectrogramEnabled = isSpectrogramEnabled();
    spectrogramEngine.setActive (spectrogramEnabled);

    if (spectrogramEnabled)
        pushMonoMix (buffer, spectrogramScratch, [this] (const float* mono, int length) { spectrogramEngine.pushSamples (mono, length); });

    if (leaveBreadcrumbs || windowJustOpened)
        breadcrumb ("P_PROCESS_BEFORE_METRICS_ENQUEUE", "About to enqueue to LevelMetricsEngine");

    levelMetricsEngine.pushBlock (buffer);

    const auto* left = buffer.getReadPointer (0);
    const auto* right = numChannels > 1 ? buffer.getReadPointer (1) : left;
    pushEnvelopeAndWaveColour (left, right, numSamples);
    stereoTap.pushFromAudioThread (left, right, numSamples, 2);

    pushMonoMix (buffer, spectrumScratch, [this] (const float* mono, int length) { spectrumAnalyser.pushSamples (mono, length); });

    countRingSamples (numSamples, wasPlaying);
    publishUiSnapshot (sampleRate, numSamples);
}

void OstrelAudioProcessor::windowOpened()
{
    if (openWindows++ > 0)
        return;

    // Fresh: what the engine held from an earlier window is dropped before its first hop.
    spectrogramEngine.reset();
    spectrogramEngine.start();
    realTimeAnalyser.setReadingsWatched (true);
    windowFeedsActive.store (true, std::memory_order_release);
}

void OstrelAudioProcessor::windowClosed()
{
    if (--openWindows > 0)
        return;

    windowFeedsActive.store (false, std::memory_order_release);
    realTimeAnalyser.setReadingsWatched (false);
    spectrogramEngine.stop();
}

void OstrelAudioProcessor::logBlockDiagnostics (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto blockNumber = blockCounterLog.fetch_add (1, std::memory_order_relaxed);

    if (blockNumber < 5 || juce::isPowerOfTwo (blockNumber))
        ostrel::DebugLog::get().record ("ProcessBlock", "block=%zu channels=%d samples=%d nonRealtime=%d",
                                        blockNumber, buffer.getNumChannels(), buffer.getNumSamples(), isNonRealtime() ? 1 : 0);
}

void OstrelAudioProcessor::clearSurplusOutputs (juce::AudioBuffer<float>& buffer) noexcept
{
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, buffer.getNumSamples());
}

juce::Optional<juce::AudioPlayHead::PositionInfo> OstrelAudioProcessor::readTransport (juce::AudioPlayHead* hostPlayHead) noexcept
{
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;

    if (hostPlayHead != nullptr)
        position = hostPlayHead->getPosition();

    if (position.hasValue())
        updateTransportInfo (*position);

    publishTransportSnapshot (position);
    return position;
}

void OstrelAudioProcessor::followProgramme (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool hasPlayHead, int numSamples,
                                            double sampleRate) noexcept
{
    const ostrel::TransportFollower::Settings settings { userRunning.load (std::memory_order_relaxed),
                                                         followTransport.load (std::memory_order_relaxed),
                                                         restartOnPlay.load (std::memory_order_relaxed) };
    const auto decision = transportFollower.onBlock (position, hasPlayHead, numSamples, sampleRate, juce::Time::getMillisecondCounterHiRes(), settings);

    if (decision.restart || decision.running != programmeMarkedRunning)
    {
        realTimeAnalyser.markProgramme (decision.running, decision.restart);
        programmeMarkedRunning = decision.running;
    }

    // A line whenever the pill would change or the programme starts again, with the programme so far:
    // what the host made of the measurement, readable after a crash or from outside the host.
    if (decision.restart)
        logMeasurement ("restart: state=%s integrated=%.1f", decision.state);
    else if (! measurementStateLogged || decision.state != measurementState.load (std::memory_order_relaxed))
        logMeasurement ("state=%s integrated=%.1f", decision.state);

    measurementStateLogged = true;

    measurementState.store (decision.state, std::memory_order_relaxed);
}

void OstrelAudioProcessor::logMeasurement (const char* format, ostrel::TransportFollower::State state) noexcept
{
    const auto analysis = realTimeAnalyser.getSnapshot();
    const auto integrated = analysis.version != 0 ? analysis.readouts.integratedLufs : ostrel::noReadingDb;
    ostrel::DebugLog::get().record ("Measurement", format, ostrel::TransportFollower::nameOf (state), integrated);
}

void OstrelAudioProcessor::countRingSamples (int numSamples, bool wasPlaying) noexcept
{
    ringWriteCount.store (ringWriteCount.load (std::memory_order_relaxed) + (std::uint64_t) numSamples,
                          std::memory_order_release);

    // The history restarts when the host stops and when the transport arrives at its start (a jump
    // back, a start from the top), but not on every block while it stays there: a host without a
    // transport, or one parked at zero with live input, keeps its history.
    const auto atStart = hostTimeSeconds >= 0.0 && hostTimeSeconds < ringResetWindowSeconds;
    const auto arrivedAtStart = atStart && ! ringTimeWasAtStart;
    ringTimeWasAtStart = atStart;

    if ((! hostIsPlaying && wasPlaying) || arrivedAtStart)
    {
        ringBuffer.reset (false);
        ringWriteCount.store (0, std::memory_order_release);
    }
}

void OstrelAudioProcessor::updateTransportInfo (const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (const auto bpm = position.getBpm())
        hostBpm = *bpm;

    if (const auto seconds = position.getTimeInSeconds())
        hostTimeSeconds = *seconds;

    hostIsPlaying = position.getIsPlaying();
}

void OstrelAudioProcessor::publishTransportSnapshot (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    TransportSnapshot snapshot;
    snapshot.version = transport.nextVersion();

    if (position.hasValue())
    {
        snapshot.hasHostInfo = true;

        if (const auto seconds = position->getTimeInSeconds())
            snapshot.timeSeconds = *seconds;

        if (const auto samples = position->getTimeInSamples())
            snapshot.timeInSamples = *samples;

        if (const auto bpm = position->getBpm())
            snapshot.bpm = *bpm;

        if (const auto ppq = position->getPpqPosition())
            snapshot.ppqPosition = *ppq;

        snapshot.isPlaying = position->getIsPlaying();
        snapshot.isRecording = position->getIsRecording();
        snapshot.isLooping = position->getIsLooping();
    }

    snapshot.sampleRate = publishedSampleRate.load (std::memory_order_acquire);

    if (! snapshot.hasHostInfo)
    {
        snapshot.timeSeconds = hostTimeSeconds;
        snapshot.ppqPosition = hostBpm > 0.0 ? hostTimeSeconds * hostBpm / 60.0 : 0.0;
        snapshot.bpm = hostBpm;
        snapshot.isPlaying = hostIsPlaying;
    }

    transport.publish (snapshot);
}

void OstrelAudioProcessor::pushEnvelopeAndWaveColour (const float* left, const float* right, int numSamples) noexcept
{
    ostrel::EnvelopePoint envelope;
    ostrel::WaveColourSample colour;
    bandColourEngine.process (left, right, numSamples, envelope, colour);
    envelopeFifo.push (envelope);
    waveColourFifo.push (colour);
}

void OstrelAudioProcessor::publishUiSnapshot (double sampleRate, int numSamples) noexcept
{
    ostrel::UiSnapshot snapshot;
    snapshot.sampleRate = sampleRate;
    snapshot.bpm = hostBpm;
    snapshot.timeSeconds = hostTimeSeconds;
    snapshot.ppqPosition = hostBpm > 0.0 ? hostTimeSeconds * hostBpm / 60.0 : 0.0;

    // Until the analysis thread publishes, the processor numbers its own snapshots.
    const auto analysis = realTimeAnalyser.getSnapshot();
    snapshot.sequence = analysis.version != 0 ? analysis.version : ++fallbackSequence;
    snapshot.readouts = analysis.readouts;
    snapshot.hasReadings = analysis.version != 0;

    snapshot.writePosition = processedSamples;
    snapshot.blockStartSample = processedSamples;
    snapshot.blockSize = numSamples;
    snapshot.isPlaying = hostIsPlaying;
    snapshotRing.push (snapshot);
}

//==============================================================================
juce::AudioProcessorEditor* OstrelAudioProcessor::createEditor()
{
    return new OstrelAudioProcessorEditor (*this);
}

void OstrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto text = ostrel::SessionStateCodec::encode (projectState.toJson(), parameters.state);
    juce::MemoryOutputStream out (destData, true);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void OstrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1)
        return;

    // Anything that is not a JSON object in well-formed UTF-8 within the codec's limits leaves the
    // session as it was: no session this system saves comes near them.
    if (const auto contents = ostrel::SessionStateCodec::decode (data, (size_t) sizeInBytes, parameters.state.getType()))
    {
        // A missing or broken project fails to apply and so leaves the project unchanged.
        (void) projectState.applyJson (contents->project);

        if (contents->propertyTree.isValid())
            parameters.replaceState (contents->propertyTree);
    }
    else
    {
        ostrel::DebugLog::get().logf ("Processor", "session state of %d bytes refused: not a JSON object within limits", sizeInBytes);
    }

    ostrel::SessionStateCodec::removeLegacySpectrogramEnabledFromApvtsState (parameters.state);
    setSpectrogramQuality (getSpectrogramQuality());
    applySavedMeasurement();
}

void OstrelAudioProcessor::applySavedMeasurement()
{
    // A session saved before these switches existed, or a damaged one, gets the defaults.
    const auto node = parameters.state.getChildWithName (measurementNode);
    setMeasurementSettings ({ savedSwitch (node.getProperty (followTransportProperty), true),
                              node.getProperty (onPlayProperty).toString() != onPlayContinue,
                              ostrel::DeliveryTarget::fromText (node.getProperty (targetProperty).toString()) });
}

void OstrelAudioProcessor::setMeasurementSettings (const MeasurementSettings& settings)
{
    const auto changed = settings.followTransport != measurement.followTransport || settings.restartOnPlay != measurement.restartOnPlay
                         || ostrel::DeliveryTarget::toText (settings.target) != ostrel::DeliveryTarget::toText (measurement.target);
    measurement = settings;
    followTransport.store (settings.followTransport, std::memory_order_relaxed);
    restartOnPlay.store (settings.restartOnPlay, std::memory_order_relaxed);

    // Kept in the session's tree as it is saved, whatever the tree held before.
    if (parameters.state.isValid())
        parameters.state.getOrCreateChildWithName (measurementNode, nullptr)
            .setProperty (followTransportProperty, settings.followTransport, nullptr)
            .setProperty (onPlayProperty, settings.restartOnPlay ? onPlayRestart : onPlayContinue, nullptr)
            .setProperty (targetProperty, ostrel::DeliveryTarget::toText (settings.target), nullptr);

    if (changed)
        measurementListeners.call ([this] (MeasurementListener& listener) { listener.measurementSettingsChanged (measurement); });
}

ostrel::SpectrogramQuality OstrelAudioProcessor::getSpectrogramQuality() const
{
    const auto spectrogram = parameters.state.getChildWithName (spectrogramNode);

    if (spectrogram.hasProperty (qualityProperty))
        return ostrel::spectrogramQualityFromText (spectrogram.getProperty (qualityProperty).toString());

    return ostrel::SpectrogramQuality::standard;
}

void OstrelAudioProcessor::setSpectrogramQuality (ostrel::SpectrogramQuality quality)
{
    if (parameters.state.isValid())
        parameters.state.getOrCreateChildWithName (spectrogramNode, nullptr).setProperty (qualityProperty, ostrel::toText (quality), nullptr);

    // A lock-free request, so any thread may pass it on; the engine applies it between two hops.
    spectrogramEngine.setQuality (quality);
}

juce::Result OstrelAudioProcessor::saveArrangementToFile (const juce::File& file) const
{
    return arrPersistence.saveToFile (projectState, file);
}

juce::Result OstrelAudioProcessor::loadArrangementFromFile (const juce::File& file)
{
    return arrPersistence.loadFromFile (projectState, file);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstrelAudioProcessor();
}
