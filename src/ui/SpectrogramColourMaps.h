#pragma once

#include "ui/SpectrogramColourMode.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ostrel
{

/** Entries of each colour table. */
constexpr int spectrogramLutSize = 512;

/** Any thread. The 512 colours of a map, from its floor (index 0) to its top; an unknown mode gives
    classic. The three tables are built together on the first call and live until the program ends. */
const std::vector<juce::Colour>& getSpectrogramLUT (SpectrogramColourMode mode);

} // namespace ostrel
