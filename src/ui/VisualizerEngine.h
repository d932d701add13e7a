#pragma once

#include "audio/AudioRingBuffer.h"
#include "core/OstrelState.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

namespace ostrel
{

/**
    A few seconds of recent audio on the message-thread side, for the time-domain views. On every
    snapshot the editor takes it copies what the audio thread wrote into the processor's history ring
    since the previous call, and appends it to its own history; the oscilloscope asks it for the
    newest samples.
*/
class VisualizerEngine
{
public:
    /** A fixed-capacity circular history of floats. Message thread, under the engine's lock. */
    class SampleRing
    {
    public:
        /** The storage becomes max(n, 1) zeros; the history is emptied. */
        void resize (size_t n);

        /** Appends the samples; when full, the oldest are overwritten. */
        void push (const std::vector<float>& samples);

        /** Replaces out with the newest min(n, held) samples, oldest first. */
        void readLatest (std::vector<float>& out, size_t n) const;

        size_t capacity() const noexcept { return storage.size(); }
        size_t size() const noexcept { return count; }

    private:
        std::vector<float> storage;
        size_t writePosition = 0;
        size_t count = 0;
    };

    /** The result of a read: the same samples from each of the three rings, oldest first. */
    struct TimeDomainBlock
    {
        std::vector<float> ring1, ring2, ring3;
        double sampleRate = 48000.0;
        std::uint64_t sampleCounter = 0; ///< the history ring's write index at the last ingest
    };

    static constexpr double historySeconds = 6.0;

    /** Message thread. Sized for 48 kHz, without a source. */
    VisualizerEngine();

    /** Message thread. The ring to copy from (not owned; null allowed). Whatever it already holds
        is taken at the next ingest, up to the history's length. */
    void setRingBuffer (audio::AudioRingBuffer* ringBuffer);

    /** Message thread. Appends what the ring received since the last call: exactly the samples up to
        the write position read now, from where the previous call stopped (or from the start of the
        ring's run after a reset). A snapshot at a new rate discards the history first. */
    void ingestSnapshot (const UiSnapshot& snapshot);

    /** Message thread. The newest min(n, held) samples. */
    TimeDomainBlock getLatestTimeDomainBlock (size_t n) const;

    /** Any thread. Six seconds of samples at the rate, at least one. */
    static size_t historyCapacityFor (double sampleRate) noexcept;

private:
    /** Under the lock. Resizes the rings (losing their history) when the rate asks for a new length. */
    void ensureHistoryCapacity (double sampleRate);
    void appendSamplesUnlocked (const std::vector<float>& samples);

    mutable std::mutex lock;
    audio::AudioRingBuffer* ring = nullptr;
    double sampleRate = 48000.0;
    audio::AudioRingBuffer::Position lastPosition;
    SampleRing ring1, ring2, ring3;
    std::vector<float> scratch; // used outside the lock; message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VisualizerEngine)
};

} // namespace ostrel
