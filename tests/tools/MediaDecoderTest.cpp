#include <gtest/gtest.h>

#include "TestSupport.h"
#include "analyse/MediaDecoder.h"
#include "dsp/LoudspeakerLayout.h"
#include "support/MediaFormats.h"

#include <cmath>
#include <functional>
#include <optional>

namespace
{
using ostrel::test::TempFolder;

constexpr double rate = 48000.0;
constexpr int frames = 72000; // 1.5 s
// One step of 24-bit PCM: the lossless formats give back the very samples.
constexpr float pcm24Step = 1.0f / (1 << 23);

/** Everything a file decodes to, and what the decoder said about it. */
struct Decoded
{
    std::string error;
    MediaDecoder::StreamInfo stream;
    std::vector<double> weights; ///< the loudness weights of the decoded layout's loudspeakers
    std::vector<std::vector<float>> channels;
    MediaDecoder::Summary summary;
    int readsAfterTheEnd = 0; // what read() gave after it first returned 0
};

/** Reads a stream to its end in blocks of the given sizes, in turn. */
Decoded decode (const juce::File& file, int audioStream = 0, std::vector<int> blockSizes = { 4096 })
{
    Decoded decoded;
    auto opened = MediaDecoder::open (file.getFullPathName().toStdString(), audioStream);
    decoded.error = opened.error;

    if (opened.decoder == nullptr)
        return decoded;

    auto& decoder = *opened.decoder;
    decoded.stream = decoder.getStream();
    decoded.weights = ostrel::LoudspeakerLayout::fromNames (decoded.stream.channelNames).loudnessWeights();
    decoded.channels.resize ((size_t) decoded.stream.channels);
    const auto largest = *std::max_element (blockSizes.begin(), blockSizes.end());
    juce::AudioBuffer<float> block (decoded.stream.channels, largest);

    for (size_t i = 0;; ++i)
    {
        const auto wanted = blockSizes[i % blockSizes.size()];
        const auto got = decoder.read (block.getArrayOfWritePointers(), wanted);
        EXPECT_LE (got, wanted);

        if (got <= 0)
            break;

        for (size_t c = 0; c < decoded.channels.size(); ++c)
            decoded.channels[c].insert (decoded.channels[c].end(), block.getReadPointer ((int) c), block.getReadPointer ((int) c) + got);
    }

    decoded.readsAfterTheEnd = decoder.read (block.getArrayOfWritePointers(), largest);
    decoded.summary = decoder.getSummary();
    return decoded;
}

std::string errorOf (const juce::File& file, int audioStream = 0)
{
    const auto opened = MediaDecoder::open (file.getFullPathName().toStdString(), audioStream);
    EXPECT_EQ (opened.decoder, nullptr);
    return opened.error;
}

/** The source signal written by our own WAV writer, and the file ffmpeg made of it in a format. */
struct Made
{
    juce::AudioBuffer<float> source;
    juce::File wav, file;
};

std::optional<Made> make (const TempFolder& temp, const ostrel::test::MediaFormat& format, const juce::String& name = "file")
{
    Made made { ostrel::test::sweepSignal (frames, rate), temp.file ("source.wav"), temp.file (name + format.extension) };

    if (! ostrel::test::writeWav24 (made.wav, made.source, rate) || ! ostrel::test::makeMediaFile (format, made.wav, made.file))
        return std::nullopt;

    return made;
}

double correlation (const std::vector<float>& a, const std::vector<float>& b, int lag, size_t from, size_t count)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (auto i = from; i < from + count; ++i)
    {
        const auto j = (std::ptrdiff_t) i + lag;
        const auto y = j >= 0 && j < (std::ptrdiff_t) b.size() ? b[(size_t) j] : 0.0f;
        ab += a[i] * y;
        aa += a[i] * a[i];
        bb += y * y;
    }

    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

double rmsDb (const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto s : samples)
        sum += (double) s * s;

    return 10.0 * std::log10 (sum / (double) samples.size());
}

class EveryFormat : public ::testing::TestWithParam<ostrel::test::MediaFormat>
{
};

// Every format decodes to the samples of the WAV it was made from: the lossless ones exactly, the lossy
// ones with the same length (their encoder delay and padding removed), starting on the same sample and
// at the same level. The blocks asked for vary in size, down to one frame.
TEST_P (EveryFormat, DecodesToTheSamplesOfItsSource)
{
    const auto& format = GetParam();
    const TempFolder temp;
    const auto made = make (temp, format);

    if (! made.has_value())
        GTEST_SKIP() << "ffmpeg cannot make " << format.name << " here";

    const auto source = decode (made->wav);
    const auto decoded = decode (made->file, 0, { 4096, 1, 333, 7000 });
    ASSERT_EQ (decoded.error, "");
    ASSERT_EQ (source.error, "");

    EXPECT_EQ (decoded.stream.sampleRate, (int) rate);
    ASSERT_EQ (decoded.stream.channels, 2);
    EXPECT_EQ (decoded.stream.layout, "stereo");
    EXPECT_EQ (decoded.weights, (std::vector<double> { 1.0, 1.0 }));
    EXPECT_EQ (decoded.readsAfterTheEnd, 0);
    EXPECT_EQ (decoded.summary.skipped, 0);
    EXPECT_EQ (decoded.summary.stoppedEarly, "");
    EXPECT_EQ (decoded.summary.suspectFrames, 0);
    EXPECT_TRUE (decoded.summary.encoderDelayKnown);
    EXPECT_FALSE (decoded.summary.truncated);
    EXPECT_FALSE (decoded.summary.differsFromClaim) << "decoded " << decoded.summary.framesDecoded << ", claimed " << decoded.summary.claimedFrames.value_or (-1);

    // Our WAV holds the signal to the 24-bit step.
    ASSERT_EQ (source.channels[0].size(), (size_t) frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR (source.channels[(size_t) c][(size_t) i], made->source.getSample (c, i), pcm24Step) << "frame " << i;

    // MXF keeps the audio in step with the picture: it pads the last picture's audio with silence.
    constexpr int mxfPictureFrames = 48000 / 25;
    const auto length = (int) decoded.channels[0].size();
    EXPECT_EQ (decoded.summary.framesDecoded, length);

    if (juce::String (format.name) == "mxf")
        EXPECT_TRUE (length >= frames && length <= frames + mxfPictureFrames) << length;
    else
        EXPECT_EQ (length, frames);

    for (int c = 0; c < 2; ++c)
    {
        const auto& got = decoded.channels[(size_t) c];
        const auto& want = source.channels[(size_t) c];

        if (format.lossless)
        {
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ (got[i], i < want.size() ? want[i] : 0.0f) << "channel " << c << ", frame " << i;

            continue;
        }

        EXPECT_GT (correlation (want, got, 0, 0, (size_t) frames), 0.95) << "channel " << c;
        EXPECT_NEAR (rmsDb (got), rmsDb (want), 0.5) << "channel " << c;
    }

    if (! format.lossless)
    {
        // The right channel starts at the sweep's top, where a shift of one sample shows: the audio
        // starts within a sample or two of where the source did.
        constexpr int maxLag = 1200, startStretch = 16384, tolerance = 2;
        auto bestLag = 0;
        auto best = -1.0;

        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            if (const auto r = correlation (source.channels[1], decoded.channels[1], lag, 0, startStretch); r > best)
            {
                best = r;
                bestLag = lag;
            }
        }

        EXPECT_LE (std::abs (bestLag), tolerance);
    }
}

INSTANTIATE_TEST_SUITE_P (MediaDecoder, EveryFormat, ::testing::ValuesIn (ostrel::test::mediaFormats()),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

// A deliverable with a picture and two audio streams (a stereo mix and a mono one in another language)
// lists both; either can be chosen, and a number past them is a clear error.
TEST (MediaDecoder, ListsTheAudioStreamsAndReadsTheOneChosen)
{
    const TempFolder temp;
    const auto stereo = ostrel::test::sweepSignal (frames, rate);
    juce::AudioBuffer<float> mono (1, frames);
    mono.copyFrom (0, 0, stereo, 1, 0, frames);
    const auto file = temp.file ("two.mkv");

    if (! ostrel::test::writeWav24 (temp.file ("stereo.wav"), stereo, rate) || ! ostrel::test::writeWav24 (temp.file ("mono.wav"), mono, rate)
        || ! ostrel::test::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25", "-i", temp.file ("stereo.wav").getFullPathName(),
                                        "-i", temp.file ("mono.wav").getFullPathName(), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-shortest",
                                        "-c:v", "mpeg4", "-c:a", "flac", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=deu",
                                        file.getFullPathName() }))
        GTEST_SKIP() << "ffmpeg cannot make a Matroska file here";

    const auto listing = MediaDecoder::listStreams (file.getFullPathName().toStdString());
    ASSERT_EQ (listing.error, "");
    ASSERT_EQ (listing.streams.size(), 2u);

    for (const auto& [index, channels, layout, language] : { std::tuple (0, 2, "stereo", "eng"), std::tuple (1, 1, "mono", "deu") })
    {
        const auto& info = listing.streams[(size_t) index];
        EXPECT_EQ (info.index, index);
        EXPECT_EQ (info.codec, "flac");
        EXPECT_EQ (info.sampleRate, (int) rate);
        EXPECT_EQ (info.channels, channels);
        EXPECT_EQ (info.layout, layout);
        EXPECT_EQ (info.language, language);

        const auto decoded = decode (file, index);
        ASSERT_EQ (decoded.error, "");
        ASSERT_EQ ((int) decoded.channels.size(), channels);
        ASSERT_EQ (decoded.channels[0].size(), (size_t) frames);

        // The mono stream is the stereo one's right channel.
        const auto* source = stereo.getReadPointer (index == 0 ? 0 : 1);
        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR (decoded.channels[0][(size_t) i], source[i], pcm24Step) << "stream " << index << ", frame " << i;
    }

    EXPECT_NE (errorOf (file, 2).find ("the file has 2 audio streams (0 to 1)"), std::string::npos) << errorOf (file, 2);
    EXPECT_NE (errorOf (file, -1).find ("no audio stream -1"), std::string::npos);
}

/** A byte edit that damages a file in place. */
using Damage = std::function<void (juce::MemoryBlock&)>;

juce::uint64 getBigEndian (const juce::MemoryBlock& bytes, size_t at, int width)
{
    juce::uint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | (juce::uint8) bytes[at + (size_t) i];

    return value;
}

void putBigEndian (juce::MemoryBlock& bytes, size_t at, juce::uint64 value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + (size_t) i] = (char) (value >> (8 * (width - 1 - i)));
}

/** Where the first of the tags is in the file (a failure, and 0, when none is). */
size_t find (const juce::MemoryBlock& bytes, std::initializer_list<const char*> tags)
{
    const std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());

    for (const auto* tag : tags)
        if (const auto at = view.find (tag); at != std::string_view::npos)
            return at;

    ADD_FAILURE() << "no " << *tags.begin() << " in the file";
    return 0;
}

/** Sets the channel mask of a WAVE_FORMAT_EXTENSIBLE file to 0: no layout declared. */
bool clearChannelMask (const juce::File& wav)
{
    constexpr int extensibleTag = 0xfffe, maskOffset = 20;
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    const auto at = find (bytes, { "fmt " });
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    if (juce::ByteOrder::littleEndianShort (data + at + 8) != extensibleTag)
        return false;

    std::fill_n (data + at + 8 + maskOffset, 4, (juce::uint8) 0);
    return wav.replaceWithData (bytes.getData(), bytes.getSize());
}

// Each channel's loudness weight follows the layout: front 1, side and back 1.41, LFE 0. A file that
// declares no layout takes the standard one for its channel count, and says so.
// The layout each file declares (or is assumed from its channel count), and the loudness weights of
// its loudspeakers' positions: 7.1's back pair stands behind its side pair, so only the sides weigh 1.41.
TEST (MediaDecoder, WeighsEachChannelByItsPlaceInTheLayout)
{
    constexpr double s = 1.41;
    struct Case
    {
        const char* layout; // made by ffmpeg's pan filter; empty: our own WAV, its layout cleared
        int channels;
        const char* extension;
        const char* expectedLayout;
        bool declared;
        std::vector<double> weights;
    };

    const std::vector<Case> cases {
        { "", 1, ".wav", "mono", false, { 1 } },
        { "", 2, ".wav", "stereo", false, { 1, 1 } },
        { "stereo", 2, ".flac", "stereo", true, { 1, 1 } },
        { "5.1(side)", 6, ".flac", "5.1(side)", true, { 1, 1, 1, 0, s, s } },
        { "5.1", 6, ".wav", "5.1", true, { 1, 1, 1, 0, s, s } },
        { "7.1", 8, ".wav", "7.1", true, { 1, 1, 1, 0, 1, 1, s, s } },
        { "7.1(wide)", 8, ".wav", "7.1(wide)", true, { 1, 1, 1, 0, s, s, 1, 1 } },
        { "7.1", 8, ".m4a", "7.1", true, { 1, 1, 1, 0, 1, 1, s, s } },
        { "", 3, ".wav", "2.1", false, { 1, 1, 0 } },
        { "", 6, ".wav", "5.1", false, { 1, 1, 1, 0, s, s } },
        { "", 8, ".wav", "7.1", false, { 1, 1, 1, 0, 1, 1, s, s } },
    };

    const TempFolder temp;
    const auto sweep = ostrel::test::sweepSignal (frames, rate);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.layout) + " " + std::to_string (c.channels) + c.extension);
        juce::AudioBuffer<float> audio (c.channels, frames);

        for (int channel = 0; channel < c.channels; ++channel)
            audio.copyFrom (channel, 0, sweep, channel % 2, 0, frames);

        const auto file = temp.file (juce::String (c.channels) + juce::String (c.layout).removeCharacters ("()") + c.extension);
        const auto wav = temp.file ("source.wav");
        ASSERT_TRUE (ostrel::test::writeWav24 (juce::String (c.layout).isEmpty() ? file : wav, audio, rate));

        if (juce::String (c.layout).isEmpty())
        {
            ASSERT_TRUE (c.channels <= 2 || clearChannelMask (file));
        }
        else
        {
            juce::String pan (juce::String ("pan=") + c.layout);
            for (int channel = 0; channel < c.channels; ++channel)
                pan << "|c" << channel << "=c" << channel;

            if (! ostrel::test::runFfmpeg ({ "-i", wav.getFullPathName(), "-af", pan, file.getFullPathName() }))
            {
                ADD_FAILURE() << "ffmpeg could not make the file";
                continue;
            }
        }

        const auto listing = MediaDecoder::listStreams (file.getFullPathName().toStdString());
        ASSERT_EQ (listing.streams.size(), 1u);
        EXPECT_EQ (listing.streams[0].layout, c.expectedLayout);
        EXPECT_EQ (listing.streams[0].layoutDeclared, c.declared);

        const auto decoded = decode (file);
        ASSERT_EQ (decoded.error, "");
        EXPECT_EQ (decoded.stream.channels, c.channels);
        EXPECT_EQ (decoded.stream.layout, c.expectedLayout);
        EXPECT_EQ (decoded.stream.layoutDeclared, c.declared);
        EXPECT_EQ (decoded.weights, c.weights);
    }
}

void cutTo (juce::MemoryBlock& bytes, double fraction)
{
    bytes.setSize ((size_t) ((double) bytes.getSize() * fraction));
}

// Damaged files as they come: headers that claim far more than the file holds, chunks whose sizes lie,
// files cut short. The real audio decodes and nothing more, with the claim beside it; or the file is a
// clear error. Nothing is played as silence to fill a claim.
TEST (MediaDecoder, DecodesTheRealAudioOfDamagedFiles)
{
    constexpr juce::int64 huge = 162LL * 24 * 3600 * 48000 / 1152; // MP3 frames in 162 days
    constexpr juce::int64 claimedByFlac = 127LL * 6 * 48000;       // 12.7 minutes
    constexpr juce::int64 wavBytesPerFrame = 2 * 3;                // stereo, 24-bit
    constexpr juce::int64 mp3Delay = 1105;                         // the encoder's, as its tag declares it

    struct Case
    {
        const char* name;
        const char* format;
        Damage damage;
        std::optional<juce::int64> decodedAtLeast, decodedAtMost, claimed; // decodedAtLeast empty: an error
        bool truncated, differs;
    };

    const auto aiffComment = [] (juce::uint32 size, juce::uint16 count) {
        return [size, count] (juce::MemoryBlock& bytes) {
            // A comment chunk before the sound data: its size, the number of comments, and one comment.
            juce::MemoryOutputStream chunk;
            chunk.write ("COMT", 4);
            chunk.writeIntBigEndian ((int) size);
            chunk.writeShortBigEndian ((short) count);
            chunk.writeIntBigEndian (0);
            chunk.writeShortBigEndian (0);
            chunk.writeShortBigEndian (4);
            chunk.write ("note", 4);
            bytes.insert (chunk.getData(), chunk.getDataSize(), find (bytes, { "SSND" }));
            putBigEndian (bytes, 4, bytes.getSize() - 8, 4);
        };
    };

    const std::vector<Case> cases {
        { "an MP3 whose info tag claims 162 days", "mp3", [&] (juce::MemoryBlock& b) {
             // The frame count follows the tag and its flags.
             putBigEndian (b, find (b, { "Xing", "Info" }) + 8, (juce::uint64) huge, 4); },
          frames, frames + 1152, huge * 1152 - mp3Delay, true, true },
        { "a FLAC whose stream info claims 12.7 minutes", "flac", [&] (juce::MemoryBlock& b) {
             // The total sample count: the low 36 bits of the eight bytes from offset 18.
             constexpr size_t field = 18;
             putBigEndian (b, field, (getBigEndian (b, field, 8) & ~((1ULL << 36) - 1)) | (juce::uint64) claimedByFlac, 8); },
          frames, frames, claimedByFlac, true, true },
        { "an AIFF whose comment chunk claims 65535 comments", "aiff", aiffComment (14, 65535), frames, frames, frames, false, false },
        { "an AIFF whose comment chunk runs past the end", "aiff", aiffComment (0x7ffffff0, 1), std::nullopt, std::nullopt, std::nullopt, false, false },
        { "a WAV cut in half", "wav", [] (juce::MemoryBlock& b) { cutTo (b, 0.5); }, frames / 2 - 100, frames / 2, frames, true, true },
        { "a WAV whose data size was never filled in", "wav", [] (juce::MemoryBlock& b) { putBigEndian (b, find (b, { "data" }) + 4, 0xffffffff, 4); }, frames, frames, 0xffffffffLL / wavBytesPerFrame, true, true },
        { "a FLAC cut in half", "flac", [] (juce::MemoryBlock& b) { cutTo (b, 0.5); }, frames / 4, frames * 3 / 4, frames, true, true },
        { "an MP3 cut in half", "mp3", [] (juce::MemoryBlock& b) { cutTo (b, 0.5); }, frames * 2 / 5, frames * 3 / 5, 64 * 1152 - mp3Delay, true, true },
        { "an M4A cut in half, its index at the start", "aac", [] (juce::MemoryBlock& b) { cutTo (b, 0.5); }, frames * 2 / 5, frames * 3 / 5, frames, true, true },
        { "an M4A cut in half, its index at the end", "alac", [] (juce::MemoryBlock& b) { cutTo (b, 0.5); }, std::nullopt, std::nullopt, std::nullopt, false, false },
        // Its edit list still ends the audio where the source did, but the media header's length is
        // halved: all the audio decodes, the encoder's padding with it, against the wrong claim.
        { "an M4A whose media header claims half its length", "aac", [] (juce::MemoryBlock& b) {
             // Version 0: flags, two dates and the time scale come first.
             const auto duration = find (b, { "mdhd" }) + 20;
             putBigEndian (b, duration, getBigEndian (b, duration, 4) / 2, 4); },
          frames, frames + 1024, (frames + 1024) / 2, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TempFolder temp;
        const auto made = make (temp, ostrel::test::mediaFormat (c.format));
        ASSERT_TRUE (made.has_value());

        juce::MemoryBlock bytes;
        made->file.loadFileAsData (bytes);
        c.damage (bytes);
        ASSERT_TRUE (made->file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto decoded = decode (made->file);

        if (! c.decodedAtLeast.has_value())
        {
            EXPECT_NE (decoded.error, "");
            continue;
        }

        ASSERT_EQ (decoded.error, "");
        const auto length = (juce::int64) decoded.channels[0].size();
        EXPECT_GE (length, *c.decodedAtLeast);
        EXPECT_LE (length, *c.decodedAtMost);
        EXPECT_EQ (decoded.summary.framesDecoded, length);
        EXPECT_EQ (decoded.summary.claimedFrames, c.claimed);
        EXPECT_EQ (decoded.summary.truncated, c.truncated);
        EXPECT_EQ (decoded.summary.differsFromClaim, c.differs);
        EXPECT_EQ (decoded.summary.stoppedEarly, "");
    }
}

// Damage in the middle of a file is skipped and located; the audio on either side decodes.
TEST (MediaDecoder, SkipsAndLocatesDamageInTheMiddle)
{
    const TempFolder temp;
    const auto made = make (temp, ostrel::test::mediaFormat ("flac"));
    ASSERT_TRUE (made.has_value());

    constexpr size_t damagedBytes = 300;
    juce::MemoryBlock bytes;
    made->file.loadFileAsData (bytes);
    std::fill_n (static_cast<char*> (bytes.getData()) + bytes.getSize() / 2, damagedBytes, 0);
    ASSERT_TRUE (made->file.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto decoded = decode (made->file);
    ASSERT_EQ (decoded.error, "");
    EXPECT_GE (decoded.summary.skipped, 1);
    ASSERT_FALSE (decoded.summary.skippedAtSeconds.empty());
    EXPECT_GT (decoded.summary.skippedAtSeconds[0], 0.4);
    EXPECT_LT (decoded.summary.skippedAtSeconds[0], 1.1);

    // One FLAC frame (4608 frames) is lost; the rest is whole.
    const auto length = (int) decoded.channels[0].size();
    EXPECT_GE (length, frames - 2 * 4608);
    EXPECT_LT (length, frames);
    EXPECT_TRUE (decoded.summary.truncated);

    for (int i = 0; i < frames / 4; ++i)
        ASSERT_NEAR (decoded.channels[0][(size_t) i], made->source.getSample (0, i), pcm24Step);
}

/** A WAV file of 16-bit mono whose format tag names no codec. */
juce::MemoryBlock unknownCodecWav()
{
    constexpr int tag = 0x1234, channels = 1, sampleRate = 48000, bytesPerFrame = 2, dataBytes = 4800;
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt (4 + 8 + 16 + 8 + dataBytes);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort ((short) tag);
    wav.writeShort ((short) channels);
    wav.writeInt (sampleRate);
    wav.writeInt (sampleRate * bytesPerFrame);
    wav.writeShort ((short) bytesPerFrame);
    wav.writeShort ((short) 16);
    wav.write ("data", 4);
    wav.writeInt (dataBytes);
    wav.writeRepeatedByte (0, (size_t) dataBytes);
    return wav.getMemoryBlock();
}

// What is not a media file read here, or not audio, is an error that says why, never audio.
TEST (MediaDecoder, RefusesWhatIsNotAudioItReads)
{
    const TempFolder temp;
    const auto picture = temp.file ("picture.png");
    ASSERT_TRUE (ostrel::test::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", picture.getFullPathName() }));

    juce::MemoryBlock pictureBytes;
    picture.loadFileAsData (pictureBytes);
    juce::Random random (1770);
    juce::MemoryBlock noise (100000);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    const juce::String text ("Track list\n1. Opening 3:12\n2. Closing 4:01\n");

    // A probe takes any gzip stream this long for a game-music archive, a loose guess never passed on.
    juce::MemoryOutputStream gzipped;
    juce::GZIPCompressorOutputStream (gzipped, 9, juce::GZIPCompressorOutputStream::windowBitsGZIP).write (noise.getData(), noise.getSize());

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> write;
        const char* error;
    };

    const auto bytesOf = [] (const juce::MemoryBlock& block) { return [block] (const juce::File& f) { return f.replaceWithData (block.getData(), block.getSize()); }; };
    const auto wavWith = [] (int sampleRate, int channels) {
        return [sampleRate, channels] (const juce::File& f) {
            juce::AudioBuffer<float> silence (channels, frames);
            silence.clear();
            return ostrel::test::writeWav24 (f, silence, sampleRate);
        };
    };

    const std::vector<Case> cases {
        { "picture.png", bytesOf (pictureBytes), "not an audio or video file read here" },
        { "picture.mp3", bytesOf (pictureBytes), "not an audio or video file read here" },
        { "notes.mp3", [&] (const juce::File& f) { return f.replaceWithText (text); }, "not an audio or video file: " },
        { "notes.wav", [&] (const juce::File& f) { return f.replaceWithText (text); }, "not an audio or video file: " },
        { "noise.mp3", bytesOf (noise), "not an audio or video file: " },
        { "noise.wav", bytesOf (noise), "not an audio or video file: " },
        { "noise.gz", bytesOf (gzipped.getMemoryBlock()), "not an audio or video file read here: " },
        { "empty.wav", [] (const juce::File& f) { return f.create().wasOk(); }, "not an audio or video file: " },
        { "unknown.wav", bytesOf (unknownCodecWav()), "cannot decode this audio: its codec is unknown: " },
        { "missing.wav", [] (const juce::File&) { return true; }, "file not found" },
        { "folder.wav", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "not a file" },
        { "slow.wav", wavWith (500, 1), "unsupported audio (500 Hz" },
        { "fast.wav", wavWith (800000, 1), "unsupported audio (800000 Hz" },
        { "many.wav", wavWith (48000, 65), "65 channels" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (c.name);
        ASSERT_TRUE (c.write (file));
        const auto error = errorOf (file);
        EXPECT_NE (error.find (c.error), std::string::npos) << error;
        EXPECT_NE (error.find (file.getFullPathName().toStdString()), std::string::npos) << error;
    }

    // A codec it does not decode, in a container it reads.
    const auto ac3 = temp.file ("ac3.mkv");
    if (ostrel::test::runFfmpeg ({ "-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "ac3", ac3.getFullPathName() }))
    {
        EXPECT_NE (errorOf (ac3).find ("cannot decode ac3 audio"), std::string::npos) << errorOf (ac3);
    }
}
/** Runs ffmpeg on the WAV into the file with these encoding options, bit-exact; false when it cannot. */
bool encode (const juce::File& wav, const juce::File& file, const juce::String& encoding)
{
    juce::StringArray arguments { "-i", wav.getFullPathName() };
    arguments.addTokens (encoding, " ", {});
    arguments.addArray ({ "-fflags", "+bitexact", "-flags", "+bitexact", file.getFullPathName() });
    return ostrel::test::runFfmpeg (arguments);
}

// An MP3 at the MPEG-2 and 2.5 rates (frames of 576 samples) and an MP3 of a few frames decode to their
// source's length, which their info tag claims; the shortest are read although the library's probe
// cannot tell them from chance.
TEST (MediaDecoder, ReadsLowRateAndShortMp3sWhole)
{
    const struct
    {
        int sampleRate, milliseconds;
    } cases[] { { 8000, 1500 }, { 11025, 1500 }, { 16000, 1500 }, { 22050, 1500 }, { 24000, 1500 }, { 48000, 5 }, { 48000, 10 }, { 48000, 40 }, { 48000, 80 }, { 44100, 80 } };

    const TempFolder temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.milliseconds) + " ms");
        const auto length = c.sampleRate * c.milliseconds / 1000;
        const auto wav = temp.file ("source.wav"), file = temp.file ("file.mp3");
        ASSERT_TRUE (ostrel::test::writeWav24 (wav, ostrel::test::sweepSignal (length, c.sampleRate), c.sampleRate));
        ASSERT_TRUE (encode (wav, file, "-c:a libmp3lame -b:a 64k"));

        const auto decoded = decode (file);
        ASSERT_EQ (decoded.error, "");
        EXPECT_EQ (decoded.stream.sampleRate, c.sampleRate);
        EXPECT_EQ (decoded.channels[0].size(), (size_t) length);
        EXPECT_TRUE (decoded.summary.claimedFrames.has_value());
        EXPECT_FALSE (decoded.summary.truncated);
        EXPECT_FALSE (decoded.summary.differsFromClaim) << "claimed " << decoded.summary.claimedFrames.value_or (-1);
    }
}

float peakOf (const Decoded& decoded)
{
    float peak = 0.0f;
    for (const auto& channel : decoded.channels)
        for (const auto s : channel)
            peak = std::max (peak, std::abs (s));

    return peak;
}

// Damage in a lossy frame: what the decoder flags is left out and counted; a frame far above full
// scale that no check caught is counted as suspect, where it is, and kept. No level goes unreported.
TEST (MediaDecoder, ReportsDamagedFramesAndKeepsWhatTheDecoderFlagsOut)
{
    constexpr float suspectLevel = 4.0f; // +12 dBFS
    constexpr double seconds = (double) frames / rate;
    constexpr int seeds = 12, bytesChanged = 8, stretchBytes = 2000;
    constexpr double slack = 0.3; // s, the damaged bytes' place in time is estimated from their place in the file

    for (const auto* name : { "mp3", "aac", "mp4" })
    {
        const TempFolder temp;
        const auto made = make (temp, ostrel::test::mediaFormat (name));
        ASSERT_TRUE (made.has_value());
        juce::MemoryBlock original;
        made->file.loadFileAsData (original);
        auto flagged = 0;

        for (int seed = 1; seed <= seeds; ++seed)
        {
            SCOPED_TRACE (std::string (name) + ", seed " + std::to_string (seed));
            juce::Random random (seed);
            auto bytes = original;
            const auto start = bytes.getSize() / 5 + (size_t) random.nextInt ((int) bytes.getSize() * 3 / 5);

            for (int i = 0; i < bytesChanged; ++i)
                bytes[start + (size_t) random.nextInt (stretchBytes)] = (char) random.nextInt (256);

            const auto file = temp.file (juce::String ("damaged") + ostrel::test::mediaFormat (name).extension);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            const auto decoded = decode (file);
            ASSERT_EQ (decoded.error, "");
            const auto& summary = decoded.summary;
            const auto at = seconds * (double) start / (double) bytes.getSize();

            if (summary.suspectFrames == 0)
            {
                EXPECT_LE (peakOf (decoded), suspectLevel);
            }

            for (const auto& times : { summary.skippedAtSeconds, summary.suspectAtSeconds })
                for (const auto t : times)
                    EXPECT_NEAR (t, at, slack);

            // A frame left out shortens the audio by its length; a suspect one stays.
            EXPECT_EQ (summary.skipped > 0, (int) decoded.channels[0].size() < frames);
            flagged += summary.skipped > 0 ? 1 : 0;
        }

        // An MP3 frame has no checksum; an AAC frame in damage of this size rarely parses.
        if (juce::String (name) != "mp3")
        {
            EXPECT_GE (flagged, seeds / 2);
        }
    }

    // Damage no check can see: an MP3 frame's global gain at its top, 2^11 times its own level.
    const TempFolder temp;
    const auto made = make (temp, ostrel::test::mediaFormat ("mp3"));
    ASSERT_TRUE (made.has_value());
    juce::MemoryBlock bytes;
    made->file.loadFileAsData (bytes);

    // At 192 kb/s and 48 kHz every frame is 576 bytes, the first the encoder's info frame. In the side
    // information after a frame's 4-byte header, stereo, the first global gain starts at bit 41.
    constexpr size_t frameBytes = 576, frameIndex = 40, gainBit = 41;
    const auto frameStart = find (bytes, { "\xff\xfb" }) + frameIndex * frameBytes;
    ASSERT_EQ (getBigEndian (bytes, frameStart, 2), 0xfffbu);

    for (auto bit = gainBit; bit < gainBit + 8; ++bit)
        bytes[frameStart + 4 + bit / 8] = (char) (bytes[frameStart + 4 + bit / 8] | (0x80 >> (bit % 8)));

    ASSERT_TRUE (made->file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto decoded = decode (made->file);
    ASSERT_EQ (decoded.error, "");
    EXPECT_EQ (decoded.summary.skipped, 0);
    EXPECT_GE (decoded.summary.suspectFrames, 1);
    EXPECT_GT (peakOf (decoded), suspectLevel);
    EXPECT_EQ (decoded.channels[0].size(), (size_t) frames);

    // The audio frame before it is the 39th: its samples start 39 * 1152 less the encoder delay in.
    ASSERT_FALSE (decoded.summary.suspectAtSeconds.empty());
    EXPECT_NEAR (decoded.summary.suspectAtSeconds[0], (39.0 * 1152 - 1105) / rate, 0.001);
}

// A flipped byte in an Ogg page fails its checksum and the library drops the page, a second of audio,
// and says so only in its log: the loss is counted, also in the last page, whose end the length
// claimed cannot show.
TEST (MediaDecoder, NotesAnOggPageLostNearTheEnd)
{
    const TempFolder temp;
    constexpr int length = 250000; // 5.2 s, in pages of about a second
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (ostrel::test::writeWav24 (wav, ostrel::test::sweepSignal (length, rate), rate));

    for (const auto* encoding : { "-c:a libvorbis", "-c:a libopus" })
    {
        const auto file = temp.file ("file.ogg");
        ASSERT_TRUE (encode (wav, file, encoding));
        juce::MemoryBlock original;
        file.loadFileAsData (original);
        const std::string_view view (static_cast<const char*> (original.getData()), original.getSize());
        const auto lastPage = view.rfind ("OggS"), pageBefore = view.rfind ("OggS", lastPage - 1);

        for (const auto page : { pageBefore, lastPage })
        {
            SCOPED_TRACE (std::string (encoding) + (page == lastPage ? ", the last page" : ", the page before it"));
            const auto next = view.find ("OggS", page + 1);
            const auto at = (page + (next == std::string_view::npos ? view.size() : next)) / 2;
            auto bytes = original;
            bytes[at] = (char) (bytes[at] ^ 0x10);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            const auto decoded = decode (file);
            ASSERT_EQ (decoded.error, "");
            EXPECT_LT ((int) decoded.channels[0].size(), length);
            EXPECT_GE (decoded.summary.skipped, 1);
            ASSERT_FALSE (decoded.summary.skippedAtSeconds.empty());
            EXPECT_GT (decoded.summary.skippedAtSeconds[0], 3.5);
        }
    }
}

// Raw ADTS AAC, and AAC in Matroska as the library writes it, declare no encoder delay: the delay stays
// in the audio, and the summary says it is not known. AAC in MP4 and an MP3 with its tag declare it.
TEST (MediaDecoder, SaysWhenAnEncoderDelayIsNotKnown)
{
    constexpr int aacFrame = 1024;
    const struct
    {
        const char* name;
        const char* encoding;
        bool known;
    } cases[] { { "raw.aac", "-c:a aac", false }, { "aac.mkv", "-c:a aac", false }, { "aac.m4a", "-c:a aac", true }, { "tagged.mp3", "-c:a libmp3lame", true }, { "untagged.mp3", "-c:a libmp3lame -write_xing 0", false } };

    const TempFolder temp;
    const auto wav = temp.file ("source.wav");
    ASSERT_TRUE (ostrel::test::writeWav24 (wav, ostrel::test::sweepSignal (frames, rate), rate));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (c.name);
        ASSERT_TRUE (encode (wav, file, c.encoding));
        const auto decoded = decode (file);
        ASSERT_EQ (decoded.error, "");
        EXPECT_EQ (decoded.summary.encoderDelayKnown, c.known);

        if (c.known)
        {
            EXPECT_EQ (decoded.channels[0].size(), (size_t) frames);
        }
        else
        {
            EXPECT_GE (decoded.channels[0].size(), (size_t) (frames + aacFrame));
        }
    }
}
} // namespace
