#include "OfflineRenderer.h"

#include "PluginEditor.h"
#include "readings/Readings.h"

#include <array>
#include <iterator>

namespace
{
// A whole file is analysed long before this; the bound only guards against a stalled machine.
constexpr int analysisTimeoutMs = 120000;

// The plug-in's analysis sees the stereo bus.
constexpr int analysedChannels = 2;

juce::var toJson (const OstrelAudioProcessor::TransportSnapshot& t)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", (juce::int64) t.version);
    object->setProperty ("hasHostInfo", t.hasHostInfo);
    object->setProperty ("sampleRate", t.sampleRate);
    object->setProperty ("timeSeconds", t.timeSeconds);
    object->setProperty ("timeInSamples", (juce::int64) t.timeInSamples);
    object->setProperty ("ppqPosition", t.ppqPosition);
    object->setProperty ("bpm", t.bpm);
    object->setProperty ("isPlaying", t.isPlaying);
    object->setProperty ("isRecording", t.isRecording);
    object->setProperty ("isLooping", t.isLooping);
    object->setProperty ("timeSigNumerator", t.timeSigNumerator);
    object->setProperty ("timeSigDenominator", t.timeSigDenominator);
    return object;
}
} // namespace

OfflineRenderer::OfflineRenderer()
    : processor (dynamic_cast<OstrelAudioProcessor*> (createPluginFilter()))
{
    jassert (processor != nullptr);
}

void OfflineRenderer::playFile (juce::AudioFormatReader& reader, juce::int64 frames, const Options& options,
                                const std::function<void (const juce::AudioBuffer<float>&, juce::int64)>& afterBlock)
{
    const auto rate = reader.sampleRate;
    const auto blockSize = juce::jmax (1, options.blockSize);
    const auto length = juce::jlimit ((juce::int64) 0, reader.lengthInSamples, frames);

    processor->setPlayHead (&playHead);
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    // The plug-in is a stereo effect: a mono file plays on both sides, extra channels are left out.
    const auto fileChannels = (int) reader.numChannels;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    auto& position = playHead.position;
    position.setBpm (options.bpm);
    position.setIsPlaying (true);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature {});

    for (juce::int64 start = 0; start < length; start += blockSize)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, length - start);
        buffer.setSize (2, numSamples, false, false, true);
        reader.read (&buffer, 0, numSamples, start, true, fileChannels > 1);

        if (fileChannels == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

        const auto seconds = (double) start / rate;
        position.setTimeInSamples (start);
        position.setTimeInSeconds (seconds);
        position.setPpqPosition (seconds * options.bpm / 60.0);

        processor->processBlock (buffer, midi);
        ++blocks;
        afterBlock (buffer, start + numSamples);
    }
}

void OfflineRenderer::render (juce::AudioFormatReader& reader, juce::int64 frames, const Options& options,
                              const std::function<void (juce::int64)>& progress)
{
    const auto rate = reader.sampleRate;
    programmeMeter.prepare (rate, analysedChannels);
    const auto keepPass = [this, rate] (const ostrel::MeterReadouts& readouts, std::int64_t framesMeasured) {
        series.add ({ (double) framesMeasured / rate, readouts });
    };

    // The report measures the audio itself (above): the plug-in's own analysis and spectrogram would
    // only repeat the work. It counts what a window would receive, so the window's feeds run.
    processor->setWindowAnalysisEnabled (false);
    processor->windowOpened();

    playFile (reader, frames, options, [&] (const juce::AudioBuffer<float>& block, juce::int64 framesPlayed) {
        drainQueues();
        programmeMeter.push (block.getArrayOfReadPointers(), block.getNumChannels(), block.getNumSamples(), options.bpm, true, keepPass);

        if (progress)
            progress (framesPlayed);
    });

    programmeMeter.flush (options.bpm, keepPass);
    processor->releaseResources();
}

juce::Image OfflineRenderer::renderWindow (juce::AudioFormatReader& reader, juce::int64 frames, const Options& options, int width, int height)
{
    std::unique_ptr<OstrelAudioProcessorEditor> editor (dynamic_cast<OstrelAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    jassert (editor != nullptr);
    editor->setSize (width, height);

    constexpr int spectrumRateHz = ostrel::SimpleSpectrumComponent::refreshRateHz;
    auto& spectrogram = editor->getSpectrogramView();
    int windowTicks = 0;
    int spectrumTicks = 0;
    int spectrogramTicks = 0;

    const auto tickUntil = [&] (double seconds) {
        // The time-domain views run their own timers at the window's rate.
        for (; windowTicks < (int) (seconds * OstrelAudioProcessorEditor::timerRateHz); ++windowTicks)
        {
            editor->timerCallback();
            editor->getWaveformPanel().timerCallback();
            editor->getOscPanel().getOscilloscope().timerCallback();
            editor->getGoniometer().timerCallback();
        }

        for (; spectrumTicks < (int) (seconds * spectrumRateHz); ++spectrumTicks)
            editor->getSpectrumView().timerCallback();

        for (; spectrogramTicks < (int) (seconds * spectrogram.getUiUpdateRateHz()); ++spectrogramTicks)
            spectrogram.timerCallback();
    };

    // The spectrogram engine is given the time it would have in real time before the window looks.
    playFile (reader, frames, options, [&] (const juce::AudioBuffer<float>&, juce::int64 framesPlayed) {
        processor->waitForSpectrogram (analysisTimeoutMs);
        tickUntil ((double) framesPlayed / reader.sampleRate);
    });

    // One more tick of each once the analysis has caught up, as the window would a moment later.
    processor->waitForAnalysis (analysisTimeoutMs);
    const auto end = (double) juce::jmin (frames, reader.lengthInSamples) / reader.sampleRate;
    tickUntil (end + 1.0 / OstrelAudioProcessorEditor::timerRateHz + 1.0 / spectrumRateHz + 1.0 / spectrogram.getUiUpdateRateHz());

    auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    editor.reset();
    processor->releaseResources();
    return image;
}

juce::String OfflineRenderer::seriesAsCsv() const
{
    const auto& columns = ostrel::readings::reportReadouts();
    juce::String csv ("timeSeconds");

    for (const auto* reading : columns)
        csv << "," << reading->key;

    csv << "\n";

    for (const auto& [seconds, readouts] : series)
    {
        csv << juce::String (seconds, 6);

        // A reading not measured (yet) leaves its cell empty.
        for (const auto* reading : columns)
        {
            const auto value = reading->shown (readouts);
            csv << "," << (std::isnan (value) ? juce::String() : juce::String (value, 6));
        }

        csv << "\n";
    }

    return csv;
}

void OfflineRenderer::drainQueues()
{
    ostrel::UiSnapshot snapshot;

    while (processor->getSnapshotRing().pop (snapshot))
        ++snapshotsPopped;

    ostrel::EnvelopePoint envelope;

    while (processor->getEnvelopeFifo().pop (&envelope, 1) == 1)
    {
        envelopePeaks.peakLeft = juce::jmax (envelopePeaks.peakLeft, envelope.peakLeft);
        envelopePeaks.peakRight = juce::jmax (envelopePeaks.peakRight, envelope.peakRight);
        envelopePeaks.peakMid = juce::jmax (envelopePeaks.peakMid, envelope.peakMid);
        envelopePeaks.peakSide = juce::jmax (envelopePeaks.peakSide, envelope.peakSide);
    }

    ostrel::WaveColourSample colour;

    while (processor->getWaveColourFifo().pop (&colour, 1) == 1)
    {
        waveColourPeaks.lowBand = juce::jmax (waveColourPeaks.lowBand, colour.lowBand);
        waveColourPeaks.midBand = juce::jmax (waveColourPeaks.midBand, colour.midBand);
        waveColourPeaks.highBand = juce::jmax (waveColourPeaks.highBand, colour.highBand);
        waveColourPeaks.energy = juce::jmax (waveColourPeaks.energy, colour.energy);
    }
}

void OfflineRenderer::describeInto (juce::DynamicObject& report) const
{
    report.setProperty ("blocks", (juce::int64) blocks);
    report.setProperty ("snapshots", (juce::int64) snapshotsPopped);
    report.setProperty ("transport", toJson (processor->getLatestTransportSnapshot()));

    auto* envelope = new juce::DynamicObject();
    envelope->setProperty ("peakLeft", envelopePeaks.peakLeft);
    envelope->setProperty ("peakRight", envelopePeaks.peakRight);
    envelope->setProperty ("peakMid", envelopePeaks.peakMid);
    envelope->setProperty ("peakSide", envelopePeaks.peakSide);
    report.setProperty ("envelopePeaks", envelope);

    auto* colour = new juce::DynamicObject();
    colour->setProperty ("lowBand", waveColourPeaks.lowBand);
    colour->setProperty ("midBand", waveColourPeaks.midBand);
    colour->setProperty ("highBand", waveColourPeaks.highBand);
    colour->setProperty ("energy", waveColourPeaks.energy);
    report.setProperty ("waveColourPeaks", colour);

    const auto& readouts = programmeMeter.getReadouts();
    report.setProperty ("readouts", ostrel::readings::toJson (ostrel::readings::reportReadouts(), readouts));
    report.setProperty ("summary", ostrel::readings::toJson (ostrel::readings::reportSummary(), readouts));
    report.setProperty ("analysisPasses", series.size());
}
