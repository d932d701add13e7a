#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{

/** How finely the spectrogram is computed; saved with the session as "standard" or "hq". */
enum class SpectrogramQuality : int
{
    standard = 0,
    hq = 1
};

/** "hq" or "standard". */
inline juce::String toText (SpectrogramQuality quality)
{
    return quality == SpectrogramQuality::hq ? "hq" : "standard";
}

/** Read leniently: "hq" in any case with blanks around it is hq; anything else is standard. */
inline SpectrogramQuality spectrogramQualityFromText (const juce::String& text)
{
    return text.trim().equalsIgnoreCase ("hq") ? SpectrogramQuality::hq : SpectrogramQuality::standard;
}

} // namespace ostrel
