#pragma once

namespace ostrel
{

/** The spectrogram's colour map; the preferences keep the user's choice as "classic", "heat" or "midnight". */
enum class SpectrogramColourMode : int
{
    classic = 0,
    heat = 1,
    midnight = 2
};

} // namespace ostrel
