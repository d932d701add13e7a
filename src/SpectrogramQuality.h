#pragma once

namespace ostrel
{

/** How finely the spectrogram is computed; saved with the session as "standard" or "hq". */
enum class SpectrogramQuality : int
{
    standard = 0,
    hq = 1
};

} // namespace ostrel
