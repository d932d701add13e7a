#pragma once

#include "analysis/SpectrogramColumnBuffer.h"
#include "core/RealtimeSignal.h"
#include "core/SpectrogramQuality.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

namespace ostrel
{

/**
    Computes the scrolling spectrogram on a thread of its own ("KorvaneSpectro"). The audio thread
    pushes a mono stream into a lock-free sample FIFO; the engine thread cuts it into overlapping
    Hann-windowed frames, transforms them, smooths the magnitudes over time, resamples them onto
    logarithmically spaced rows (row 0 = the minimum frequency, the last row = Nyquist; interpolated
    where rows are finer than bins, the loudest bin of each row's span where they are coarser), maps the
    rows' levels between the dB floor and ceiling to 0 … 1, and pushes each column into a
    SpectrogramColumnBuffer. Automatic decimation keeps the column rate near a target at any rate.

    Every setting is a request: reset, quality, sample rate and dB range are stored in atomics and
    taken up by the engine thread between two hops, so no setter ever stops the thread or races it.
    The thread sleeps until its next hop is due or a setting wakes it; the audio thread wakes it only
    when audio comes faster than real time. Everything is allocated at construction.
*/
class SpectrogramEngine : private juce::Thread
{
public:
    /** The engine's analysis size; the processor uses medium. */
    enum class Quality : int
    {
        low = 0,
        medium = 1,
        high = 2
    };

    struct Parameters
    {
        int fftOrder = 12;              ///< FFT size = 2^order
        int overlap = 8;                ///< frames per FFT length: hop = FFT size / overlap
        float minFrequency = 20.0f;     ///< Hz, the lowest row
        float dbFloor = -90.0f;         ///< level mapped to 0
        float dbCeiling = -20.0f;       ///< level mapped to 1
        float smoothingAlpha = 0.7f;    ///< weight of the newest frame (1: no smoothing)
        float targetColumnRate = 90.0f; ///< columns per second aimed at by the decimation
    };

    static constexpr int maxColumnDecimation = 16;

    /** Any thread. The defaults, with FFT size, overlap, smoothing and target rate set for a quality;
        any other value gives the defaults (which equal medium). */
    static Parameters makeParameters (Quality quality) noexcept;

    /** Any thread. Allocates everything; the thread is not started. Rows are clamped to 128 … FFT size / 2. */
    SpectrogramEngine (SpectrogramColumnBuffer& columnBuffer, int requestedRows, const Parameters& parameters);

    /** Stops the thread. */
    ~SpectrogramEngine() override;

    /** Any thread but the audio thread. Starts the engine thread unless it already runs. */
    void start();

    /** Any thread but the audio thread. Deactivates the engine and stops its thread, waiting until it
        has finished its hop; start runs it again. */
    void stop();

    /** Any thread; lock-free. While inactive the thread takes no samples (they wait in the FIFO). */
    void setActive (bool shouldBeActive) noexcept;

    /** Any thread; lock-free. The thread remaps the rows and redoes the decimation for the rate before
        its next hop; a rate that is not above 0 maps as 48 kHz and leaves the decimation as it is. */
    void setSampleRate (double newSampleRate) noexcept;

    /** Any thread; lock-free. Asks the thread to drop the samples waiting and start its frames afresh;
        smoothed magnitudes and waiting columns stay. Honoured before the thread's next hop. */
    void reset() noexcept;

    /** Any thread; lock-free. High quality halves the hop and doubles the target column rate; the FFT
        size and rows stay. Applied by the thread between two hops (even while inactive); asking for the
        quality already asked for does nothing. */
    void setQuality (SpectrogramQuality quality) noexcept;

    /** Any thread. Stores max(1, decimation) until the next automatic decimation overwrites it. */
    void setColumnDecimation (int decimation) noexcept;

    /** Any thread. Ceiling clamped to -80 … 0 dB, floor to -140 … ceiling - 1; ignored unless both are numbers. */
    void setDbRange (float floorDb, float ceilingDb) noexcept;

    /** Any thread. Clamped to 0 … 1; ignored unless a number. */
    void setSmoothingAlpha (float alpha) noexcept;

    /** Audio thread (the single producer). Never locks, allocates or waits, and in real time makes no
        system call. Non-finite samples are stored as 0; what does not fit into the FIFO is dropped. */
    void pushSamples (const float* samples, int numSamples) noexcept;

    /** The engine thread's step, public so a test can drive an engine whose thread is not started:
        honours the pending reset, quality and sample-rate requests, then, if active and a whole hop is
        waiting, consumes it (emitting a column when the frame is complete and not decimated away).
        Returns true when a hop was consumed. */
    bool processNextHop();

    /** Not the audio thread. Waits until the running thread has consumed every whole hop pushed so far
        and honoured every request, up to timeoutMs. For offline renders that draw the spectrogram. */
    bool waitUntilCaughtUp (int timeoutMs);

    using juce::Thread::isThreadRunning;

    /** Any thread. */
    int getNumRows() const noexcept { return numRows; }
    int getFftSize() const noexcept { return fftSize; }
    float getMinFrequency() const noexcept { return minFrequency; }
    int getHopSize() const noexcept { return publishedHopSize.load (std::memory_order_acquire); }
    int getColumnDecimation() const noexcept { return columnDecimation.load (std::memory_order_relaxed); }
    float getDbFloor() const noexcept { return dbFloor.load (std::memory_order_relaxed); }
    float getDbCeiling() const noexcept { return dbCeiling.load (std::memory_order_relaxed); }
    float getSmoothingAlpha() const noexcept { return smoothingAlpha.load (std::memory_order_relaxed); }
    bool isActive() const noexcept { return active.load (std::memory_order_acquire); }

    /** Any thread. The quality the thread has applied (a request may still be pending). */
    SpectrogramQuality getQuality() const noexcept { return appliedQuality.load (std::memory_order_acquire); }

    /** Any thread. The rate the rows are mapped for (8 kHz … 192 kHz): the top row is its Nyquist frequency. */
    double getMappedSampleRate() const noexcept { return mappedSampleRate.load (std::memory_order_acquire); }

private:
    void run() override;
    void waitForWork();
    double untilNextHopMs() const noexcept;
    void wakeThread() noexcept;
    bool hasPendingRequests() const noexcept;
    bool hasWork() const noexcept;
    bool isCaughtUp() const noexcept;

    void honourRequests();
    void applyQuality (SpectrogramQuality quality);
    void updateRowMapping (double rate);
    void updateAutoDecimation();
    bool readHop();
    void processFrame();
    void computeMagnitudes();
    void buildColumnFromMagnitudes();

    SpectrogramColumnBuffer& columns;

    const int fftOrder;
    const int fftSize;
    const int numRows;
    const int baseOverlap;
    const float minFrequency;
    const float baseTargetColumnRate;

    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;

    // Engine thread only (or the test driving it).
    int effectiveOverlap;
    float effectiveTargetColumnRate;
    int hopSize;
    int frameFill = 0;
    int frameCounter = 0;
    double lastMappedRate = 0.0;
    std::vector<float> transform, magnitudes, smoothed, hop, frame, column;
    std::vector<int> lowerBin, upperBin;
    std::vector<float> binFraction;
    std::vector<int> firstPooledBin, lastPooledBin; // empty (last < first) where rows are finer than bins

    // Settings and requests, written by any thread, read by the engine thread.
    std::atomic<bool> active { false };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<bool> mappingDirty { false };
    std::atomic<bool> resetRequested { false };
    std::atomic<SpectrogramQuality> requestedQuality { SpectrogramQuality::standard };
    std::atomic<float> dbFloor, dbCeiling, smoothingAlpha;
    std::atomic<int> columnDecimation { 1 };
    std::atomic<bool> nonFiniteInput { false }; // raised by the audio thread, reported by the engine thread

    // Published by the engine thread.
    std::atomic<SpectrogramQuality> appliedQuality { SpectrogramQuality::standard };
    std::atomic<int> publishedHopSize { 1 };
    std::atomic<double> mappedSampleRate { 0.0 };

    juce::AbstractFifo fifo;
    std::vector<float> fifoStorage;

    // The thread sleeps on wakeUp, until the next hop is due, after raising threadWaiting; whoever wants it
    // sooner clears the flag and signals, so a wake-up is given at most once per sleep and never locks.
    RealtimeSignal wakeUp;
    std::atomic<bool> threadWaiting { false };
    juce::WaitableEvent wentIdle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramEngine)
};

} // namespace ostrel
