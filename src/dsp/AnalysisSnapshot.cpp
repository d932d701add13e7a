#include "dsp/AnalysisSnapshot.h"

namespace ostrel
{

void AnalysisSnapshot::publish (const MeterReadouts& r) noexcept
{
    constexpr auto order = std::memory_order_release;
    momentaryLufs.store (r.momentaryLufs, order);
    shortTermLufs.store (r.shortTermLufs, order);
    integratedLufs.store (r.integratedLufs, order);
    truePeakDb.store (r.truePeakDb, order);
    dynamicRangeDb.store (r.dynamicRangeDb, order);
    correlation.store (r.correlation, order);
    sideToMidDb.store (r.sideToMidDb, order);
    lowBandPower.store (r.lowBandPower, order);
    transientsPerBeat.store (r.transientsPerBeat, order);
    clipping.store (r.clipping, order);
    loudnessRange.store (r.loudnessRange, order);
}

void AnalysisSnapshot::reset() noexcept
{
    constexpr auto order = std::memory_order_relaxed;
    momentaryLufs.store (initialLoudness, order);
    shortTermLufs.store (initialLoudness, order);
    integratedLufs.store (initialLoudness, order);
    truePeakDb.store (initialLoudness, order);
    dynamicRangeDb.store (0.0f, order);
    correlation.store (0.0f, order);
    sideToMidDb.store (initialSideToMid, order);
    lowBandPower.store (0.0f, order);
    transientsPerBeat.store (0.0f, order);
    clipping.store (false, order);
    loudnessRange.store (0.0f, order);
    version.store (0, std::memory_order_release);
}

MeterReadouts AnalysisSnapshot::load() const noexcept
{
    constexpr auto order = std::memory_order_acquire;
    MeterReadouts r;
    r.momentaryLufs = momentaryLufs.load (order);
    r.shortTermLufs = shortTermLufs.load (order);
    r.integratedLufs = integratedLufs.load (order);
    r.truePeakDb = truePeakDb.load (order);
    r.dynamicRangeDb = dynamicRangeDb.load (order);
    r.correlation = correlation.load (order);
    r.sideToMidDb = sideToMidDb.load (order);
    r.lowBandPower = lowBandPower.load (order);
    r.transientsPerBeat = transientsPerBeat.load (order);
    r.clipping = clipping.load (order);
    r.loudnessRange = loudnessRange.load (order);
    return r;
}

} // namespace ostrel
