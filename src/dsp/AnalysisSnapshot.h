#pragma once

#include "core/OstrelState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace ostrel
{

/**
    The analysis thread's published results. Each reading is stored with release order and then the
    version; a reader loads the version and the readings with acquire order. Every value is whole,
    though a reader racing a store sequence may see values of two consecutive passes.
*/
struct AnalysisSnapshot
{
    static constexpr float initialLoudness = noReadingDb;
    static constexpr float initialSideToMid = -60.0f;
    static constexpr float emptySpectrumDb = -120.0f;

    std::atomic<float> momentaryLufs { initialLoudness };
    std::atomic<float> shortTermLufs { initialLoudness };
    std::atomic<float> integratedLufs { initialLoudness };
    std::atomic<float> truePeakDb { initialLoudness };
    std::atomic<float> dynamicRangeDb { 0.0f };
    std::atomic<float> correlation { 0.0f };
    std::atomic<float> sideToMidDb { initialSideToMid };
    std::atomic<float> lowBandPower { 0.0f };
    std::atomic<float> transientsPerBeat { 0.0f };
    std::atomic<bool> clipping { false };
    std::atomic<float> loudnessRange { 0.0f };

    /** Which of the two spectrum buffers readers may use. */
    std::atomic<int> spectrumFrontIndex { 0 };
    std::array<std::vector<float>, 2> spectrum;
    std::atomic<double> spectrumSampleRate { 48000.0 };

    /** Analysis passes published since the last reset; 0 means no reading yet. */
    std::atomic<std::uint64_t> version { 0 };

    /** Analysis thread: publishes one pass's readings, then bumps the version. */
    void publish (const MeterReadouts& readings) noexcept;

    /** Analysis thread (or while it is stopped): readings and version back to their initial values. */
    void reset() noexcept;

    /** Any thread: the readings, each loaded with acquire order. */
    MeterReadouts load() const noexcept;
};

} // namespace ostrel
