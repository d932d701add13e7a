#include "AudioDataExtent.h"

std::optional<juce::int64> AudioDataExtent::framesInFile (const juce::File& file, int bytesPerFrame)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || bytesPerFrame <= 0)
        return std::nullopt;

    const auto size = in.getTotalLength();
    char kind[4] {}, form[4] {};
    in.read (kind, 4);
    in.skipNextBytes (4);
    in.read (form, 4);

    const auto is = [] (const char* id, const char* name) { return std::memcmp (id, name, 4) == 0; };
    const auto isWave = (is (kind, "RIFF") || is (kind, "RF64")) && is (form, "WAVE");
    const auto isAiff = is (kind, "FORM") && (is (form, "AIFF") || is (form, "AIFC"));

    if (! isWave && ! isAiff)
        return std::nullopt;

    // Chunks follow one another, each an id, a size (little-endian in WAV, big-endian in AIFF) and an
    // even number of bytes. A size past the end of the file is expected here: the data chunk's.
    for (juce::int64 position = 12; position + 8 <= size;)
    {
        char id[4] {};
        in.setPosition (position);
        in.read (id, 4);
        const auto length = (juce::int64) (juce::uint32) (isWave ? in.readInt() : in.readIntBigEndian());
        auto dataStart = position + 8;

        if (isAiff && is (id, "SSND"))
            dataStart += 8 + (juce::int64) (juce::uint32) in.readIntBigEndian(); // offset, then block size

        if ((isWave && is (id, "data")) || (isAiff && is (id, "SSND")))
            return juce::jmax ((juce::int64) 0, size - dataStart) / bytesPerFrame;

        position += 8 + length + (length & 1);
    }

    return std::nullopt;
}
