#include "AlbumMeter.h"

#include "MediaDecoder.h"
#include "OfflineRenderer.h"
#include "dsp/ProgrammeMeter.h"

#include <vector>

namespace
{
constexpr int framesPerRead = 4096;

// The tempo only sets the transients' beat; the album's loudness does not depend on it.
constexpr double anyTempo = 120.0;
} // namespace

ostrel::MeterReadouts AlbumMeter::measure (const juce::Array<juce::File>& files, int streamIndex, bool dualMono,
                                           const std::atomic<int>* stop, juce::String& error)
{
    ostrel::ProgrammeMeter meter;
    std::vector<std::vector<float>> audio;
    std::vector<float*> channels;
    int rate = 0, count = 0;
    const auto ignorePass = [] (const ostrel::ProgrammeMeter::Pass&) {};

    for (const auto& file : files)
    {
        auto opened = MediaDecoder::open (file.getFullPathName().toStdString(), streamIndex);

        if (opened.decoder == nullptr)
        {
            error = "the album could not be measured: " + juce::String (opened.error);
            return {};
        }

        auto& decoder = *opened.decoder;
        const auto& stream = decoder.getStream();

        if (rate == 0)
        {
            rate = stream.sampleRate;
            count = stream.channels;
            const auto asDualMono = dualMono && count == 1;
            meter.prepare ((double) rate, count, asDualMono ? ostrel::LoudspeakerLayout::dualMono() : ostrel::LoudspeakerLayout::fromNames (stream.channelNames));
            audio.assign ((size_t) count, std::vector<float> (framesPerRead));

            for (auto& channel : audio)
                channels.push_back (channel.data());
        }
        else if (stream.sampleRate != rate || stream.channels != count)
        {
            error = "the album's files differ in sample rate or channels (" + file.getFileName() + "), so they are not one programme";
            return {};
        }

        while (const auto frames = decoder.read (channels.data(), framesPerRead))
        {
            if (stop != nullptr && stop->load() != 0)
            {
                error = "interrupted: the album was not measured";
                return {};
            }

            meter.push (channels.data(), count, frames, anyTempo, true, ignorePass);
        }
    }

    meter.flush (anyTempo, ignorePass);
    return meter.getReadouts();
}
