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

} // namespace ostrel
