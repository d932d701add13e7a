#include "MediaFormats.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace ostrel::test
{

const std::vector<MediaFormat>& mediaFormats()
{
    // Lossy codecs at rates that keep a sweep's shape; integer PCM of 24 bits wherever the codec takes it,
    // so that the lossless ones give back the WAV's very samples. Ogg pages of 100 ms and MP4 indexes
    // at the start (MOV's at the end) give a damaged file more to decode.
    static const std::vector<MediaFormat> formats {
        { "wav", ".wav", "", true, false },
        { "rf64", ".wav", "-c:a pcm_s24le -rf64 always", true, false },
        { "bwf", ".wav", "-c:a pcm_s24le -write_bext 1 -metadata description=Korvane", true, false },
        { "aiff", ".aiff", "-c:a pcm_s24be", true, false },
        { "flac", ".flac", "-c:a flac -sample_fmt s32", true, false },
        { "alac", ".m4a", "-c:a alac -sample_fmt s32p", true, false },
        { "wavpack", ".wv", "-c:a wavpack", true, false },
        { "mp3", ".mp3", "-c:a libmp3lame -b:a 192k", false, false },
        { "vorbis", ".ogg", "-c:a libvorbis -q:a 6 -page_duration 100000", false, false },
        { "opus", ".opus", "-c:a libopus -b:a 160k -page_duration 100000", false, false },
        { "aac", ".m4a", "-c:a aac -b:a 192k -movflags +faststart", false, false },
        { "mp4", ".mp4", "-c:v mpeg4 -c:a aac -b:a 192k -movflags +faststart", false, true },
        { "mov", ".mov", "-c:v mpeg4 -c:a pcm_s24le", true, true },
        { "mkv", ".mkv", "-c:v mpeg4 -c:a libopus -b:a 160k", false, true },
        { "mxf", ".mxf", "-c:v mpeg2video -c:a pcm_s24le", true, true },
    };
    return formats;
}

const MediaFormat& mediaFormat (const char* name)
{
    for (const auto& format : mediaFormats())
        if (juce::String (format.name) == name)
            return format;

    ADD_FAILURE() << "no media format " << name;
    return mediaFormats().front();
}

juce::AudioBuffer<float> sweepSignal (int frames, double sampleRate)
{
    constexpr double lowHz = 50.0, highHz = 10000.0;
    constexpr float leftPeak = 0.5f, rightPeak = 0.35f;
    juce::AudioBuffer<float> audio (2, frames);
    const auto seconds = frames / sampleRate;
    const auto rise = std::log (highHz / lowHz);

    // A logarithmic sweep's phase at time t: 2π f0 T / ln(f1/f0) · (e^(t ln(f1/f0) / T) − 1).
    const auto phase = [&] (double t) { return juce::MathConstants<double>::twoPi * lowHz * seconds / rise * (std::exp (t * rise / seconds) - 1.0); };

    for (int i = 0; i < frames; ++i)
    {
        const auto t = i / sampleRate;
        audio.setSample (0, i, leftPeak * (float) std::sin (phase (t)));
        audio.setSample (1, i, rightPeak * (float) std::sin (phase (seconds - t)));
    }

    return audio;
}

bool writeWav24 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int bits = 24;
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), bits, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

bool runFfmpeg (const juce::StringArray& arguments)
{
    juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
    command.addArray (arguments);
    return runProcess (command) == 0;
}

bool makeMediaFile (const MediaFormat& format, const juce::File& wav, const juce::File& destination)
{
    if (juce::String (format.encoding).isEmpty())
        return wav.copyFileTo (destination);

    // A small moving picture beside the audio, as in a video deliverable; the audio stops the file.
    constexpr auto picture = "testsrc=size=64x48:rate=25";
    juce::StringArray arguments;

    if (format.withPicture)
        arguments.addArray ({ "-f", "lavfi", "-i", picture, "-i", wav.getFullPathName(), "-map", "0:v", "-map", "1:a", "-shortest" });
    else
        arguments.addArray ({ "-i", wav.getFullPathName() });

    arguments.addTokens (format.encoding, " ", {});
    // Bit-exact: the same file on every run, with no version of ffmpeg written into it.
    arguments.addArray ({ "-fflags", "+bitexact", "-flags", "+bitexact", destination.getFullPathName() });
    return runFfmpeg (arguments) && destination.getSize() > 0;
}

} // namespace ostrel::test
