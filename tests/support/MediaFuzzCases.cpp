#include "MediaFuzzCases.h"

#include <array>
#include <vector>

namespace ostrel::test
{

namespace
{
constexpr int maxEdits = 4;
constexpr int maxFlippedBits = 16;
constexpr int maxStretchBytes = 256;
// Formats without tags (FLAC, Matroska, raw MP3 and WavPack frames) keep their headers here.
constexpr size_t headerBytes = 4096;
// Tags are searched for where headers live: the start and, for files whose index comes last, the end.
constexpr size_t tagSearchBytes = 1 << 16;

enum Edit
{
    flipBits,
    cut,
    fieldToZero,
    fieldToMax,
    overwrite,
    repeat,
    numEdits
};

bool isTagByte (juce::uint8 b)
{
    return juce::CharacterFunctions::isLetterOrDigit ((char) b) || b == ' ';
}

std::vector<size_t> tagPositions (const juce::MemoryBlock& file)
{
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();
    std::vector<size_t> tags;

    const auto search = [&] (size_t from, size_t to) {
        for (auto i = from; i + 4 <= to; ++i)
            if (juce::CharacterFunctions::isLetter ((char) bytes[i]) && isTagByte (bytes[i + 1]) && isTagByte (bytes[i + 2]) && isTagByte (bytes[i + 3]))
                tags.push_back (i);
    };

    search (0, std::min (size, tagSearchBytes));

    if (size > tagSearchBytes)
        search (std::max (tagSearchBytes, size - tagSearchBytes), size);

    return tags;
}
} // namespace

size_t MediaFuzzCases::pickField (const juce::MemoryBlock& file, juce::Random& random)
{
    const auto size = (int) file.getSize();

    if (random.nextBool())
    {
        // Sizes follow a tag in RIFF and AIFF and precede it in MP4; counts and lengths come a little later.
        constexpr std::array<int, 6> offsets { -4, 4, 8, 12, 16, 20 };

        if (const auto tags = tagPositions (file); ! tags.empty())
            return (size_t) juce::jlimit (0, size - 1, (int) tags[(size_t) random.nextInt ((int) tags.size())] + offsets[(size_t) random.nextInt ((int) offsets.size())]);
    }

    return (size_t) random.nextInt (std::min (size, (int) headerBytes));
}

juce::MemoryBlock MediaFuzzCases::damage (const juce::MemoryBlock& file, juce::int64 seed, int caseIndex)
{
    // One generator per case, from the seed and the case alone.
    juce::Random random (seed * 1000003 + caseIndex);
    auto damaged = file;
    const auto edits = 1 + random.nextInt (maxEdits);

    for (int e = 0; e < edits && damaged.getSize() > 0; ++e)
    {
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());
        const auto size = (int) damaged.getSize();

        const auto edit = random.nextInt (numEdits);

        switch (edit)
        {
            case flipBits:
                for (int i = 1 + random.nextInt (maxFlippedBits); --i >= 0;)
                    bytes[random.nextInt (size)] ^= (juce::uint8) (1 << random.nextInt (8));
                break;

            case cut:
                damaged.setSize ((size_t) random.nextInt (size));
                break;

            case fieldToZero:
            case fieldToMax:
            {
                // 1, 2, 4 or 8 bytes; the largest value either as all ones, or as a signed maximum in either byte order.
                const auto at = pickField (damaged, random);
                const auto width = std::min ((size_t) (1 << random.nextInt (4)), (size_t) size - at);
                const auto style = random.nextInt (3);

                for (size_t i = 0; i < width; ++i)
                {
                    const auto isSignByte = (style == 1 && i == 0) || (style == 2 && i == width - 1);
                    bytes[at + i] = edit == fieldToZero ? 0 : (isSignByte ? 0x7f : 0xff);
                }
                break;
            }

            case overwrite:
            {
                const auto at = random.nextInt (size);
                for (int i = at, end = std::min (size, at + 1 + random.nextInt (maxStretchBytes)); i < end; ++i)
                    bytes[i] = (juce::uint8) random.nextInt (256);
                break;
            }

            default:
            {
                const auto at = (size_t) random.nextInt (size);
                const auto length = std::min ((size_t) (1 + random.nextInt (maxStretchBytes)), (size_t) size - at);
                const juce::MemoryBlock stretch (bytes + at, length);
                damaged.insert (stretch.getData(), length, at);
                break;
            }
        }
    }

    return damaged;
}

} // namespace ostrel::test
