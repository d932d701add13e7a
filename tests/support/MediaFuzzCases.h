#pragma once

#include <juce_core/juce_core.h>

namespace ostrel::test
{

/**
    Seeded, deterministic damage to a media file, for the decoder's fuzz campaign. Each case applies
    one to four edits: bits flipped anywhere, the file cut short, a header field set to zero or to its
    largest value, a stretch overwritten with random bytes, or a stretch repeated. Header fields are
    looked for beside the four-letter tags that name chunks, boxes and pages (RIFF, AIFF, MP4/MOV,
    Ogg, ID3 and the MP3 info tag) and at the start of the file, where the other formats keep theirs.
    Half the cases spare the first third of the file, where the headers are, and half the damaged Ogg
    files get their page checksums made right again, so that the damage reaches the codec rather than
    stopping at the demuxer.

    The same file, seed and case index always give the same bytes, so any case can be made again.
*/
class MediaFuzzCases
{
public:
    /** The damaged file of one case. Any thread. */
    static juce::MemoryBlock damage (const juce::MemoryBlock& file, juce::int64 seed, int caseIndex);

private:
    /** Where a header field may sit: beside a tag, or near the start of the file. */
    static size_t pickField (const juce::MemoryBlock& file, juce::Random& random);
};

} // namespace ostrel::test
