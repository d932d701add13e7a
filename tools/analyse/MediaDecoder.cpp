#include "MediaDecoder.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace
{
// Only these demuxers open a file: the containers read here, and none that could reach other files,
// devices or the network (playlists, concatenation scripts, image sequences).
constexpr auto allowedContainers = "wav,aiff,flac,mp3,ogg,mov,matroska,mxf,wv,aac";

// Only these decoders run, in the probing of a file too: the audio codecs read here.
constexpr auto allowedDecoders = "pcm_s16le,pcm_s16be,pcm_s24le,pcm_s24be,pcm_s32le,pcm_s32be,pcm_f32le,pcm_f32be,"
                                 "pcm_f64le,pcm_f64be,pcm_u8,pcm_s8,pcm_alaw,pcm_mulaw,flac,mp3float,mp3,vorbis,opus,"
                                 "aac,aac_fixed,alac,wavpack";

// A content score at or below the level at which the library itself keeps probing is a guess: random
// bytes reach it as MP3 or raw AAC, and so does a valid MP3 of a few frames, which is checked here instead.
constexpr int minimumProbeScore = AVPROBE_SCORE_RETRY + 1;
// Only a probe this sure names what a file holds: a loose match scores lower (any gzip stream reads as a
// game-music archive at 50).
constexpr int namingProbeScore = AVPROBE_SCORE_EXTENSION + 1;
constexpr int probeBytes = 1 << 20;

// Checksums the formats carry (FLAC, WavPack, MP3 and ADTS with CRC) are checked, and a frame that fails
// one is an error, left out, rather than concealed audio.
constexpr auto errorDetection = "crccheck+explode";

constexpr int minSampleRate = 1000;
constexpr int maxSampleRate = 768000;
constexpr int maxChannels = 64;

// No audio packet of the codecs read here comes near these: their largest frames hold a few tens
// of thousands of samples per channel.
constexpr int maxPacketBytes = 16 << 20;
constexpr int maxFrameSamples = 1 << 18;
// Containers seek about and are probed twice, but never read a file this many times over: more is
// a loop in damaged structures.
constexpr std::int64_t maxReadsOfFile = 8;
constexpr std::int64_t readAllowanceBytes = 16 << 20;
// A run this long of packets that give no audio, frames from one packet, failures in a row or read
// errors in a row means the decoder or the demuxer makes no progress.
constexpr int maxPacketsWithoutAudio = 10000;
constexpr int maxFramesPerPacket = 1024;
constexpr int maxFailuresInARow = 1000;
constexpr int maxReadErrorsInARow = 100;
constexpr size_t maxSkipsRecorded = 16;
// A lossy codec's overshoot keeps a source at full scale within a few dB of it; a frame at four times
// full scale (+12 dBFS) is damage the codec cannot see (an MP3 or AAC frame has no checksum). It is
// reported, not left out: a source in floating point may truly be that loud.
constexpr float suspectLevel = 4.0f;

// The demuxer reading a packet on this thread, and the errors it reported meanwhile: a container drops
// a damaged part (an Ogg page whose checksum fails) and says so only in its log.
thread_local const void* demuxing = nullptr;
thread_local int demuxerErrors = 0;

void logLine (void* context, int level, const char*, va_list)
{
    if (level <= AV_LOG_ERROR && context != nullptr && context == demuxing)
        ++demuxerErrors;
}

void quietLibraries()
{
    // The decoder reports what it skipped itself; the libraries' own lines would only interleave with the caller's output.
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_callback (logLine); });
}

std::string errorText (int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror (error, text, sizeof (text));
    return text;
}

std::string describe (const AVChannelLayout& layout)
{
    char text[128] {};
    av_channel_layout_describe (&layout, text, sizeof (text));
    return text;
}

/** The file's own layout, or the standard one for the channel count when it declares none. */
AVChannelLayout layoutOf (const AVChannelLayout& declared, bool& isDeclared)
{
    AVChannelLayout layout {};
    isDeclared = declared.order != AV_CHANNEL_ORDER_UNSPEC;

    if (! isDeclared || av_channel_layout_copy (&layout, &declared) < 0)
        av_channel_layout_default (&layout, declared.nb_channels);

    return layout;
}

std::vector<std::string> channelNamesOf (const AVChannelLayout& layout)
{
    std::vector<std::string> names;

    for (int c = 0; c < layout.nb_channels; ++c)
    {
        char text[32] {};
        av_channel_name (text, sizeof (text), av_channel_layout_channel_from_index (&layout, (unsigned) c));
        names.emplace_back (text);
    }

    return names;
}

/** The frames the data chunk of a RIFF WAV file of PCM claims. The library believes no size that runs
    past the end of the file, but a recording cut short is told by its claim. */
std::optional<std::int64_t> waveDataFrames (const std::filesystem::path& file, int bytesPerFrame)
{
    // The data chunk follows the format chunk and a few others; a file with more is not looked through.
    constexpr int maxChunks = 1000;
    std::ifstream in (file, std::ios::binary);
    char header[12] {};

    if (bytesPerFrame <= 0 || ! in.read (header, sizeof (header)) || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "WAVE", 4) != 0)
        return std::nullopt;

    for (int i = 0; i < maxChunks; ++i)
    {
        unsigned char chunk[8] {};

        if (! in.read (reinterpret_cast<char*> (chunk), sizeof (chunk)))
            break;

        const auto size = (std::uint32_t) chunk[4] | (std::uint32_t) chunk[5] << 8 | (std::uint32_t) chunk[6] << 16 | (std::uint32_t) chunk[7] << 24;

        if (std::memcmp (chunk, "data", 4) == 0)
            return size >= (std::uint32_t) bytesPerFrame ? std::optional<std::int64_t> (size / (std::uint32_t) bytesPerFrame) : std::nullopt;

        in.seekg ((std::streamoff) size + (size & 1), std::ios::cur);
    }

    return std::nullopt;
}

/** The frames the header claims, less what the codec drops at the start; nothing when the length is
    only an estimate from the bit rate. */
std::optional<std::int64_t> claimedFrames (const AVFormatContext& format, const AVStream& stream, int sampleRate, const std::filesystem::path& file)
{
    const auto& parameters = *stream.codecpar;

    const auto stated = stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;

    if (! stated && std::strcmp (format.iformat->name, "wav") == 0 && av_get_exact_bits_per_sample (parameters.codec_id) > 0)
        return waveDataFrames (file, parameters.block_align);

    if (! stated || sampleRate <= 0 || stream.time_base.num <= 0 || stream.time_base.den <= 0)
        return std::nullopt;

    auto frames = av_rescale_q (stream.duration, stream.time_base, AVRational { 1, sampleRate }) - parameters.initial_padding;

    // An MP3's info tag counts whole frames from the first, the encoder delay among them; the stream
    // starts after that delay, where the encoder's tag says its source did.
    if (std::strcmp (format.iformat->name, "mp3") == 0 && stream.start_time != AV_NOPTS_VALUE && stream.start_time > 0)
        frames -= av_rescale_q (stream.start_time, stream.time_base, AVRational { 1, sampleRate });

    return frames > 0 ? std::optional<std::int64_t> (frames) : std::nullopt;
}

/** The bytes of the MPEG audio Layer III frame that starts with this header; 0 when it is none. */
int layer3FrameBytes (std::uint32_t header)
{
    constexpr int mpeg1Kbps[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    constexpr int mpeg2Kbps[] { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    constexpr int mpeg1Rates[] { 44100, 48000, 32000 };
    constexpr int rateShift[] { 2, 0, 1, 0 }; // by version: MPEG-2.5 quarters the MPEG-1 rates, MPEG-2 halves them
    const auto version = (header >> 19) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const auto layer = (header >> 17) & 3;    // 1: Layer III
    const auto bitRate = (header >> 12) & 15;
    const auto rate = (header >> 10) & 3;

    if ((header & 0xffe00000) != 0xffe00000 || version == 1 || layer != 1 || bitRate == 0 || bitRate == 15 || rate == 3)
        return 0;

    const auto padding = (int) ((header >> 9) & 1);
    const auto sampleRate = mpeg1Rates[rate] >> rateShift[version];
    return version == 3 ? 144000 * mpeg1Kbps[bitRate] / sampleRate + padding : 72000 * mpeg2Kbps[bitRate] / sampleRate + padding;
}

/** Whether the file is MPEG audio Layer III frames of one kind, two or more, one after the other from
    its start (after an ID3v2 tag) to its end or a tag there: an MP3 too short for the library's probe
    to tell from chance, which random bytes all but never are. */
bool isChainOfMp3Frames (const std::filesystem::path& file, std::int64_t fileBytes)
{
    // What two frames of one stream share: the sync, the MPEG version, the layer and the rate.
    constexpr std::uint32_t kindMask = 0xfffe0c00;
    std::ifstream in (file, std::ios::binary);
    unsigned char bytes[10] {};
    std::int64_t at = 0;

    // "ID3", the version, flags (a footer follows when 0x10 is set), and the size in 7-bit bytes.
    if (in.read (reinterpret_cast<char*> (bytes), sizeof (bytes)) && std::memcmp (bytes, "ID3", 3) == 0)
        at = 10 + ((std::int64_t) (bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f)) + ((bytes[5] & 0x10) != 0 ? 10 : 0);

    int frames = 0;
    std::uint32_t kind = 0;

    for (; at + 4 <= fileBytes; ++frames)
    {
        in.clear();
        in.seekg ((std::streamoff) at);

        if (! in.read (reinterpret_cast<char*> (bytes), 4))
            return false;

        const auto header = (std::uint32_t) bytes[0] << 24 | (std::uint32_t) bytes[1] << 16 | (std::uint32_t) bytes[2] << 8 | bytes[3];
        const auto length = layer3FrameBytes (header);

        if (length == 0 || (frames > 0 && (header & kindMask) != kind))
            break;

        kind = header & kindMask;
        at += length;
    }

    // The last frame may be cut short; after a whole one, only a tag: ID3v1 or APE.
    const auto tagFollows = at + 4 <= fileBytes && (std::memcmp (bytes, "TAG", 3) == 0 || std::memcmp (bytes, "APET", 4) == 0);
    return frames >= 2 && (at >= fileBytes || tagFollows);
}

MediaDecoder::StreamInfo describeStream (const AVFormatContext& format, const AVStream& stream, int index, const std::filesystem::path& file)
{
    const auto& parameters = *stream.codecpar;
    MediaDecoder::StreamInfo info;
    info.index = index;
    info.codec = avcodec_get_name (parameters.codec_id);

    // PCM declares its depth by its codec; FLAC, ALAC and WavPack by the samples they store. Lossy codecs store none.
    const auto exactBits = av_get_exact_bits_per_sample (parameters.codec_id);
    info.bitsPerSample = exactBits > 0 ? exactBits : std::max (0, parameters.bits_per_raw_sample);
    info.bitRate = info.bitsPerSample == 0 ? std::max<std::int64_t> (0, parameters.bit_rate) : 0;
    info.sampleRate = parameters.sample_rate;
    info.channels = parameters.ch_layout.nb_channels;

    auto layout = layoutOf (parameters.ch_layout, info.layoutDeclared);
    info.layout = describe (layout);
    info.channelNames = channelNamesOf (layout);
    av_channel_layout_uninit (&layout);

    info.claimedFrames = claimedFrames (format, stream, parameters.sample_rate, file);

    if (const auto* language = av_dict_get (stream.metadata, "language", nullptr, 0); language != nullptr && std::strcmp (language->value, "und") != 0)
        info.language = language->value;

    return info;
}

/** An opened container and its audio streams (their indexes among all its streams), or an error. */
struct Container
{
    std::unique_ptr<AVFormatContext, MediaDecoder::Deleter> format;
    std::vector<int> audioStreams;
    std::filesystem::path file;
    std::int64_t fileBytes = 0;
    std::string error;
};

Container openContainer (const std::string& path)
{
    quietLibraries();
    Container container;
    std::error_code ignored;
    const auto file = container.file = std::filesystem::absolute (std::filesystem::u8path (path), ignored);

    if (! std::filesystem::exists (file, ignored))
    {
        container.error = "file not found: " + path;
        return container;
    }

    if (! std::filesystem::is_regular_file (file, ignored))
    {
        container.error = "not a file: " + path;
        return container;
    }

    container.fileBytes = (std::int64_t) std::filesystem::file_size (file, ignored);

    // Always through the file protocol, and only it: a name such as "http:x.mp3" is a file too.
    const auto url = "file:" + file.u8string();
    AVDictionary* options = nullptr;
    av_dict_set (&options, "protocol_whitelist", "file", 0);

    // The content alone decides the format: the name is not asked, so random bytes called .mp3 stay random bytes.
    const AVInputFormat* inputFormat = nullptr;
    AVIOContext* probe = nullptr;
    auto score = avio_open2 (&probe, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
    av_dict_free (&options);

    if (score < 0)
    {
        container.error = "cannot read " + path + ": " + errorText (score);
        return container;
    }

    score = av_probe_input_buffer2 (probe, &inputFormat, "", nullptr, 0, probeBytes);
    avio_closep (&probe);

    const auto isMp3 = inputFormat != nullptr && std::strcmp (inputFormat->name, "mp3") == 0;

    if (inputFormat == nullptr || (score < minimumProbeScore && ! (isMp3 && isChainOfMp3Frames (container.file, container.fileBytes))))
    {
        container.error = "not an audio or video file: " + path;
        return container;
    }

    if (av_match_list (inputFormat->name, allowedContainers, ',') <= 0)
    {
        const auto holds = score >= namingProbeScore ? " (it holds " + std::string (inputFormat->long_name) + ")" : std::string();
        container.error = "not an audio or video file read here" + holds + ": " + path;
        return container;
    }

    av_dict_set (&options, "protocol_whitelist", "file", 0);
    av_dict_set (&options, "format_whitelist", allowedContainers, 0);
    av_dict_set (&options, "codec_whitelist", allowedDecoders, 0);
    auto* context = avformat_alloc_context();
    const auto opened = avformat_open_input (&context, url.c_str(), inputFormat, &options);
    av_dict_free (&options);

    if (opened < 0)
    {
        container.error = "not a readable " + std::string (inputFormat->long_name) + " file (" + errorText (opened) + "): " + path;
        return container;
    }

    container.format.reset (context);

    // Only audio is looked at: no other stream's decoder runs, and no other stream's packets are kept.
    for (unsigned i = 0; i < context->nb_streams; ++i)
    {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            container.audioStreams.push_back ((int) i);
        else
            context->streams[i]->discard = AVDISCARD_ALL;
    }

    // Fills in what the headers leave out by decoding a little; what it cannot find is left unknown.
    (void) avformat_find_stream_info (context, nullptr);

    if (container.audioStreams.empty())
        container.error = "no audio stream in this " + std::string (inputFormat->long_name) + " file: " + path;

    return container;
}

std::string secondsText (std::int64_t frames, int sampleRate)
{
    char text[32] {};
    std::snprintf (text, sizeof (text), "%.3f s", sampleRate > 0 ? (double) frames / sampleRate : 0.0);
    return text;
}

bool isWithinLimits (int sampleRate, int channels)
{
    return sampleRate >= minSampleRate && sampleRate <= maxSampleRate && channels >= 1 && channels <= maxChannels;
}

std::string limitsError (int sampleRate, int channels, const std::string& path)
{
    return "unsupported audio (" + std::to_string (sampleRate) + " Hz, " + std::to_string (channels) + " channels; read are "
           + std::to_string (minSampleRate) + " Hz to " + std::to_string (maxSampleRate) + " Hz, 1 to " + std::to_string (maxChannels)
           + " channels): " + path;
}
} // namespace

void MediaDecoder::Deleter::operator() (AVFormatContext* context) const
{
    avformat_close_input (&context);
}
void MediaDecoder::Deleter::operator() (AVCodecContext* context) const
{
    avcodec_free_context (&context);
}
void MediaDecoder::Deleter::operator() (AVFrame* f) const
{
    av_frame_free (&f);
}
void MediaDecoder::Deleter::operator() (AVPacket* p) const
{
    av_packet_free (&p);
}
void MediaDecoder::Deleter::operator() (SwrContext* context) const
{
    swr_free (&context);
}

MediaDecoder::~MediaDecoder() = default;

MediaDecoder::Listing MediaDecoder::listStreams (const std::string& path)
{
    auto container = openContainer (path);
    Listing listing;
    listing.error = container.error;

    if (container.format != nullptr)
        for (size_t i = 0; i < container.audioStreams.size(); ++i)
            listing.streams.push_back (describeStream (*container.format, *container.format->streams[container.audioStreams[i]], (int) i, container.file));

    return listing;
}

MediaDecoder::Opened MediaDecoder::open (const std::string& path, int audioStream)
{
    auto container = openContainer (path);

    if (! container.error.empty())
        return { nullptr, container.error };

    const auto count = (int) container.audioStreams.size();

    if (audioStream < 0 || audioStream >= count)
        return { nullptr, "no audio stream " + std::to_string (audioStream) + ": the file has " + std::to_string (count)
                              + (count == 1 ? " audio stream (0)" : " audio streams (0 to " + std::to_string (count - 1) + ")") + ": " + path };

    std::unique_ptr<MediaDecoder> decoder (new MediaDecoder());
    auto& d = *decoder;
    d.streamIndex = container.audioStreams[(size_t) audioStream];
    d.fileBytes = container.fileBytes;
    auto& format = *container.format;

    for (const auto index : container.audioStreams)
        format.streams[index]->discard = index == d.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    const auto& avStream = *format.streams[d.streamIndex];
    const auto& parameters = *avStream.codecpar;
    d.stream = describeStream (format, avStream, audioStream, container.file);
    const auto* codec = avcodec_find_decoder (parameters.codec_id);

    if (parameters.codec_id == AV_CODEC_ID_NONE)
        return { nullptr, "cannot decode this audio: its codec is unknown: " + path };

    if (codec == nullptr || av_match_list (codec->name, allowedDecoders, ',') <= 0)
        return { nullptr, "cannot decode " + d.stream.codec + " audio: " + path };

    // What the header declares is checked now for a clear message; the decoded frames are checked again.
    if ((parameters.sample_rate > 0 || parameters.ch_layout.nb_channels > 0)
        && ! isWithinLimits (parameters.sample_rate, parameters.ch_layout.nb_channels))
        return { nullptr, limitsError (parameters.sample_rate, parameters.ch_layout.nb_channels, path) };

    d.format = std::move (container.format);
    d.codec.reset (avcodec_alloc_context3 (codec));
    d.packet.reset (av_packet_alloc());
    d.frame.reset (av_frame_alloc());

    if (d.codec == nullptr || d.packet == nullptr || d.frame == nullptr)
        return { nullptr, "out of memory: " + path };

    AVDictionary* options = nullptr;
    av_dict_set (&options, "codec_whitelist", allowedDecoders, 0);
    // Files are decoded side by side, one thread each.
    av_dict_set (&options, "threads", "1", 0);
    av_dict_set (&options, "err_detect", errorDetection, 0);
    auto result = avcodec_parameters_to_context (d.codec.get(), &parameters);
    d.codec->pkt_timebase = avStream.time_base;

    if (result >= 0)
        result = avcodec_open2 (d.codec.get(), codec, &options);

    av_dict_free (&options);

    if (result < 0)
        return { nullptr, "cannot decode this " + d.stream.codec + " audio (" + errorText (result) + "): " + path };

    const auto* descriptor = avcodec_descriptor_get (parameters.codec_id);
    d.lossy = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSY) != 0;

    // The first frame settles the stream's rate, channels and layout: a codec may know them better
    // than the header. Random data that passed the probe stops here.
    if (! d.decodeMore())
        return { nullptr, "no audio decodes from this file" + (d.stoppedEarly.empty() ? std::string() : " (" + d.stoppedEarly + ")") + ": " + path };

    d.stream.claimedFrames = claimedFrames (*d.format, avStream, d.stream.sampleRate, container.file);

    // MP3 and AAC start with the encoder's delay; a file declares it (an encoder tag, an edit list) or
    // does not (raw ADTS AAC, an MP3 without the tag), and then it stays in the audio.
    const auto hasDelay = parameters.codec_id == AV_CODEC_ID_MP3 || parameters.codec_id == AV_CODEC_ID_AAC;
    d.encoderDelayKnown = ! hasDelay || d.delayDeclared || parameters.initial_padding > 0;

    // A claim in ticks coarser than a frame is rounded; a codec that codes whole frames pads its last one.
    const auto framesPerTick = av_rescale_q (1, avStream.time_base, AVRational { 1, d.stream.sampleRate });
    const auto sampleAccurate = framesPerTick <= 1;
    d.claimTolerance = 2 * (std::int64_t) std::max (0, parameters.frame_size) + (sampleAccurate ? 0 : framesPerTick);

    if (sampleAccurate && parameters.frame_size > 0)
        d.presentationEnd = d.stream.claimedFrames;

    return { std::move (decoder), {} };
}

int MediaDecoder::read (float* const* channels, int maxFrames)
{
    int done = 0;

    while (done < maxFrames)
    {
        if (const auto deliverable = deliverableFrames(); deliverable > 0)
        {
            const auto count = (int) std::min<std::int64_t> (deliverable, maxFrames - done);

            for (size_t c = 0; c < pending.size(); ++c)
                std::copy_n (pending[c].data() + pendingStart, count, channels[c] + done);

            pendingStart += count;
            framesDelivered += count;
            done += count;
        }
        else if (endOfStream || ! decodeMore())
        {
            break;
        }
    }

    return done;
}

std::int64_t MediaDecoder::deliverableFrames()
{
    auto end = framesAppended;

    if (presentationEnd.has_value() && framesAppended > *presentationEnd)
    {
        if (framesAppended - *presentationEnd > claimTolerance)
            presentationEnd.reset(); // more than padding: the claim was wrong, and nothing is dropped
        else
            end = *presentationEnd; // padding, unless more audio follows
    }

    return end - framesDelivered;
}

bool MediaDecoder::decodeMore()
{
    while (! endOfStream)
    {
        const auto received = avcodec_receive_frame (codec.get(), frame.get());

        if (received == 0)
        {
            if (++framesFromPacket > maxFramesPerPacket)
            {
                av_frame_unref (frame.get());
                stop ("the decoder gave frame after frame from one packet");
                break;
            }

            const auto appended = appendFrame();
            av_frame_unref (frame.get());

            if (appended)
                return true;
        }
        else if (received == AVERROR_EOF || (received == AVERROR (EAGAIN) && draining))
        {
            endOfStream = true;
        }
        else if (received != AVERROR (EAGAIN))
        {
            noteSkipped();
        }
        else if (! sendNextPacket())
        {
            avcodec_send_packet (codec.get(), nullptr);
            draining = true;
        }
    }

    return false;
}

bool MediaDecoder::sendNextPacket()
{
    while (! endOfStream)
    {
        if (format->pb != nullptr && format->pb->bytes_read > maxReadsOfFile * fileBytes + readAllowanceBytes)
        {
            stop ("the file was read " + std::to_string (maxReadsOfFile) + " times over");
            break;
        }

        if (packetsWithoutAudio >= maxPacketsWithoutAudio)
        {
            stop (std::to_string (maxPacketsWithoutAudio) + " packets in a row gave no audio");
            break;
        }

        demuxing = format.get();
        demuxerErrors = 0;
        const auto result = av_read_frame (format.get(), packet.get());
        demuxing = nullptr;

        if (demuxerErrors > 0)
            noteSkipped();

        if (result == AVERROR_EOF || (result < 0 && format->pb != nullptr && avio_feof (format->pb)))
            break;

        if (result < 0)
        {
            if (++readErrorsInARow >= maxReadErrorsInARow)
                stop ("the file cannot be read past " + secondsText (framesAppended, stream.sampleRate) + " (" + errorText (result) + ")");

            continue;
        }

        readErrorsInARow = 0;

        if (packet->stream_index != streamIndex)
        {
            av_packet_unref (packet.get());
            continue;
        }

        ++packetsWithoutAudio;
        framesFromPacket = 0;
        delayDeclared = delayDeclared || av_packet_get_side_data (packet.get(), AV_PKT_DATA_SKIP_SAMPLES, nullptr) != nullptr;
        const auto sent = packet->size <= maxPacketBytes ? avcodec_send_packet (codec.get(), packet.get()) : AVERROR_INVALIDDATA;
        av_packet_unref (packet.get());

        if (sent < 0)
            noteSkipped();

        return true;
    }

    return false;
}

bool MediaDecoder::appendFrame()
{
    const auto frames = frame->nb_samples;
    const auto channels = frame->ch_layout.nb_channels;

    if (frames <= 0)
        return false;

    if (pending.empty())
    {
        // The first frame: its format is the stream's.
        if (! isWithinLimits (frame->sample_rate, channels))
        {
            noteSkipped();
            return false;
        }

        stream.sampleRate = frame->sample_rate;
        stream.channels = channels;
        auto layout = layoutOf (frame->ch_layout, stream.layoutDeclared);
        stream.layout = describe (layout);
        stream.channelNames = channelNamesOf (layout);
        av_channel_layout_uninit (&layout);
        pending.resize ((size_t) channels);
    }

    // A frame the decoder marks as damaged is left out like one that did not decode.
    if (channels != stream.channels || frame->sample_rate != stream.sampleRate || frames > maxFrameSamples
        || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0)
    {
        noteSkipped();
        return false;
    }

    if (frame->format != converterFormat)
    {
        // Only the sample format changes: the same layout and rate on both sides.
        AVChannelLayout layout {};
        av_channel_layout_default (&layout, channels);
        SwrContext* created = nullptr;
        const auto made = swr_alloc_set_opts2 (&created, &layout, AV_SAMPLE_FMT_FLTP, stream.sampleRate,
                                               &layout, (AVSampleFormat) frame->format, stream.sampleRate, 0, nullptr)
                              >= 0
                          && swr_init (created) >= 0;
        av_channel_layout_uninit (&layout);
        converter.reset (created);
        converterFormat = made ? frame->format : -1;

        if (! made)
        {
            converter.reset();
            noteSkipped();
            return false;
        }
    }

    // What was returned makes room; at most the encoder's padding and a frame are ever kept.
    const auto kept = pendingEnd - pendingStart;
    std::vector<uint8_t*> destinations (pending.size());

    for (size_t c = 0; c < pending.size(); ++c)
    {
        auto& samples = pending[c];
        if (kept > 0)
            std::memmove (samples.data(), samples.data() + pendingStart, (size_t) kept * sizeof (float));

        samples.resize ((size_t) (kept + frames));
        destinations[c] = reinterpret_cast<uint8_t*> (samples.data() + kept);
    }

    pendingStart = 0;
    pendingEnd = kept;

    if (swr_convert (converter.get(), destinations.data(), frames, const_cast<const uint8_t**> (frame->extended_data), frames) != frames)
    {
        noteSkipped();
        return false;
    }

    if (lossy)
        noteIfSuspect (kept, frames);

    pendingEnd += frames;
    framesAppended += frames;
    packetsWithoutAudio = 0;
    failuresInARow = 0;
    return true;
}

void MediaDecoder::noteSkipped()
{
    ++skipped;

    if (skippedAtSeconds.size() < maxSkipsRecorded)
        skippedAtSeconds.push_back (stream.sampleRate > 0 ? (double) framesAppended / stream.sampleRate : 0.0);

    if (++failuresInARow >= maxFailuresInARow)
        stop (std::to_string (maxFailuresInARow) + " packets or frames in a row did not decode");
}

void MediaDecoder::noteIfSuspect (std::int64_t from, int frames)
{
    const auto isAbsurd = [] (float sample) { return ! (std::abs (sample) <= suspectLevel); };

    for (const auto& samples : pending)
    {
        if (std::any_of (samples.begin() + from, samples.begin() + from + frames, isAbsurd))
        {
            ++suspectFrames;

            if (suspectAtSeconds.size() < maxSkipsRecorded)
                suspectAtSeconds.push_back ((double) framesAppended / stream.sampleRate);

            return;
        }
    }
}

void MediaDecoder::stop (const std::string& reason)
{
    if (stoppedEarly.empty())
        stoppedEarly = reason;

    endOfStream = true;
}

MediaDecoder::Summary MediaDecoder::getSummary() const
{
    Summary summary;
    summary.framesDecoded = framesDelivered;
    summary.claimedFrames = stream.claimedFrames;
    summary.skipped = skipped;
    summary.skippedAtSeconds = skippedAtSeconds;
    summary.stoppedEarly = stoppedEarly;
    summary.encoderDelayKnown = encoderDelayKnown;
    summary.suspectFrames = suspectFrames;
    summary.suspectAtSeconds = suspectAtSeconds;

    if (stream.claimedFrames.has_value())
    {
        summary.truncated = framesDelivered < *stream.claimedFrames - claimTolerance;
        summary.differsFromClaim = summary.truncated || framesDelivered > *stream.claimedFrames + claimTolerance;
    }

    return summary;
}
