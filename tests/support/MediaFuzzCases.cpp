#include "MediaFuzzCases.h"

#include <array>
#include <cstring>
#include <string_view>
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

/** Ogg's page checksum: CRC-32 with the polynomial 0x04c11db7, taken most significant bit first, from 0. */
juce::uint32 oggChecksum (const juce::uint8* bytes, size_t size)
{
    juce::uint32 crc = 0;

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) bytes[i] << 24;

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }

    return crc;
}

/** Gives every whole Ogg page its right checksum again, so that its damaged packets reach the codec
    instead of being dropped by the demuxer. */
void fixOggChecksums (juce::MemoryBlock& file)
{
    constexpr size_t pageHeaderBytes = 27, checksumAt = 22, segmentCountAt = 26;
    auto* bytes = static_cast<juce::uint8*> (file.getData());
    const std::string_view view (static_cast<const char*> (file.getData()), file.getSize());

    for (auto page = view.find ("OggS"); page != std::string_view::npos; page = view.find ("OggS", page + 1))
    {
        const auto segments = page + pageHeaderBytes;

        if (segments > file.getSize() || segments + bytes[page + segmentCountAt] > file.getSize())
            break;

        auto end = segments + bytes[page + segmentCountAt];
        for (auto s = segments; s < segments + bytes[page + segmentCountAt]; ++s)
            end += bytes[s];

        if (end > file.getSize())
            break;

        std::fill_n (bytes + page + checksumAt, 4, (juce::uint8) 0);
        const auto crc = oggChecksum (bytes + page, end - page);

        for (int i = 0; i < 4; ++i)
            bytes[page + checksumAt + (size_t) i] = (juce::uint8) (crc >> (8 * i));
    }
}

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

    // Half the cases leave the first third alone, where the headers are, for the damage to reach the codec.
    const auto spareHeaders = random.nextBool();

    for (int e = 0; e < edits && damaged.getSize() > 0; ++e)
    {
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());
        const auto size = (int) damaged.getSize();
        const auto spared = spareHeaders ? size / 3 : 0;
        const auto anywhere = [&] { return spared + random.nextInt (size - spared); };
        const auto edit = random.nextInt (numEdits);

        switch (edit)
        {
            case flipBits:
                for (int i = 1 + random.nextInt (maxFlippedBits); --i >= 0;)
                    bytes[anywhere()] ^= (juce::uint8) (1 << random.nextInt (8));
                break;

            case cut:
                damaged.setSize ((size_t) anywhere());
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
                const auto at = anywhere();
                for (int i = at, end = std::min (size, at + 1 + random.nextInt (maxStretchBytes)); i < end; ++i)
                    bytes[i] = (juce::uint8) random.nextInt (256);
                break;
            }

            default:
            {
                const auto at = (size_t) anywhere();
                const auto length = std::min ((size_t) (1 + random.nextInt (maxStretchBytes)), (size_t) size - at);
                const juce::MemoryBlock stretch (bytes + at, length);
                damaged.insert (stretch.getData(), length, at);
                break;
            }
        }
    }

    // Half the damaged Ogg files pass the demuxer's checksums, for the codec to see the damage.
    if (random.nextBool() && damaged.getSize() >= 4 && std::memcmp (damaged.getData(), "OggS", 4) == 0)
        fixOggChecksums (damaged);

    return damaged;
}

} // namespace ostrel::test
