#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace ostrel::test
{

/** A kind of file the media decoder reads, as the ffmpeg binary makes it from a WAV file. */
struct MediaFormat
{
    const char* name;      ///< also the test's name
    const char* extension; ///< with the dot
    const char* encoding;  ///< ffmpeg's output options; empty: the 24-bit WAV from our own writer, as it is
    bool lossless;         ///< decodes to the very samples of the WAV
    bool withPicture;      ///< a video stream comes first, the audio second
};

/** Every kind of file the decoder reads: WAV (RF64, BWF), AIFF, FLAC, ALAC, WavPack, MP3, Vorbis,
    Opus, AAC, and the audio of MP4, MOV, Matroska and MXF files with a picture. */
const std::vector<MediaFormat>& mediaFormats();

/** The format of that name; fails the test when there is none. */
const MediaFormat& mediaFormat (const char* name);

/** A stereo signal that shows where it starts and any shift: a rising sweep on the left, a falling
    one on the right, from 50 Hz to 10 kHz. */
juce::AudioBuffer<float> sweepSignal (int frames, double sampleRate);

/** Writes the audio as 24-bit PCM through the framework's WAV writer; false on failure. */
bool writeWav24 (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** Runs the ffmpeg binary with these arguments after its own quiet, overwriting ones; true when it succeeded. */
bool runFfmpeg (const juce::StringArray& arguments);

/** Makes a file of the format from a WAV file (a picture is made up for the video formats); false
    when ffmpeg cannot make it here. */
bool makeMediaFile (const MediaFormat& format, const juce::File& wav, const juce::File& destination);

} // namespace ostrel::test
