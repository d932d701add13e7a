#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    Where the sample data of an uncompressed WAV (RIFF, RF64) or AIFF file really ends. A recording
    cut short, or one whose writer never went back to fill in the sizes, claims more frames in its
    header than the file holds; the framework's readers play the missing part as silence.
*/
class AudioDataExtent
{
public:
    /** The whole frames of bytesPerFrame bytes from the start of the file's sample data to the end of
        the file, or nothing when it is not such a file or its sample data cannot be found. */
    static std::optional<juce::int64> framesInFile (const juce::File& file, int bytesPerFrame);
};
