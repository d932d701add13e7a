#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace ostrel
{

/**
    Keeps a mono copy of the newest input and turns its newest window (400 ms by default) into a
    MetricsFrame once per hop, with a history of frames (30 s at 20 frames per second by default).

    Threads: one owner thread (the audio thread) pushes blocks and takes frames; it alone touches the
    mono buffer and its positions. Any other thread may ask for a reset, which clears the history at
    once and leaves the mono buffer to the owner, which clears it at the start of its next call.
    The history and the latest frame are guarded by historyLock, which the owner only ever tries.
*/
class LevelMetricsEngine
{
public:
    struct Parameters
    {
        float sampleRate = 44100.0f;
        float windowSeconds = 0.4f;
        float historySeconds = 30.0f;
        float frameRateHz = 20.0f;
    };

    struct MetricsFrame
    {
        float reserved = 0.0f; // left at 0 by this engine
        float rms = 0.0f;
        float peak = 0.0f;
        float rmsDb = 0.0f;
        float crest = 0.0f;
    };

    /** Message thread. */
    LevelMetricsEngine();

    /** Message thread, once the owner has stopped pushing. */
    ~LevelMetricsEngine();

    /** Sizes every buffer (allocates) and starts empty. Non-finite or non-positive values fall back
        to safe ones and sizes are capped. A rate of 0 or less takes the rate in p. Owner thread, or
        any thread while no block is pushed. */
    void prepare (double sampleRate, int blockSize, int numChannels, const Parameters& p);

    /** Any thread but the owner's; may run while the owner pushes. Clears the history and the latest
        frame now, and the mono buffer at the owner's next pushBlock or processNextFrame. */
    void reset();

    /** Owner (audio) thread. Mixes the block to mono into the circular buffer, storing 0 for
        non-finite samples. Never allocates, locks or throws. */
    void pushBlock (const juce::AudioBuffer<float>& block) noexcept;

    /** Owner thread. Takes one frame per hop of pushed samples (a backlog yields one per call) from
        the newest window and appends it to the history. Never waits for a reader: when one holds the
        history, or a reset is pending, it returns false and the hop stays pending for the next call. */
    bool processNextFrame() noexcept;

    /** Any thread but the owner's (takes historyLock). */
    MetricsFrame getLatestMetrics() const;

    /** Any thread but the owner's (takes historyLock and allocates): the history, oldest first. */
    juce::Array<MetricsFrame> getHistorySnapshot() const;

private:
    void honourResetRequest() noexcept;
    void clearSamples() noexcept;

    Parameters parameters;
    int windowSamples = 0;
    int hopSamples = 0;
    int numChannels = 0;
    int maxHistoryFrames = 0;

    juce::AudioBuffer<float> monoBuffer;
    int writePosition = 0;
    int filledSamples = 0;
    float pendingSamples = 0.0f;

    std::atomic<bool> resetRequested { false };

    MetricsFrame latest;
    std::vector<MetricsFrame> history; // a vector, since it never gives back capacity on the owner thread
    juce::CriticalSection historyLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMetricsEngine)
};

} // namespace ostrel
