#include "OfflineRenderer.h"

#include "core/NonFinite.h"

#include "PluginEditor.h"
#include "StereoDownmix.h"
#include "readings/Readings.h"

#include <array>
#include <iterator>

namespace
{
// A whole file is analysed long before this; the bound only guards against a stalled machine.
constexpr int analysisTimeoutMs = 120000;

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

bool OfflineRenderer::playFile (MediaDecoder& decoder, const Options& options,
                                const std::function<void (const juce::AudioBuffer<float>&, juce::int64)>& afterBlock)
{
    const auto& stream = decoder.getStream();
    const auto rate = (double) stream.sampleRate;
    const auto blockSize = juce::jmax (1, options.blockSize);

    processor->setPlayHead (&playHead);
    processor->setNonRealtime (true);
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);

    const StereoDownmix downmix (stream.channelNames);
    juce::AudioBuffer<float> fileBlock (stream.channels, blockSize);
    juce::AudioBuffer<float> stereo (2, blockSize);
    juce::MidiBuffer midi;

    auto& position = playHead.position;
    position.setBpm (options.bpm);
    position.setIsPlaying (true);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature {});

    for (juce::int64 start = 0;;)
    {
        if (options.stop != nullptr && options.stop->load (std::memory_order_relaxed) != 0)
            return false;

        fileBlock.setSize (stream.channels, blockSize, false, false, true);
        const auto numSamples = decoder.read (fileBlock.getArrayOfWritePointers(), blockSize);

        if (numSamples <= 0)
            return true;

        fileBlock.setSize (stream.channels, numSamples, true, false, true);
        stereo.setSize (2, numSamples, false, false, true);

        if (downmix.mixes())
        {
            downmix.apply (fileBlock.getArrayOfReadPointers(), stereo.getWritePointer (0), stereo.getWritePointer (1), numSamples);
        }
        else
        {
            stereo.copyFrom (0, 0, fileBlock, 0, 0, numSamples);
            stereo.copyFrom (1, 0, fileBlock, juce::jmin (1, stream.channels - 1), 0, numSamples);
        }

        const auto seconds = (double) start / rate;
        position.setTimeInSamples (start);
        position.setTimeInSeconds (seconds);
        position.setPpqPosition (seconds * options.bpm / 60.0);

        processor->processBlock (stereo, midi);
        ++blocks;
        start += numSamples;
        afterBlock (fileBlock, start);
    }
}

bool OfflineRenderer::render (MediaDecoder& decoder, const Options& options, const std::function<void (juce::int64)>& progress)
{
    const auto& stream = decoder.getStream();
    const auto rate = (double) stream.sampleRate;

    // Every channel by its loudspeaker's position; a mono file heard on two loudspeakers counts twice.
    const auto dualMono = options.dualMono && stream.channels == 1;
    programmeMeter.prepare (rate, stream.channels, dualMono ? ostrel::LoudspeakerLayout::dualMono() : ostrel::LoudspeakerLayout::fromNames (stream.channelNames));

    const auto keepStep = [this, rate] (const ostrel::ProgrammeMeter::Pass& pass) {
        if (pass.endsStep)
            series.push_back ({ (double) pass.framesMeasured / rate, pass.readouts, pass.stepTruePeakDb });
    };

    // The report measures the audio itself (above): the plug-in's own analysis and spectrogram would
    // only repeat the work. It counts what a window would receive, so the window's feeds run.
    processor->setWindowAnalysisEnabled (false);
    processor->windowOpened();

    const auto played = playFile (decoder, options, [&] (const juce::AudioBuffer<float>& fileBlock, juce::int64 framesPlayed) {
        drainQueues();
        programmeMeter.push (fileBlock.getArrayOfReadPointers(), fileBlock.getNumChannels(), fileBlock.getNumSamples(), options.bpm, true, keepStep);

        // What the meters take for silence (not audio) is no peak either; NaN fails both comparisons.
        for (int c = 0; c < fileBlock.getNumChannels(); ++c)
            for (int i = 0; i < fileBlock.getNumSamples(); ++i)
                if (const auto magnitude = std::abs (fileBlock.getSample (c, i)); magnitude <= ostrel::largestAudioSample && magnitude > samplePeak)
                    samplePeak = magnitude;

        if (progress)
            progress (framesPlayed);
    });

    // The end of the file ends the last row, however short its step.
    programmeMeter.flush (options.bpm, [this, rate] (const ostrel::ProgrammeMeter::Pass& pass) {
        if (pass.endsStep || pass.endsAudio)
            series.push_back ({ (double) pass.framesMeasured / rate, pass.readouts, pass.stepTruePeakDb });
    });

    processor->windowClosed();
    processor->releaseResources();
    return played;
}

juce::Image OfflineRenderer::renderWindow (MediaDecoder& decoder, const Options& options, int width, int height,
                                           const std::optional<ostrel::DeliveryTarget>& target)
{
    auto settings = processor->getMeasurementSettings();
    settings.target = target;
    processor->setMeasurementSettings (settings);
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
    const auto rate = (double) decoder.getStream().sampleRate;
    juce::int64 played = 0;

    const auto playedToTheEnd = playFile (decoder, options, [&] (const juce::AudioBuffer<float>&, juce::int64 framesPlayed) {
        processor->waitForSpectrogram (analysisTimeoutMs);
        tickUntil ((double) framesPlayed / rate);
        played = framesPlayed;
    });

    juce::Image image;

    if (playedToTheEnd)
    {
        // One more tick of each once the analysis has caught up, as the window would a moment later.
        processor->waitForAnalysis (analysisTimeoutMs);
        const auto end = (double) played / rate;
        tickUntil (end + 1.0 / OstrelAudioProcessorEditor::timerRateHz + 1.0 / spectrumRateHz + 1.0 / spectrogram.getUiUpdateRateHz());
        image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    }

    editor.reset();
    processor->releaseResources();
    return image;
}

void OfflineRenderer::describeInto (ostrel::LoudnessReport& report) const
{
    report.series.clear();
    report.series.reserve (series.size());

    for (const auto& row : series)
        report.series.push_back (ostrel::LoudnessReport::Step::of (row.timeSeconds, row.readouts, row.stepTruePeakDb));

    report.setSummary (programmeMeter.getReadouts());
    report.samplePeakDb = getSamplePeakDb();
}

double OfflineRenderer::getSamplePeakDb() const noexcept
{
    return juce::Decibels::gainToDecibels ((double) samplePeak, (double) ostrel::levelFloorDb);
}

juce::String OfflineRenderer::seriesAsCsv() const
{
    const auto& columns = ostrel::readings::reportReadouts();
    juce::String csv (seriesFirstColumn);

    // A reading not measured (yet) leaves its cell empty.
    const auto cell = [] (double value) { return std::isnan (value) ? juce::String() : juce::String (value, 6); };

    for (const auto* reading : columns)
        csv << "," << reading->key;

    csv << "," << ostrel::LoudnessReport::Step::truePeakKey << "\n";

    for (const auto& row : series)
    {
        csv << juce::String (row.timeSeconds, 6);

        for (const auto* reading : columns)
            csv << "," << cell (reading->shown (row.readouts));

        csv << "," << cell (ostrel::readingOrNaN (row.stepTruePeakDb)) << "\n";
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
    report.setProperty ("analysisPasses", (juce::int64) programmeMeter.getPassCount());
    report.setProperty ("samplePeakDb", getSamplePeakDb());
}
