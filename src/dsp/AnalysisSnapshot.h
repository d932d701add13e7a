#pragma once

#include "dsp/ProgrammeMeter.h"

#include <cstdint>

namespace ostrel
{

/** One publication of the analysis thread: the readings of a pass with the programme's summary, and
    the passes published since the last reset (0: no reading yet). Published and read whole, so a
    reader never mixes two passes. */
struct AnalysisSnapshot
{
    MeterReadouts readouts = ProgrammeMeter::noReadings();
    std::uint64_t version = 0;
};

} // namespace ostrel
