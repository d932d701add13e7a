#include "BextStamper.h"

#include "FileReplacement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace
{
// The chunk's layout: its fixed part ends where the coding history begins.
constexpr size_t versionOffset = 346;
constexpr size_t loudnessOffset = 412;
constexpr size_t fixedSize = 602;
constexpr std::uint16_t loudnessVersion = 2;

// A coding history is a few lines of text; a chunk far beyond that is not one to rewrite in memory.
constexpr std::uint64_t largestChunkRead = 1 << 24;

constexpr std::uint32_t sizeInDs64 = 0xffffffff;

struct Chunk
{
    juce::String id;
    std::int64_t offset;   ///< of its header
    std::uint64_t size;    ///< of its contents
    std::int64_t storedTo; ///< the end of what the file holds of it, pad byte included
};

std::uint32_t le32 (const juce::uint8* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

std::uint64_t le64 (const juce::uint8* p)
{
    return le32 (p) | ((std::uint64_t) le32 (p + 4) << 32);
}

void putLe (juce::uint8* p, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = (juce::uint8) (value >> (8 * i));
}

bool readAt (juce::FileInputStream& in, std::int64_t offset, void* into, size_t bytes)
{
    return in.setPosition (offset) && in.read (into, (int) bytes) == (int) bytes;
}

/** The file's chunks, or an error. */
struct Layout
{
    bool rf64 = false;
    std::int64_t riffEnd = 0;
    std::vector<Chunk> chunks;
    juce::String error;
};

Layout failedLayout (const juce::String& why)
{
    Layout layout;
    layout.error = why;
    return layout;
}

Layout readLayout (juce::FileInputStream& in)
{
    Layout layout;
    const auto length = in.getTotalLength();
    juce::uint8 header[12];

    if (! readAt (in, 0, header, sizeof (header)) || std::memcmp (header + 8, "WAVE", 4) != 0)
        return failedLayout ("not a WAV, BWF or RF64 file");

    const auto form = juce::String::fromUTF8 ((const char*) header, 4);
    layout.rf64 = form == "RF64" || form == "BW64";

    if (form != "RIFF" && ! layout.rf64)
        return failedLayout ("not a WAV, BWF or RF64 file");

    // An RF64 file keeps its large sizes in the "ds64" chunk that comes first.
    std::optional<std::uint64_t> dataSize;
    std::vector<std::pair<juce::String, std::uint64_t>> table;

    if (layout.rf64)
    {
        juce::uint8 ds64[8 + 28];

        if (! readAt (in, 12, ds64, sizeof (ds64)) || std::memcmp (ds64, "ds64", 4) != 0 || le32 (ds64 + 4) < 28)
            return failedLayout ("damaged: an RF64 file without its ds64 chunk");

        layout.riffEnd = (std::int64_t) juce::jmin<std::uint64_t> (le64 (ds64 + 8) + 8, (std::uint64_t) length + 1);
        dataSize = le64 (ds64 + 16);

        for (std::uint32_t i = 0, entries = le32 (ds64 + 32); i < entries && 28 + 12 * (i + 1) <= le32 (ds64 + 4); ++i)
        {
            juce::uint8 entry[12];

            if (! readAt (in, 12 + 8 + 28 + 12 * i, entry, sizeof (entry)))
                return failedLayout ("damaged: its ds64 chunk is cut short");

            table.emplace_back (juce::String::fromUTF8 ((const char*) entry, 4), le64 (entry + 4));
        }
    }
    else
    {
        layout.riffEnd = (std::int64_t) le32 (header + 4) + 8;
    }

    if (layout.riffEnd > length)
        return failedLayout ("damaged: its header claims more than the file holds");

    for (std::int64_t offset = 12; offset < layout.riffEnd;)
    {
        juce::uint8 chunkHeader[8];

        if (offset + 8 > layout.riffEnd || ! readAt (in, offset, chunkHeader, sizeof (chunkHeader)))
            return failedLayout ("damaged: a chunk header is cut short");

        Chunk chunk { juce::String::fromUTF8 ((const char*) chunkHeader, 4), offset, le32 (chunkHeader + 4), 0 };

        if (layout.rf64 && chunk.size == sizeInDs64)
        {
            if (chunk.id == "data" && dataSize.has_value())
                chunk.size = *dataSize;
            else if (const auto found = std::find_if (table.begin(), table.end(), [&] (const auto& e) { return e.first == chunk.id; }); found != table.end())
                chunk.size = found->second;
        }

        const auto contentEnd = offset + 8 + (std::int64_t) chunk.size;

        if (chunk.size > (std::uint64_t) length || contentEnd > layout.riffEnd)
            return failedLayout ("damaged: the chunk \"" + chunk.id + "\" runs past the end of the file");

        // A pad byte follows a chunk of odd size; a writer that left out the last one is forgiven.
        chunk.storedTo = juce::jmin (contentEnd + (std::int64_t) (chunk.size & 1), layout.riffEnd);
        layout.chunks.push_back (chunk);
        offset = chunk.storedTo;
    }

    if (std::none_of (layout.chunks.begin(), layout.chunks.end(), [] (const Chunk& c) { return c.id == "data"; }))
        return failedLayout ("damaged: no audio (data) chunk");

    return layout;
}

/** The contents of the chunk to write: the file's own with the loudness set, or a new one. */
juce::String makeBext (juce::FileInputStream& in, const Chunk* existing, const BextStamper::Loudness& loudness, juce::MemoryBlock& contents, bool& changed)
{
    if (existing != nullptr)
    {
        if (existing->size < fixedSize || existing->size > largestChunkRead)
            return "damaged: its bext chunk holds " + juce::String (existing->size) + " bytes";

        contents.setSize ((size_t) existing->size);

        if (! readAt (in, existing->offset + 8, contents.getData(), contents.getSize()))
            return "cannot read its bext chunk";
    }
    else
    {
        contents.setSize (fixedSize, true);
    }

    const auto before = contents;
    auto* bytes = static_cast<juce::uint8*> (contents.getData());
    const auto version = (std::uint16_t) (bytes[versionOffset] | (bytes[versionOffset + 1] << 8));
    putLe (bytes + versionOffset, juce::jmax (version, loudnessVersion), 2);

    const auto fields = BextStamper::fieldsFor (loudness);
    for (size_t i = 0; i < fields.size(); ++i)
        putLe (bytes + loudnessOffset + 2 * i, (std::uint16_t) fields[i], 2);

    changed = existing == nullptr || contents != before;
    return {};
}

bool writeChunkHeader (juce::OutputStream& out, const char* id, std::uint32_t size)
{
    juce::uint8 header[8];
    std::memcpy (header, id, 4);
    putLe (header + 4, size, 4);
    return out.write (header, sizeof (header));
}

juce::String writeStamped (juce::FileInputStream& in, const Layout& layout, const juce::MemoryBlock& bext, bool bextIsNew, const juce::File& target)
{
    const auto length = in.getTotalLength();
    const auto bextStored = (std::int64_t) (8 + bext.getSize() + (bext.getSize() & 1));
    std::int64_t riffLength = 12 + (bextIsNew ? bextStored : 0);

    for (const auto& chunk : layout.chunks)
        riffLength += chunk.id == "bext" && ! bextIsNew ? bextStored : chunk.storedTo - chunk.offset;

    if (! layout.rf64 && riffLength - 8 > (std::int64_t) 0xffffffff)
        return "it would grow past the 4 GiB a WAV file can hold";

    juce::FileOutputStream out (target, 1 << 20);

    if (! out.openedOk())
        return "cannot write beside it";

    juce::uint8 header[12];
    readAt (in, 0, header, sizeof (header));

    if (! layout.rf64)
        putLe (header + 4, (std::uint64_t) (riffLength - 8), 4);

    bool ok = out.write (header, sizeof (header));
    bool bextWritten = false;

    const auto writeBext = [&] {
        ok = ok && writeChunkHeader (out, "bext", (std::uint32_t) bext.getSize()) && out.write (bext.getData(), bext.getSize())
             && ((bext.getSize() & 1) == 0 || out.writeByte (0));
        bextWritten = true;
    };

    for (const auto& chunk : layout.chunks)
    {
        if (chunk.id == "bext" && ! bextWritten)
        {
            writeBext();
            continue;
        }

        if (chunk.id == "data" && bextIsNew && ! bextWritten)
            writeBext();

        if (chunk.id == "ds64")
        {
            // Its first field is the size of the whole RIFF.
            juce::MemoryBlock ds64 ((size_t) (chunk.storedTo - chunk.offset));
            ok = ok && readAt (in, chunk.offset, ds64.getData(), ds64.getSize());
            putLe (static_cast<juce::uint8*> (ds64.getData()) + 8, (std::uint64_t) (riffLength - 8), 8);
            ok = ok && out.write (ds64.getData(), ds64.getSize());
            continue;
        }

        const auto bytes = chunk.storedTo - chunk.offset;
        ok = ok && in.setPosition (chunk.offset) && out.writeFromInputStream (in, bytes) == bytes;
    }

    // Whatever follows the RIFF (some writers append tags) stays after it.
    ok = ok && in.setPosition (layout.riffEnd) && out.writeFromInputStream (in, length - layout.riffEnd) == length - layout.riffEnd;
    out.flush();

    return ok && out.getStatus().wasOk() ? juce::String() : "cannot write beside it";
}
} // namespace

std::array<std::int16_t, 5> BextStamper::fieldsFor (const Loudness& loudness)
{
    const auto field = [] (double value) {
        const auto hundredths = std::round (value * 100.0);
        return std::isfinite (hundredths) ? (std::int16_t) juce::jlimit (-32768.0, 32766.0, hundredths) : notMeasured;
    };

    return { field (loudness.integrated), field (loudness.range), field (loudness.maxTruePeak), field (loudness.maxMomentary), field (loudness.maxShortTerm) };
}

juce::String BextStamper::stamp (const juce::File& file, const Loudness& loudness, bool& changed)
{
    changed = false;
    const auto path = file.getFullPathName();
    const auto failed = [&path] (const juce::String& why) { return "cannot stamp " + path + ": " + why; };

    if (const auto error = FileReplacement::checkWritable (file); error.isNotEmpty())
        return failed (error);

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return failed ("it cannot be read");

    const auto layout = readLayout (in);

    if (layout.error.isNotEmpty())
        return failed (layout.error);

    const auto existing = std::find_if (layout.chunks.begin(), layout.chunks.end(), [] (const Chunk& c) { return c.id == "bext"; });
    const auto* bextChunk = existing != layout.chunks.end() ? &*existing : nullptr;
    juce::MemoryBlock bext;
    bool differs = false;

    if (const auto error = makeBext (in, bextChunk, loudness, bext, differs); error.isNotEmpty())
        return failed (error);

    // A file that already carries these figures is left alone, its modification time with it.
    if (! differs)
        return {};

    FileReplacement replacement (file);

    if (const auto error = writeStamped (in, layout, bext, bextChunk == nullptr, replacement.getFile()); error.isNotEmpty())
        return failed (error);

    if (const auto error = replacement.commit(); error.isNotEmpty())
        return failed (error);

    changed = true;
    return {};
}
