#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::grid
{

/** One template section laid out on a grid: bars counted from 1, samples end-exclusive. */
struct ScaledSection
{
    std::string label;
    int startBar = 1;                  ///< first bar, counted from 1
    int endBar = 1;                    ///< last bar, inclusive
    int64_t startSample = 0;           ///< first sample
    int64_t endSample = 0;             ///< end sample, exclusive
    std::optional<std::string> colour; ///< "#RRGGBB"
    int bars = 0;                      ///< length in bars
    bool truncated = false;            ///< cut short at the grid's totalSamples
};

} // namespace ostrel::grid
