#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

/**
    Decodes one audio stream of a media file through FFmpeg's libraries, as planar float at the
    stream's own rate (sample formats are converted, nothing is resampled or remixed).

    Reads WAV (RF64, BWF), AIFF, FLAC, MP3, Ogg (Vorbis, Opus), MP4/M4A/MOV (AAC, ALAC, PCM), raw
    AAC, WavPack, Matroska and MXF. Every file is treated as hostile: only these containers and
    their audio codecs are opened, a file is taken for one only when its content says so (its name
    is not asked), and it opens only when its audio really decodes, so a picture, a text or random
    bytes named .mp3 are errors, never audio. A header's claims size nothing: the audio is what
    decodes, a length the header claims is reported beside it, never padded with silence, and the
    reading stops when the data ends. The work and the memory grow with the audio that decodes:
    oversized packets and frames are skipped, and reading stops when a file is read many times
    over or a long run of packets gives no audio.

    Encoder delay and padding (MP3, AAC, Opus) are removed as the file declares them, so the audio
    starts and ends where its source did. A file that declares none (raw ADTS AAC, AAC in Matroska, an
    MP3 without its encoder's tag) keeps them, and the summary says so.

    Damage the libraries notice (a frame or page that fails its checksum, a frame that does not decode
    or that the decoder marks) is left out and counted; a lossy frame far above full scale, damage a
    codec without checksums cannot see, is counted as suspect and kept.

    One decoder is used by one thread at a time; different decoders may run on different threads.
    The libraries' own log lines are switched off for the whole process: the decoder reports what
    it skipped itself.
*/
class MediaDecoder
{
public:
    /** One audio stream of a file, as its container and codec describe it.

        What a header claims: the data size of WAV and AIFF, the sample count of FLAC, MP4 and MXF, the
        last page of Ogg (less Opus's pre-skip), the info tag's frames of MP3 less the encoder delay its
        tag declares (whole frames: the padding at the end included, so within two frames of the audio). A length that is only an
        estimate from the bit rate is no claim, and Matroska's (the whole file's) is not taken. */
    struct StreamInfo
    {
        int index = 0;                             ///< among the file's audio streams, from 0
        std::string codec;                         ///< the codec's short name, e.g. "aac", "pcm_s24le"
        int bitsPerSample = 0;                     ///< the bit depth of lossless audio as stored; 0 for lossy codecs, or when not declared
        std::int64_t bitRate = 0;                  ///< bits per second of lossy audio, as its header states it; 0 when it states none
        int sampleRate = 0;                        ///< frames per second
        int channels = 0;                          ///< channels per frame
        std::string layout;                        ///< e.g. "mono", "stereo", "5.1(side)", "7.1"
        std::vector<std::string> channelNames;     ///< each channel's position, e.g. "FL", "FC", "LFE", "SL"
        bool layoutDeclared = false;               ///< false: the file names no layout, the standard one for the count is assumed
        std::optional<std::int64_t> claimedFrames; ///< the length the header claims, when it claims one
        std::string language;                      ///< the stream's language tag, empty when it has none
    };

    /** What the reading found; final once read() has returned 0. */
    struct Summary
    {
        std::int64_t framesDecoded = 0;            ///< frames read() returned
        std::optional<std::int64_t> claimedFrames; ///< the length the header claims, when it claims one
        bool differsFromClaim = false;             ///< the decoded length is not the claimed one, beyond the claim's precision
        bool truncated = false;                    ///< fewer frames decoded than claimed, beyond the claim's precision
        int skipped = 0;                           ///< packets or frames that did not decode and were left out
        std::vector<double> skippedAtSeconds;      ///< where the first of them were, in seconds of the decoded audio
        std::string stoppedEarly;                  ///< why the reading stopped before the end of the data; empty when it did not
        bool encoderDelayKnown = true;             ///< false: a codec with encoder delay in a file that declares none, so the delay was kept
        int suspectFrames = 0;                     ///< lossy frames above +12 dBFS, likely damage no checksum caught; kept in the audio
        std::vector<double> suspectAtSeconds;      ///< where the first of them start, in seconds of the decoded audio
    };

    /** A decoder, or why there is none. */
    struct Opened
    {
        std::unique_ptr<MediaDecoder> decoder;
        std::string error; ///< empty when decoder is set
    };

    /** The file's audio streams, or why they cannot be listed. */
    struct Listing
    {
        std::vector<StreamInfo> streams;
        std::string error; ///< empty when the file was read
    };

    /** Lists the audio streams of a file (a path in UTF-8). Any thread. */
    static Listing listStreams (const std::string& path);

    /** Opens a file's audio stream (0-based among its audio streams) and decodes its first audio.
        Fails with a clear error when the file is missing or unreadable, is not a media file read
        here, has no audio stream or not that one, holds a codec not decoded here, declares a rate
        outside 1 kHz..768 kHz or more than 64 channels, or when no audio decodes. Any thread. */
    static Opened open (const std::string& path, int audioStream = 0);

    ~MediaDecoder();

    /** The stream being read; its rate, channels and layout are those of the decoded audio. Any thread. */
    const StreamInfo& getStream() const noexcept { return stream; }

    /** Decodes up to maxFrames frames into one buffer per channel of the stream, each holding at
        least maxFrames; returns the frames written, 0 at the end. Never returns more than was
        decoded. The decoder's thread. */
    int read (float* const* channels, int maxFrames);

    /** What the reading found so far; final once read() has returned 0. The decoder's thread. */
    Summary getSummary() const;

    /** Frees the libraries' objects. Any thread. */
    struct Deleter
    {
        void operator() (AVFormatContext*) const;
        void operator() (AVCodecContext*) const;
        void operator() (AVFrame*) const;
        void operator() (AVPacket*) const;
        void operator() (SwrContext*) const;
    };

private:
    MediaDecoder() = default;

    /** Decodes the next frame into the pending audio; false at the end of the stream. */
    bool decodeMore();
    /** Sends the stream's next packet to the codec; false when there is none. */
    bool sendNextPacket();
    /** Converts the received frame into the pending audio; false when it was left out. */
    bool appendFrame();
    /** The frames read() may return now. */
    std::int64_t deliverableFrames();
    void noteSkipped();
    /** Counts the frame of pending audio from this offset as suspect when a sample is far above full scale. */
    void noteIfSuspect (std::int64_t from, int frames);
    void stop (const std::string& reason);

    std::unique_ptr<AVFormatContext, Deleter> format;
    std::unique_ptr<AVCodecContext, Deleter> codec;
    std::unique_ptr<AVPacket, Deleter> packet;
    std::unique_ptr<AVFrame, Deleter> frame;
    std::unique_ptr<SwrContext, Deleter> converter;
    int converterFormat = -1;

    int streamIndex = 0; // among all the file's streams
    StreamInfo stream;
    std::int64_t fileBytes = 0;

    // How far the decoded length may fall short of the claim, or run past it, and still match it: the
    // codec's padding at the end, and the rounding of the container's clock.
    std::int64_t claimTolerance = 0;
    // Where a sample-accurate claim ends the audio: decoded frames past it, up to the tolerance, are
    // the encoder's padding and are dropped; more than that, and the claim was wrong.
    std::optional<std::int64_t> presentationEnd;

    // Decoded frames not yet returned, per channel, from pendingStart to pendingEnd.
    std::vector<std::vector<float>> pending;
    std::int64_t pendingStart = 0, pendingEnd = 0;
    std::int64_t framesAppended = 0, framesDelivered = 0;

    bool draining = false, endOfStream = false;
    int packetsWithoutAudio = 0, framesFromPacket = 0, failuresInARow = 0, readErrorsInARow = 0;
    int skipped = 0;
    std::vector<double> skippedAtSeconds;
    std::string stoppedEarly;

    bool lossy = false, delayDeclared = false, encoderDelayKnown = true;
    int suspectFrames = 0;
    std::vector<double> suspectAtSeconds;
};
