#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace ostrel
{

/** The analysis results of one analysis pass, with what the programme reached since the last reset,
    as published by the analysis thread in one piece. Which reading each field is, how it is named
    and shown: src/readings/Readings.h. */
struct MeterReadouts
{
    float momentaryLufs = 0.0f;
    float shortTermLufs = 0.0f;
    float integratedLufs = 0.0f;
    float truePeakDb = 0.0f;
    float dynamicRangeDb = 0.0f;
    float correlation = 0.0f;
    float sideToMidDb = 0.0f;
    float lowBandPower = 0.0f;
    float transientsPerBeat = 0.0f;
    bool clipping = false;
    float loudnessRange = 0.0f; ///< LU, since the last reset

    // The programme since the last reset, measured only while it runs.
    float maxTruePeakDb = 0.0f;
    float maxMomentaryLufs = 0.0f;
    float maxShortTermLufs = 0.0f;
    double clippingSeconds = 0.0;
    float loudnessRangeLowLufs = 0.0f;  ///< the quiet end of the loudness range
    float loudnessRangeHighLufs = 0.0f; ///< the loud end

    // The samples of every channel the programme took, and how many of them were not audio (NaN or
    // infinite; finite beyond +60 dBFS) and were measured as silence instead.
    std::int64_t programmeSamples = 0;
    std::int64_t nonFiniteSamples = 0;
    std::int64_t outOfRangeSamples = 0;
};

/** What the analysis publishes for loudness and true peak that it has not measured yet (before its
    first pass after a rebuild or a reset, or before a loudness window has filled). */
constexpr float noReadingDb = -70.0f;

/** A loudness or true-peak reading as the window shows it: NaN (nothing to show) for the value that
    stands for no reading yet. */
inline float readingOrNaN (float value) noexcept
{
    return value == noReadingDb ? std::numeric_limits<float>::quiet_NaN() : value;
}

/** Short-term loudness at or below this is silence (the meters' floor is -120.7 LUFS). */
constexpr float silenceLufs = -120.0f;

/** Levels (true peak among them) at or below this are silence: the floor of every level conversion. */
constexpr float levelFloorDb = -100.0f;

/** The side-to-mid ratio of silence, and before the first measurement. */
constexpr float neutralSideToMidDb = -60.0f;

/** The crest factor the window shows: true peak minus short-term loudness, in dB, unclamped (a
    short-term loudness above the true peak gives a negative crest). Silence has no crest: 0, rather
    than the distance from a decaying peak hold to the loudness floor. */
inline float crestFactorDb (const MeterReadouts& readouts) noexcept
{
    if (readouts.shortTermLufs <= silenceLufs)
        return 0.0f;

    return readouts.truePeakDb - readouts.shortTermLufs;
}

/** The crest factor as the window shows it: NaN without either of the two readings it derives from. */
inline float crestFactorOrNaN (const MeterReadouts& readouts) noexcept
{
    if (std::isnan (readingOrNaN (readouts.truePeakDb)) || std::isnan (readingOrNaN (readouts.shortTermLufs)))
        return std::numeric_limits<float>::quiet_NaN();

    return crestFactorDb (readouts);
}

/** Reference readings carried from snapshot to snapshot; nothing fills them yet. */
struct ReferenceReadouts
{
    float momentaryLufs = 0.0f;
    float shortTermLufs = 0.0f;
    float integratedLufs = 0.0f;
};

/** One publication of the processor per audio block. */
struct UiSnapshot
{
    double sampleRate = 44100.0;
    double bpm = 120.0;
    double timeSeconds = 0.0;
    double ppqPosition = 0.0;
    std::uint64_t sequence = 0;
    MeterReadouts readouts;
    ReferenceReadouts reference;
    std::uint64_t writePosition = 0;
    std::uint64_t blockStartSample = 0;
    std::int64_t blockSize = 0;
    bool isPlaying = false;
    bool hostInfoValid = false;
    /** The readouts come from an analysis pass; false before the first pass after a rebuild or a
        reset, and in snapshots built without one. */
    bool hasReadings = false;
};

/** Per-block level envelope for the waveform panel. */
struct EnvelopePoint
{
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    float peakMid = 0.0f;
    float peakSide = 0.0f;
    int numSamples = 0;
};

/** Per-block band energies (0..1) for colouring the waveform. */
struct WaveColourSample
{
    float lowBand = 0.0f;
    float midBand = 0.0f;
    float highBand = 0.0f;
    float energy = 0.0f;
    int numSamples = 0;
};

/** Two flags handed to the advisor; nothing sets or reads them yet. */
struct SharedState
{
    std::atomic<bool> analysisActive { false };
    std::atomic<bool> adviceRequested { false };
};

//==============================================================================
/**
    A trivially copyable value stored as relaxed atomic words, so that a reader racing a writer gets a
    possibly mixed copy instead of undefined behaviour. Callers pair it with a counter that tells
    them whether the copy is whole (see SnapshotRing::pop and TwoSlotExchange::read).
*/
template <typename Value>
class AtomicPayload
{
public:
    static_assert (std::is_trivially_copyable_v<Value>);

    AtomicPayload() noexcept { store (Value {}); }

    /** Writer thread only. */
    void store (const Value& value) noexcept
    {
        std::array<std::uint64_t, numWords> raw {};
        std::memcpy (raw.data(), &value, sizeof (Value));

        for (size_t i = 0; i < numWords; ++i)
            words[i].store (raw[i], std::memory_order_relaxed);
    }

    /** Any thread. */
    Value load() const noexcept
    {
        std::array<std::uint64_t, numWords> raw {};

        for (size_t i = 0; i < numWords; ++i)
            raw[i] = words[i].load (std::memory_order_relaxed);

        Value value;
        std::memcpy (static_cast<void*> (&value), raw.data(), sizeof (Value));
        return value;
    }

private:
    static constexpr size_t numWords = (sizeof (Value) + sizeof (std::uint64_t) - 1) / sizeof (std::uint64_t);
    std::array<std::atomic<std::uint64_t>, numWords> words;
};

//==============================================================================
/**
    The newest of a stream of values from one writer to any number of readers, in two slots and a
    version. The writer fills the slot readers are not directed to, then flips the index; the version
    is bumped before each write, so a reader whose copy raced a write sees the version move and
    copies again. Readers never block the writer.
*/
template <typename Value>
class TwoSlotExchange
{
public:
    /** Writer thread only. The number the next publish will be, counting from 1. */
    std::uint64_t nextVersion() const noexcept { return version.load (std::memory_order_relaxed) + 1; }

    /** Writer thread only. Lock-free, never fails. */
    void publish (const Value& value) noexcept
    {
        version.fetch_add (1, std::memory_order_relaxed);

        // Pairs with the reader's acquire fence: a reader that sees any word written below also
        // sees the version bump above and retries.
        std::atomic_thread_fence (std::memory_order_release);

        const auto next = 1 - active.load (std::memory_order_relaxed);
        slots[next].store (value);
        active.store (next, std::memory_order_release);
    }

    /** Any thread. A whole copy of the newest value (a default value before the first publish). */
    Value read() const noexcept
    {
        for (;;)
        {
            const auto before = version.load (std::memory_order_acquire);
            const auto copy = slots[active.load (std::memory_order_acquire)].load();
            std::atomic_thread_fence (std::memory_order_acquire);

            // The slot just copied is rewritten only by the second publication after it became
            // active, which bumps the version first; an unchanged version means the copy is whole.
            if (version.load (std::memory_order_relaxed) == before)
                return copy;
        }
    }

private:
    AtomicPayload<Value> slots[2];
    std::atomic<int> active { 0 };
    std::atomic<std::uint64_t> version { 0 };
};

//==============================================================================
/**
    Power-of-two ring of UiSnapshots from the audio thread to the editor. Pushing never fails and
    overwrites the oldest slot; a consumer that falls a whole ring behind skips forward to the
    oldest slot still intact and never returns a slot the producer was overwriting.
*/
class SnapshotRing
{
public:
    explicit SnapshotRing (int capacity);

    /** Audio thread (the single producer). Lock-free, never fails. */
    void push (const UiSnapshot& snapshot) noexcept;

    /** Message thread (the single consumer). Returns false, leaving dest unchanged, when empty. */
    bool pop (UiSnapshot& dest) noexcept;

    int getCapacity() const noexcept { return mask + 1; }

private:
    int mask = 0;
    std::vector<AtomicPayload<UiSnapshot>> slots;
    std::atomic<std::uint64_t> writeIndex { 0 };
    std::atomic<std::uint64_t> readIndex { 0 };
};

//==============================================================================
/**
    Single-producer/single-consumer FIFO of plain values on a juce::AbstractFifo. Holds at most
    capacity - 1 elements; a push into a full FIFO drops the new element.
*/
template <typename Element>
class ElementFifo
{
public:
    explicit ElementFifo (int requestedCapacity)
        : fifo (juce::nextPowerOfTwo (juce::jmax (1, requestedCapacity)))
        , storage ((size_t) fifo.getTotalSize())
    {
    }

    /** Audio thread (the single producer). Returns false when the element was dropped. */
    bool push (const Element& element) noexcept
    {
        const auto scope = fifo.write (1);

        if (scope.blockSize1 > 0)
            storage[(size_t) scope.startIndex1] = element;
        else if (scope.blockSize2 > 0)
            storage[(size_t) scope.startIndex2] = element;

        return scope.blockSize1 + scope.blockSize2 > 0;
    }

    /** Message thread (the single consumer). Copies up to maxCount elements, oldest first. */
    int pop (Element* dest, int maxCount) noexcept
    {
        if (dest == nullptr || maxCount <= 0)
            return 0;

        const auto scope = fifo.read (maxCount);
        std::copy_n (storage.begin() + scope.startIndex1, scope.blockSize1, dest);
        std::copy_n (storage.begin() + scope.startIndex2, scope.blockSize2, dest + scope.blockSize1);
        return scope.blockSize1 + scope.blockSize2;
    }

    /** Only while no consumer is reading (the processor's rebuild). */
    void reset() noexcept { fifo.reset(); }

    int getCapacity() const noexcept { return fifo.getTotalSize(); }
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo;
    std::vector<Element> storage;
};

using EnvelopeFifo = ElementFifo<EnvelopePoint>;
using WaveColourFifo = ElementFifo<WaveColourSample>;

//==============================================================================
/**
    The goniometer's tap: every stride-th stereo pair of the audio, overwriting the oldest.
    Readers copy the newest samples without consuming them.
*/
class StereoTapBuffer
{
public:
    struct Sample
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // Four times the 2048 pairs the goniometer, its only reader, copies per tick: the producer would
    // have to run a quarter of a second at 48 kHz during one copy to overwrite what it reads.
    static constexpr int capacity = 8192;

    /** Audio thread (the single producer). */
    void pushFromAudioThread (const float* left, const float* right, int numSamples, int stride) noexcept;

    /** Message thread. Copies the newest min(maxCount, capacity) samples, oldest first. */
    int copyLatestForUI (Sample* dest, int maxCount) const noexcept;

    /** Audio thread, or while the producer is idle. */
    void clear() noexcept { writeIndex.store (0, std::memory_order_release); }

    int getWriteIndex() const noexcept { return writeIndex.load (std::memory_order_acquire); }

private:
    static_assert ((capacity & (capacity - 1)) == 0);
    static_assert (sizeof (Sample) == sizeof (std::uint64_t));

    // Each sample is one 64-bit word, so a copy racing the producer reads whole pairs.
    std::array<std::atomic<std::uint64_t>, capacity> samples {};
    std::atomic<int> writeIndex { 0 };
};

} // namespace ostrel
