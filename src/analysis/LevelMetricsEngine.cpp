#include "analysis/LevelMetricsEngine.h"

#include "utils/DebugLog.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel
{

namespace
{
constexpr const char* logCategory = "LevelMetricsEngine";
constexpr float defaultSampleRate = 44100.0f;

// Caps that keep absurd parameters from asking for gigabytes: about six minutes of samples at
// 44.1 kHz per buffer part, and an hour of history at 20 frames per second.
constexpr int maxBufferPartSamples = 1 << 24;
constexpr int maxHistoryLimit = 72'000;

constexpr float silenceDb = -100.0f;
constexpr double rmsDbOffset = 1.0e-9;

// Recorded, not formatted, on the audio thread: every site and detail is a string literal.
void breadcrumb (const char* site, const char* detail) noexcept
{
    DebugLog::get().record ("CRASH", "site=%s detail=%s", site, detail);
}

/** value in [minimum, maximum]; minimum when it is not a number. */
int clampedCount (float value, int minimum, int maximum) noexcept
{
    if (! (value >= (float) minimum))
        return minimum;

    return value >= (float) maximum ? maximum : (int) value;
}

// The rate is kept as a float, so anything beyond the float range is as unusable as infinity.
bool isUsableRate (double rate) noexcept
{
    return rate > 0.0 && rate <= (double) std::numeric_limits<float>::max();
}
} // namespace

LevelMetricsEngine::LevelMetricsEngine()
{
    breadcrumb ("LVL_CTOR_START", "LevelMetricsEngine ctor");
    DebugLog::get().log (logCategory, "Constructed");
    breadcrumb ("LVL_CTOR_END", "LevelMetricsEngine ctor end");
}

LevelMetricsEngine::~LevelMetricsEngine()
{
    breadcrumb ("LVL_DTOR_START", "LevelMetricsEngine dtor");
    DebugLog::get().log (logCategory, "Destroyed");
}

void LevelMetricsEngine::prepare (double sampleRate, int blockSize, int newNumChannels, const Parameters& p)
{
    parameters = p;

    if (isUsableRate (sampleRate))
        parameters.sampleRate = (float) sampleRate;
    else if (! isUsableRate (p.sampleRate))
        parameters.sampleRate = defaultSampleRate;

    const auto rate = parameters.sampleRate;
    numChannels = std::max (1, newNumChannels);
    windowSamples = clampedCount (std::round (parameters.windowSeconds * rate), 1, maxBufferPartSamples);
    hopSamples = clampedCount (std::round (rate / std::max (1.0f, parameters.frameRateHz)), 1, maxBufferPartSamples);
    maxHistoryFrames = clampedCount (std::ceil (parameters.historySeconds * parameters.frameRateHz), 0, maxHistoryLimit) + 1;

    monoBuffer.setSize (1, windowSamples + hopSamples + std::clamp (blockSize, 1, maxBufferPartSamples), false, false, true);

    // A fresh start satisfies any reset asked for before now.
    resetRequested.store (false, std::memory_order_relaxed);
    clearSamples();

    const juce::ScopedLock sl (historyLock);
    latest = {};
    history.clear();
    history.reserve ((size_t) maxHistoryFrames + 1); // one more: a frame is appended before the oldest goes
}

void LevelMetricsEngine::reset()
{
    // Flag first: a frame the owner computes from pre-reset samples sees it under the lock and is dropped.
    resetRequested.store (true, std::memory_order_release);

    const juce::ScopedLock sl (historyLock);
    latest = {};
    history.clear();
}

void LevelMetricsEngine::honourResetRequest() noexcept
{
    if (resetRequested.exchange (false, std::memory_order_acq_rel))
        clearSamples();
}

void LevelMetricsEngine::clearSamples() noexcept
{
    monoBuffer.clear();
    writePosition = 0;
    filledSamples = 0;
    pendingSamples = 0.0f;
}

void LevelMetricsEngine::pushBlock (const juce::AudioBuffer<float>& block) noexcept
{
    breadcrumb ("LVL_ENQUEUE_START", "pushBlock");
    honourResetRequest();

    const auto numSamples = block.getNumSamples();
    const auto used = std::min (block.getNumChannels(), numChannels);

    if (numSamples <= 0 || used <= 0)
    {
        // Reported once per process: a host that sends such blocks sends them every time.
        static std::atomic<bool> loggedInvalid { false };

        if (! loggedInvalid.exchange (true, std::memory_order_relaxed))
            DebugLog::get().log (logCategory, "pushBlock invalid input");

        return;
    }

    breadcrumb ("LVL_FIFO_WRITE", "writing mono samples");

    const auto* const* channels = block.getArrayOfReadPointers();
    const auto gain = 1.0f / (float) used;
    const auto length = monoBuffer.getNumSamples();
    auto* mono = monoBuffer.getWritePointer (0);

    // In runs up to the end of the circular buffer, each a few vector passes.
    for (int done = 0; done < numSamples;)
    {
        const auto run = std::min (numSamples - done, length - writePosition);
        auto* dest = mono + writePosition;
        juce::FloatVectorOperations::copy (dest, channels[0] + done, run);

        for (int c = 1; c < used; ++c)
            juce::FloatVectorOperations::add (dest, channels[c] + done, run);

        juce::FloatVectorOperations::multiply (dest, gain, run);

        for (int i = 0; i < run; ++i)
            dest[i] = dest[i] - dest[i] == 0.0f ? dest[i] : 0.0f; // NaN or infinity: x - x is NaN

        done += run;
        writePosition = (writePosition + run) % length;
    }

    filledSamples = std::min (length, filledSamples + std::min (numSamples, length));
    pendingSamples += (float) numSamples;
}

bool LevelMetricsEngine::processNextFrame() noexcept
{
    breadcrumb ("LVL_PROCESS_START", "processNextFrame");
    honourResetRequest();

    if (filledSamples == 0)
    {
        static std::atomic<bool> loggedUnprepared { false };

        if (! loggedUnprepared.exchange (true, std::memory_order_relaxed))
            DebugLog::get().log (logCategory, "processNextFrame with no samples");

        return false;
    }

    if (pendingSamples < (float) hopSamples)
        return false;

    // The newest count samples, in at most two runs of the circular buffer.
    const auto length = monoBuffer.getNumSamples();
    const auto count = std::min (filledSamples, windowSamples);
    const auto start = (writePosition + length - count) % length;
    const auto firstRun = std::min (count, length - start);
    const auto* mono = monoBuffer.getReadPointer (0);

    double sumOfSquares = 0.0;
    float peak = 0.0f;

    const auto accumulate = [&] (const float* samples, int n) {
        for (int i = 0; i < n; ++i)
        {
            sumOfSquares += (double) samples[i] * (double) samples[i];
            peak = std::max (peak, std::abs (samples[i]));
        }
    };

    accumulate (mono + start, firstRun);
    accumulate (mono, count - firstRun);

    const auto rms = std::sqrt (sumOfSquares / count);

    MetricsFrame frame;
    frame.rms = (float) rms;
    frame.peak = peak;
    frame.rmsDb = rms > 0.0 ? std::max (silenceDb, (float) (20.0 * std::log10 (rmsDbOffset + rms))) : silenceDb;
    frame.crest = rms > 0.0 ? (float) (peak / rms) : 0.0f;

    const juce::ScopedTryLock sl (historyLock);

    if (! sl.isLocked() || resetRequested.load (std::memory_order_acquire))
        return false;

    pendingSamples -= (float) hopSamples;

    breadcrumb ("LVL_HISTORY_WRITE", "writing history");
    latest = frame;
    history.push_back (frame);

    if (history.size() > (size_t) maxHistoryFrames)
        history.erase (history.begin());

    return true;
}

LevelMetricsEngine::MetricsFrame LevelMetricsEngine::getLatestMetrics() const
{
    const juce::ScopedLock sl (historyLock);
    return latest;
}

juce::Array<LevelMetricsEngine::MetricsFrame> LevelMetricsEngine::getHistorySnapshot() const
{
    const juce::ScopedLock sl (historyLock);
    return juce::Array<MetricsFrame> (history.data(), (int) history.size());
}

} // namespace ostrel
