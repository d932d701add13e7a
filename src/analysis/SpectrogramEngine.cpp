#include "analysis/SpectrogramEngine.h"

#include "core/NonFinite.h"

#include <algorithm>
#include <cmath>

namespace ostrel
{

namespace
{
constexpr int minRows = 128;
constexpr int minFftOrder = 8;
constexpr int maxFftOrder = 15;
constexpr int fifoFrames = 4; // the sample FIFO holds four FFT lengths
constexpr double fallbackSampleRate = 48000.0;
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 192000.0;
constexpr int frameCounterWrap = 1000000;
constexpr float silenceFloor = 1.0e-9f; // -180 dB

// While inactive the thread sleeps until a setting wakes it; the timeout only bounds a missed wake-up.
constexpr double idleWaitMs = 10.0;
// While active it sleeps until the next hop is due, a little late rather than early, and never long.
constexpr double hopWaitMarginMs = 0.2;
constexpr double maxHopWaitMs = 50.0;

// Each warning is written once per process, whichever engine meets it first.
std::atomic<bool> nonFiniteInputReported { false };
std::atomic<bool> nonFiniteMagnitudeReported { false };

// Copies into one FIFO region, storing non-finite samples as 0 so they cannot poison a frame.
// Returns true when it met one.
bool copySanitised (const float* source, float* destination, int count) noexcept
{
    auto nonFinite = false;

    for (int i = 0; i < count; ++i)
    {
        const auto finite = std::isfinite (source[i]);
        destination[i] = finite ? source[i] : 0.0f;
        nonFinite |= ! finite;
    }

    return nonFinite;
}
} // namespace

SpectrogramEngine::Parameters SpectrogramEngine::makeParameters (Quality quality) noexcept
{
    Parameters p;

    switch (quality)
    {
        case Quality::low:
            p.fftOrder = 11;
            p.overlap = 4;
            p.smoothingAlpha = 0.8f;
            p.targetColumnRate = 75.0f;
            break;
        case Quality::medium:
            break;
        case Quality::high:
            p.fftOrder = 13;
            p.targetColumnRate = 60.0f;
            break;
    }

    return p;
}

SpectrogramEngine::SpectrogramEngine (SpectrogramColumnBuffer& columnBuffer, int requestedRows, const Parameters& parameters)
    : juce::Thread ("KorvaneSpectro")
    , columns (columnBuffer)
    , fftOrder (juce::jlimit (minFftOrder, maxFftOrder, parameters.fftOrder))
    , fftSize (1 << fftOrder)
    , numRows (juce::jlimit (minRows, fftSize / 2, requestedRows))
    , baseOverlap (juce::jlimit (1, fftSize / 2, parameters.overlap))
    , minFrequency (std::isfinite (parameters.minFrequency) ? juce::jmax (1.0f, parameters.minFrequency) : 20.0f)
    , baseTargetColumnRate (std::isfinite (parameters.targetColumnRate) ? juce::jmax (1.0f, parameters.targetColumnRate) : 90.0f)
    , fft (fftOrder)
    , window ((size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false)
    , effectiveOverlap (baseOverlap)
    , effectiveTargetColumnRate (baseTargetColumnRate)
    , hopSize (juce::jmax (1, fftSize / baseOverlap))
    , transform ((size_t) fftSize * 2, 0.0f)
    , magnitudes ((size_t) fftSize / 2, 0.0f)
    , smoothed ((size_t) fftSize / 2, 0.0f)
    , hop ((size_t) hopSize, 0.0f) // the largest hop; high quality uses half of it
    , frame ((size_t) fftSize, 0.0f)
    , column ((size_t) numRows, 0.0f)
    , lowerBin ((size_t) numRows, 0)
    , upperBin ((size_t) numRows, 0)
    , binFraction ((size_t) numRows, 0.0f)
    , firstPooledBin ((size_t) numRows, 0)
    , lastPooledBin ((size_t) numRows, -1)
    , dbFloor (parameters.dbFloor)
    , dbCeiling (parameters.dbCeiling)
    , smoothingAlpha (juce::jlimit (0.0f, 1.0f, parameters.smoothingAlpha))
    , fifo (fifoFrames * fftSize)
    , fifoStorage ((size_t) (fifoFrames * fftSize), 0.0f)
{
    publishedHopSize.store (hopSize, std::memory_order_release);
    updateRowMapping (sampleRate.load (std::memory_order_relaxed));
    updateAutoDecimation();
}

SpectrogramEngine::~SpectrogramEngine()
{
    stop();
}

void SpectrogramEngine::start()
{
    if (! isThreadRunning())
        startThread();
}

void SpectrogramEngine::stop()
{
    setActive (false);
    signalThreadShouldExit();
    wakeUp.signal();

    // Waited for however long its hop takes: killed by force on a loaded machine, the thread would
    // die wherever it was while this object is freed under it.
    (void) waitForThreadToExit (-1);
}

//==============================================================================
void SpectrogramEngine::setActive (bool shouldBeActive) noexcept
{
    // Called for every audio block: only a change is stored, and only a start needs the thread.
    if (active.load (std::memory_order_relaxed) == shouldBeActive)
        return;

    active.store (shouldBeActive);

    if (shouldBeActive)
        wakeThread();
}

void SpectrogramEngine::setSampleRate (double newSampleRate) noexcept
{
    sampleRate.store (newSampleRate, std::memory_order_relaxed);
    mappingDirty.store (true);
    wakeThread();
}

void SpectrogramEngine::reset() noexcept
{
    resetRequested.store (true);
    wakeThread();
}

void SpectrogramEngine::setQuality (SpectrogramQuality quality) noexcept
{
    if (requestedQuality.exchange (quality) != quality)
        wakeThread();
}

void SpectrogramEngine::setColumnDecimation (int decimation) noexcept
{
    columnDecimation.store (juce::jmax (1, decimation), std::memory_order_relaxed);
}

void SpectrogramEngine::setDbRange (float floorDb, float ceilingDb) noexcept
{
    if (! std::isfinite (floorDb) || ! std::isfinite (ceilingDb))
        return;

    const auto ceiling = juce::jlimit (-80.0f, 0.0f, ceilingDb);
    dbCeiling.store (ceiling, std::memory_order_relaxed);
    dbFloor.store (juce::jlimit (-140.0f, ceiling - 1.0f, floorDb), std::memory_order_relaxed);
}

void SpectrogramEngine::setSmoothingAlpha (float alpha) noexcept
{
    if (std::isfinite (alpha))
        smoothingAlpha.store (juce::jlimit (0.0f, 1.0f, alpha), std::memory_order_relaxed);
}

void SpectrogramEngine::pushSamples (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return;

    {
        const auto scope = fifo.write (juce::jmin (numSamples, fifo.getTotalSize()));
        const auto nonFinite1 = copySanitised (samples, fifoStorage.data() + scope.startIndex1, scope.blockSize1);
        const auto nonFinite2 = copySanitised (samples + scope.blockSize1, fifoStorage.data() + scope.startIndex2, scope.blockSize2);

        // The audio thread does not log: the engine thread reports it.
        if (nonFinite1 || nonFinite2)
            nonFiniteInput.store (true, std::memory_order_relaxed);

        if (scope.blockSize1 + scope.blockSize2 == 0)
            return; // full: dropped
    }

    // In real time the thread wakes by itself when the next hop is due, so a push makes no system call;
    // only a backlog (audio coming faster than real time) wakes it early, before the FIFO overflows.
    if (fifo.getNumReady() >= fifo.getTotalSize() / 2)
        wakeThread();
}

//==============================================================================
void SpectrogramEngine::wakeThread() noexcept
{
    // The requests, the FIFO's indices and this flag are all sequentially consistent: either the thread
    // sees the request when it rechecks after raising its flag, or this sees the flag raised.
    if (threadWaiting.load() && threadWaiting.exchange (false))
        wakeUp.signal();
}

bool SpectrogramEngine::hasPendingRequests() const noexcept
{
    return resetRequested.load() || mappingDirty.load()
           || requestedQuality.load() != appliedQuality.load();
}

bool SpectrogramEngine::hasWork() const noexcept
{
    return hasPendingRequests() || (active.load() && fifo.getNumReady() >= publishedHopSize.load());
}

bool SpectrogramEngine::isCaughtUp() const noexcept
{
    // Raised only once the thread has finished its last hop and found nothing more to do.
    return threadWaiting.load() && ! hasWork();
}

void SpectrogramEngine::run()
{
    while (! threadShouldExit())
        if (! processNextHop())
            waitForWork();
}

void SpectrogramEngine::waitForWork()
{
    threadWaiting.store (true);

    if (! hasWork() && ! threadShouldExit())
    {
        wentIdle.signal();
        wakeUp.wait (untilNextHopMs());
    }

    threadWaiting.store (false);
}

double SpectrogramEngine::untilNextHopMs() const noexcept
{
    if (! active.load())
        return idleWaitMs;

    const auto rate = sampleRate.load (std::memory_order_relaxed);
    const auto missing = juce::jmax (1, hopSize - fifo.getNumReady());
    return juce::jmin (maxHopWaitMs, 1000.0 * missing / (rate > 0.0 ? rate : fallbackSampleRate) + hopWaitMarginMs);
}

bool SpectrogramEngine::waitUntilCaughtUp (int timeoutMs)
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! isCaughtUp())
    {
        if (! isThreadRunning() || juce::Time::getMillisecondCounterHiRes() >= giveUpAt)
            return false;

        // Not the audio thread: it may wake the thread at once rather than when the next hop is due.
        wakeThread();
        wentIdle.wait (1.0);
    }

    return true;
}

//==============================================================================
bool SpectrogramEngine::processNextHop()
{
    honourRequests();

    if (nonFiniteInput.load (std::memory_order_relaxed) && nonFiniteInput.exchange (false, std::memory_order_relaxed))
        reportOnce (nonFiniteInputReported, "SpectrogramEngine: non-finite input samples detected, treating them as 0");

    if (! active.load() || ! readHop())
        return false;

    processFrame();
    return true;
}

void SpectrogramEngine::honourRequests()
{
    if (resetRequested.exchange (false))
    {
        const auto dropped = fifo.read (fifo.getNumReady());
        juce::ignoreUnused (dropped);
        frameFill = 0;
        frameCounter = 0;
    }

    if (const auto quality = requestedQuality.load(); quality != appliedQuality.load (std::memory_order_relaxed))
        applyQuality (quality);

    if (mappingDirty.exchange (false))
    {
        updateRowMapping (sampleRate.load (std::memory_order_relaxed));
        updateAutoDecimation();
    }
}

void SpectrogramEngine::applyQuality (SpectrogramQuality quality)
{
    const auto high = quality == SpectrogramQuality::hq;
    effectiveOverlap = high ? baseOverlap * 2 : baseOverlap;
    effectiveTargetColumnRate = juce::jmax (1.0f, high ? baseTargetColumnRate * 2.0f : baseTargetColumnRate);
    hopSize = juce::jmax (1, fftSize / effectiveOverlap);

    std::fill (hop.begin(), hop.end(), 0.0f);
    frameFill = 0;
    frameCounter = 0;
    updateAutoDecimation();

    publishedHopSize.store (hopSize, std::memory_order_release);
    appliedQuality.store (quality, std::memory_order_release);
}

void SpectrogramEngine::updateRowMapping (double rate)
{
    rate = juce::jlimit (minSampleRate, maxSampleRate, rate > 0.0 ? rate : fallbackSampleRate);

    if (std::abs (rate - lastMappedRate) < 1.0)
        return;

    lastMappedRate = rate;

    const auto half = fftSize / 2;
    const auto nyquist = rate * 0.5;
    const auto lowLog = std::log10 ((double) minFrequency);
    const auto highLog = std::log10 (juce::jmax (nyquist, (double) minFrequency + 1.0));
    const auto binsPerHz = (double) half / nyquist;

    const auto binPosition = [&] (double row) {
        const auto t = numRows > 1 ? row / (double) (numRows - 1) : 0.0;
        return std::pow (10.0, lowLog + t * (highLog - lowLog)) * binsPerHz;
    };

    for (int i = 0; i < numRows; ++i)
    {
        const auto position = binPosition (i);
        const auto lower = (int) std::floor (position);

        lowerBin[(size_t) i] = juce::jlimit (0, half - 1, lower);
        upperBin[(size_t) i] = juce::jlimit (0, half - 1, juce::jmin (lower + 1, half - 1));
        binFraction[(size_t) i] = (float) juce::jlimit (0.0, 1.0, position - lower);

        // Where rows lie further apart than bins, a row also takes the loudest bin between the midpoints
        // to its neighbours, so a tone between two rows is not lost.
        firstPooledBin[(size_t) i] = juce::jlimit (0, half, (int) std::ceil (binPosition (i - 0.5)));
        lastPooledBin[(size_t) i] = juce::jlimit (-1, half - 1, (int) std::floor (binPosition (i + 0.5)));
    }

    mappedSampleRate.store (rate, std::memory_order_release);
}

void SpectrogramEngine::updateAutoDecimation()
{
    const auto rate = (float) sampleRate.load (std::memory_order_relaxed);

    if (! (rate > 0.0f) || ! (effectiveTargetColumnRate > 0.0f))
        return;

    const auto decimation = juce::roundToInt (rate / (float) hopSize / effectiveTargetColumnRate);
    columnDecimation.store (juce::jlimit (1, maxColumnDecimation, decimation), std::memory_order_relaxed);
}

bool SpectrogramEngine::readHop()
{
    if (fifo.getNumReady() < hopSize)
        return false;

    const auto scope = fifo.read (hopSize);
    std::copy_n (fifoStorage.data() + scope.startIndex1, scope.blockSize1, hop.data());
    std::copy_n (fifoStorage.data() + scope.startIndex2, scope.blockSize2, hop.data() + scope.blockSize1);
    return true;
}

void SpectrogramEngine::processFrame()
{
    // The frame keeps the newest FFT-size samples; after a full frame it holds FFT size - hop of them,
    // so consecutive frames overlap by that much.
    if (frameFill + hopSize > fftSize)
    {
        const auto keep = fftSize - hopSize;
        std::copy (frame.begin() + (frameFill - keep), frame.begin() + frameFill, frame.begin());
        frameFill = keep;
    }

    std::copy_n (hop.data(), hopSize, frame.data() + frameFill);
    frameFill += hopSize;

    if (frameFill < fftSize)
        return;

    ++frameCounter;
    const auto decimation = columnDecimation.load (std::memory_order_relaxed);

    if (decimation <= 1 || frameCounter % decimation == 0)
    {
        std::copy (frame.begin(), frame.end(), transform.begin());
        std::fill (transform.begin() + fftSize, transform.end(), 0.0f);
        window.multiplyWithWindowingTable (transform.data(), (size_t) fftSize);
        fft.performRealOnlyForwardTransform (transform.data());
        computeMagnitudes();
        buildColumnFromMagnitudes();
    }

    if (hopSize < fftSize)
    {
        std::copy (frame.begin() + hopSize, frame.end(), frame.begin());
        frameFill = fftSize - hopSize;
    }
    else
    {
        frameFill = 0;
    }

    if (frameCounter > frameCounterWrap)
        frameCounter = 0;
}

void SpectrogramEngine::computeMagnitudes()
{
    const auto alpha = smoothingAlpha.load (std::memory_order_relaxed);
    const auto scale = 1.0f / (float) fftSize;
    auto nonFinite = false;

    for (size_t i = 0; i < magnitudes.size(); ++i)
    {
        const auto re = transform[2 * i];
        const auto im = transform[2 * i + 1];
        auto magnitude = std::sqrt (re * re + im * im) * scale;

        // Samples are finite, but values near the float limit can still overflow the transform.
        if (! std::isfinite (magnitude))
        {
            magnitude = 0.0f;
            nonFinite = true;
        }

        magnitudes[i] = magnitude;
        auto value = alpha >= 1.0f ? magnitude : alpha * magnitude + (1.0f - alpha) * smoothed[i];

        // A non-finite value would stay in the recursion for good: it restarts from the new frame.
        if (! std::isfinite (value))
        {
            value = magnitude;
            nonFinite = true;
        }

        smoothed[i] = value;
    }

    if (nonFinite)
        reportOnce (nonFiniteMagnitudeReported, "SpectrogramEngine: non-finite magnitude detected, restarting the smoothing from the new frame");
}

void SpectrogramEngine::buildColumnFromMagnitudes()
{
    const auto floor = dbFloor.load (std::memory_order_relaxed);
    const auto ceiling = dbCeiling.load (std::memory_order_relaxed);
    const auto scale = ceiling != floor ? 1.0f / (ceiling - floor) : 1.0f;

    for (size_t row = 0; row < column.size(); ++row)
    {
        const auto a = smoothed[(size_t) lowerBin[row]];
        const auto b = smoothed[(size_t) upperBin[row]];
        auto linear = a + binFraction[row] * (b - a);

        for (auto bin = firstPooledBin[row]; bin <= lastPooledBin[row]; ++bin)
            linear = juce::jmax (linear, smoothed[(size_t) bin]);

        const auto db = 20.0f * std::log10 (juce::jmax (linear, silenceFloor));
        column[row] = juce::jlimit (0.0f, 1.0f, (db - floor) * scale);
    }

    columns.pushColumn (column.data(), (int) column.size());
}

} // namespace ostrel
