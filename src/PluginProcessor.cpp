#include "PluginProcessor.h"

#include "persistence/SafeParse.h"
#include "utils/DebugLog.h"

namespace
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 192000.0;
constexpr double fallbackSampleRate = 44100.0;

// Band filters behind the waveform colours, and the RMS that reads as full scale.
constexpr float lowBandCutoffHz = 200.0f;
constexpr float midBandCentreHz = 750.0f;
constexpr float midBandQ = 0.707f;
constexpr float highBandCutoffHz = 2000.0f;
constexpr float fullScaleBandRms = 0.25f;

// While the transport sits this close to zero the history ring keeps restarting.
constexpr double ringResetWindowSeconds = 0.1;

// Ten minutes of mono history, capped at ten million samples.
constexpr double ringSeconds = 600.0;
constexpr double maxRingSamples = 10000000.0;

// Mono mixes are made in one chunk for any usual block size.
constexpr int minScratchSamples = 16384;

// Process-wide, shared by every instance, like the log it throttles.
std::atomic<std::size_t> blockCounterLog { 0 };

void breadcrumb (const char* site, const char* detail) noexcept
{
    ostrel::DebugLog::get().logf ("CRASH", "site=%s detail=%s", site, detail);
}

float finiteOrZero (float sample) noexcept
{
    return std::isfinite (sample) ? sample : 0.0f;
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

// The session blob and the property tree inside it.
const juce::Identifier projectStateKey { "ostrel_state" };
const juce::Identifier propertyTreeKey { "apvts" };
const juce::Identifier spectrogramNode { "spectrogram" };
const juce::Identifier qualityProperty { "quality" };
const juce::Identifier legacySpectrogramSwitch { "spectrogramEnabled" };
const juce::Identifier idProperty { "id" };
constexpr int stateMaxDecimalPlaces = 15;

juce::String qualityToText (ostrel::SpectrogramQuality quality)
{
    return quality == ostrel::SpectrogramQuality::hq ? "hq" : "standard";
}

ostrel::SpectrogramQuality qualityFromText (const juce::String& text)
{
    return text.trim().toLowerCase() == "hq" ? ostrel::SpectrogramQuality::hq : ostrel::SpectrogramQuality::standard;
}

// Sessions from older versions kept an on/off switch for the spectrogram, as a property of the root
// or as a child whose "id" names it; the spectrogram is always on now.
void removeLegacySpectrogramEnabledFromApvtsState (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    tree.removeProperty (legacySpectrogramSwitch, nullptr);

    for (auto i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);

        if (child.getProperty (idProperty).toString() == legacySpectrogramSwitch.toString())
            tree.removeChild (i, nullptr);
        else
            removeLegacySpectrogramEnabledFromApvtsState (child);
    }
}
} // namespace

//==============================================================================
OstrelAudioProcessor::OstrelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    breadcrumb ("P_CONSTRUCT_START", "Processor ctor begin");
    ostrel::DebugLog::get().initialise();
    advisorService.setSharedState (&sharedState);
    setSpectrogramQuality (getSpectrogramQuality());
    breadcrumb ("P_CONSTRUCT_END", "Processor ctor end");
}

OstrelAudioProcessor::~OstrelAudioProcessor()
{
    breadcrumb ("P_DTOR_START", "Processor dtor begin");
    ostrel::DebugLog::get().shutdownSafe();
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
    ostrel::DebugLog::get().logf ("Processor", "prepareToPlay sr=%.2f bs=%d", sampleRate, samplesPerBlock);
    handlePotentialSampleRateChange (sampleRate, samplesPerBlock);
}

void OstrelAudioProcessor::releaseResources()
{
    breadcrumb ("P_RELEASE_START", "releaseResources");
    ostrel::DebugLog::get().log ("Processor", "releaseResources");
    levelMetricsEngine.reset();
}

void OstrelAudioProcessor::resetLoudnessIntegrators() noexcept
{
    realTimeAnalyser.reset();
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

    const auto channels = juce::jmax (1, getTotalNumInputChannels());
    realTimeAnalyser.prepare (rate, preparedBlockSize, channels);

    // The spectrogram engine is prepared here at the new rate.

    ostrel::LevelMetricsEngine::Parameters metrics;
    metrics.sampleRate = (float) rate;
    metrics.windowSeconds = 0.4f;
    metrics.historySeconds = 30.0f;
    metrics.frameRateHz = 20.0f;
    breadcrumb ("P_PREPARE_METRICS", "Configuring LevelMetricsEngine");
    levelMetricsEngine.prepare (rate, preparedBlockSize, channels, metrics);

    ringBuffer.initialise ((size_t) juce::jmax (1.0, juce::jmin (std::floor (rate * ringSeconds), maxRingSamples)));
    ringBuffer.setSampleRate (rate);

    envelopeFifo.reset();
    waveColourFifo.reset();
    stereoTap.clear();

    processedSamples = 0;
    fallbackSequence = 0;
    ringWriteCount.store (0, std::memory_order_release);
    publishedSampleRate.store (rate, std::memory_order_release);

    spectrumAnalyser.setSampleRate (rate);
    spectrumScratch.assign ((size_t) juce::jmax (preparedBlockSize, minScratchSamples), 0.0f);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    lowBandFilter.coefficients = Coefficients::makeLowPass (rate, lowBandCutoffHz);
    midBandFilter.coefficients = Coefficients::makeBandPass (rate, midBandCentreHz, midBandQ);
    highBandFilter.coefficients = Coefficients::makeHighPass (rate, highBandCutoffHz);
    lowBandFilter.reset();
    midBandFilter.reset();
    highBandFilter.reset();
}

//==============================================================================
void OstrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    breadcrumb ("P_PROCESS_BLOCK_TOP", "processBlock start");

    const auto blockNumber = blockCounterLog.fetch_add (1, std::memory_order_relaxed);

    if (blockNumber < 5 || juce::isPowerOfTwo (blockNumber))
        ostrel::DebugLog::get().logf ("ProcessBlock", "block=%zu channels=%d samples=%d nonRealtime=%d",
                                      blockNumber, buffer.getNumChannels(), buffer.getNumSamples(), isNonRealtime() ? 1 : 0);

    const juce::ScopedNoDenormals noDenormals;
    midi.clear();

    const auto numInputs = getTotalNumInputChannels();

    for (auto channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        if (channel < buffer.getNumChannels())
            buffer.clear (channel, 0, buffer.getNumSamples());

    handlePotentialSampleRateChange (getSampleRate(), hasPreparedBlockSize ? preparedBlockSize : buffer.getNumSamples());

    const auto sampleRate = currentSampleRate > 0.0 ? currentSampleRate : publishedSampleRate.load (std::memory_order_acquire);
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels <= 0 || numSamples <= 0)
        return;

    // Offline, the analysis thread is given time to keep up, so a bounce is measured whole.
    realTimeAnalyser.pushAudio (buffer.getArrayOfReadPointers(), numChannels, numSamples, hostBpm, isNonRealtime());

    const auto wasPlaying = hostIsPlaying;
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;

    if (auto* hostPlayHead = getPlayHead())
        position = hostPlayHead->getPosition();

    if (position.hasValue())
        updateTransportInfo (*position);

    publishTransportSnapshot (position);

    ringBuffer.push (buffer.getArrayOfReadPointers(), numChannels, numSamples);

    // The spectrogram engine is fed here.

    breadcrumb ("P_PROCESS_BEFORE_METRICS_ENQUEUE", "About to enqueue to LevelMetricsEngine");
    levelMetricsEngine.pushBlock (buffer);

    const auto* left = buffer.getReadPointer (0);
    const auto* right = numChannels > 1 ? buffer.getReadPointer (1) : left;

    pushEnvelopeAndWaveColour (left, right, numSamples);
    stereoTap.pushFromAudioThread (left, right, numSamples, 2);

    pushMonoMix (buffer, spectrumScratch, [this] (const float* mono, int length) { spectrumAnalyser.pushSamples (mono, length); });

    ringWriteCount.store (ringWriteCount.load (std::memory_order_relaxed) + (std::uint64_t) numSamples,
                          std::memory_order_release);

    if ((! hostIsPlaying && wasPlaying) || (hostTimeSeconds >= 0.0 && hostTimeSeconds < ringResetWindowSeconds))
    {
        ringBuffer.reset (false);
        ringWriteCount.store (0, std::memory_order_release);
    }

    publishUiSnapshot (sampleRate, numSamples);
    processedSamples += (std::uint64_t) numSamples;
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
    snapshot.version = transportVersion.fetch_add (1, std::memory_order_relaxed) + 1;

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

    // Pairs with the reader's acquire fence: a reader that sees any word written below also sees
    // the version bump above and retries.
    std::atomic_thread_fence (std::memory_order_release);

    const auto next = 1 - activeTransportIndex.load (std::memory_order_acquire);
    transportSnapshots[next].store (snapshot);
    activeTransportIndex.store (next, std::memory_order_release);
}

OstrelAudioProcessor::TransportSnapshot OstrelAudioProcessor::getLatestTransportSnapshot() const noexcept
{
    for (;;)
    {
        const auto before = transportVersion.load (std::memory_order_acquire);
        const auto copy = transportSnapshots[activeTransportIndex.load (std::memory_order_acquire)].load();
        std::atomic_thread_fence (std::memory_order_acquire);

        // The slot just copied is rewritten only by the second publication after it became active,
        // which bumps the version first; an unchanged version means the copy is whole.
        if (transportVersion.load (std::memory_order_relaxed) == before)
            return copy;
    }
}

void OstrelAudioProcessor::pushEnvelopeAndWaveColour (const float* left, const float* right, int numSamples) noexcept
{
    ostrel::EnvelopePoint envelope;
    float lowSum = 0.0f, midSum = 0.0f, highSum = 0.0f;

    for (int s = 0; s < numSamples; ++s)
    {
        // A NaN would stick in the band filters' state for good; a broken sample counts as silence here.
        const auto l = finiteOrZero (left[s]);
        const auto r = finiteOrZero (right[s]);
        const auto mid = (l + r) * 0.5f;
        const auto side = (l - r) * 0.5f;

        envelope.peakLeft = juce::jmax (envelope.peakLeft, std::abs (l));
        envelope.peakRight = juce::jmax (envelope.peakRight, std::abs (r));
        envelope.peakMid = juce::jmax (envelope.peakMid, std::abs (mid));
        envelope.peakSide = juce::jmax (envelope.peakSide, std::abs (side));

        const auto low = lowBandFilter.processSample (mid);
        const auto band = midBandFilter.processSample (mid);
        const auto high = highBandFilter.processSample (mid);
        lowSum += low * low;
        midSum += band * band;
        highSum += high * high;
    }

    envelope.numSamples = numSamples;
    envelopeFifo.push (envelope);

    const auto k = numSamples > 0 ? 1.0f / (float) numSamples : 0.0f;
    const auto toBand = [k] (float sum) { return juce::jlimit (0.0f, 1.0f, std::sqrt (sum * k) / fullScaleBandRms); };

    ostrel::WaveColourSample colour;
    colour.lowBand = toBand (lowSum);
    colour.midBand = toBand (midSum);
    colour.highBand = toBand (highSum);
    colour.energy = juce::jlimit (0.0f, 1.0f, juce::jmax (colour.lowBand, colour.midBand, colour.highBand));
    colour.numSamples = numSamples;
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
    const auto& analysis = realTimeAnalyser.getSnapshot();
    const auto analysisVersion = analysis.version.load (std::memory_order_acquire);
    snapshot.sequence = analysisVersion != 0 ? analysisVersion : ++fallbackSequence;
    snapshot.readouts = analysis.load();

    snapshot.writePosition = processedSamples;
    snapshot.blockStartSample = processedSamples;
    snapshot.blockSize = numSamples;
    snapshot.isPlaying = hostIsPlaying;
    snapshotRing.push (snapshot);
}

//==============================================================================
juce::AudioProcessorEditor* OstrelAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void OstrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto* blob = new juce::DynamicObject();
    const juce::var blobVar { blob };
    blob->setProperty (projectStateKey, projectState.toJson());

    const auto xml = parameters.state.createXml();
    blob->setProperty (propertyTreeKey, xml != nullptr ? xml->toString() : juce::String());

    const auto text = juce::JSON::toString (blobVar, false, stateMaxDecimalPlaces);
    juce::MemoryOutputStream out (destData, true);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void OstrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 1)
        return;

    // Anything that is not a JSON object in well-formed UTF-8 leaves the session as it was.
    const auto* bytes = static_cast<const char*> (data);

    if (ostrel::SafeParse::isValidUtf8 (bytes, static_cast<size_t> (sizeInBytes)))
    {
        const auto json = ostrel::SafeParse::parseJson (juce::String::fromUTF8 (bytes, sizeInBytes));

        if (const auto* blob = json.getDynamicObject())
        {
            // A missing or broken project fails to apply and so leaves the project unchanged.
            (void) projectState.applyJson (blob->getProperty (projectStateKey));

            const auto treeText = blob->getProperty (propertyTreeKey).toString();

            // Only a tree of this processor's own type replaces it; any other root is not a saved
            // property store, and taking it would drop the quality and panel choice for nothing.
            if (treeText.isNotEmpty())
                if (const auto xml = ostrel::SafeParse::parseXml (treeText))
                    if (xml->hasTagName (parameters.state.getType().toString()))
                        parameters.replaceState (juce::ValueTree::fromXml (*xml));
        }
    }

    removeLegacySpectrogramEnabledFromApvtsState (parameters.state);
    setSpectrogramQuality (getSpectrogramQuality());
}

ostrel::SpectrogramQuality OstrelAudioProcessor::getSpectrogramQuality() const
{
    const auto spectrogram = parameters.state.getChildWithName (spectrogramNode);

    if (spectrogram.hasProperty (qualityProperty))
        return qualityFromText (spectrogram.getProperty (qualityProperty).toString());

    return ostrel::SpectrogramQuality::standard;
}

void OstrelAudioProcessor::setSpectrogramQuality (ostrel::SpectrogramQuality quality)
{
    spectrogramQuality.store (quality, std::memory_order_release);

    if (parameters.state.isValid())
        parameters.state.getOrCreateChildWithName (spectrogramNode, nullptr).setProperty (qualityProperty, qualityToText (quality), nullptr);

    // The spectrogram engine, once attached, is told here when on the message thread; otherwise it
    // takes the published quality at its next prepare.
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
