#pragma once

namespace ostrel
{

/** The colour map of the spectrogram; the preferences keep it as "classic", "heat" or "midnight". */
enum class SpectrogramColourMode : int
{
    classic = 0,
    heat = 1,
    midnight = 2
};

/** The colour box's item id of a mode: heat 2, midnight 3, anything else 1. */
constexpr int spectrogramColourModeToComboId (SpectrogramColourMode mode) noexcept
{
    return mode == SpectrogramColourMode::heat ? 2 : mode == SpectrogramColourMode::midnight ? 3
                                                                                             : 1;
}

/** The mode of a colour box item id: 2 heat, 3 midnight, anything else classic. */
constexpr SpectrogramColourMode spectrogramColourModeFromComboId (int id) noexcept
{
    return id == 2 ? SpectrogramColourMode::heat : id == 3 ? SpectrogramColourMode::midnight
                                                           : SpectrogramColourMode::classic;
}

} // namespace ostrel
