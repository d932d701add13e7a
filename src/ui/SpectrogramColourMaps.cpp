#include "ui/SpectrogramColourMaps.h"

#include "ui/Palette.h"

namespace ostrel
{

namespace
{
template <size_t numStops>
juce::ColourGradient makeGradient (const palette::ColourStop (&stops)[numStops])
{
    juce::ColourGradient gradient (juce::Colour (stops[0].argb), 0.0f, 0.0f, juce::Colour (stops[numStops - 1].argb), 1.0f, 0.0f, false);

    for (size_t i = 1; i + 1 < numStops; ++i)
        gradient.addColour (stops[i].position, juce::Colour (stops[i].argb));

    return gradient;
}

std::vector<juce::Colour> makeLut (const juce::ColourGradient& gradient)
{
    std::vector<juce::PixelARGB> pixels ((size_t) spectrogramLutSize);
    gradient.createLookupTable (pixels.data(), spectrogramLutSize);

    std::vector<juce::Colour> colours;
    colours.reserve (pixels.size());

    // Every stop is opaque, so the premultiplied pixels are the colours themselves.
    for (const auto& p : pixels)
        colours.push_back (juce::Colour (p.getRed(), p.getGreen(), p.getBlue(), p.getAlpha()));

    return colours;
}

struct ColourTables
{
    std::vector<juce::Colour> classic = makeLut (makeGradient (palette::spectrogramClassic));
    std::vector<juce::Colour> heat = makeLut (makeGradient (palette::spectrogramHeat));
    std::vector<juce::Colour> midnight = makeLut (makeGradient (palette::spectrogramMidnight));
};
} // namespace

const std::vector<juce::Colour>& getSpectrogramLUT (SpectrogramColourMode mode)
{
    static const ColourTables tables;

    switch (mode)
    {
        case SpectrogramColourMode::heat:
            return tables.heat;
        case SpectrogramColourMode::midnight:
            return tables.midnight;
        case SpectrogramColourMode::classic:
            break;
    }

    return tables.classic;
}

} // namespace ostrel
