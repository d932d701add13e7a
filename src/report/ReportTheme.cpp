#include "report/ReportTheme.h"

#include "ui/Palette.h"

namespace ostrel
{

const ReportTheme& ReportTheme::dark()
{
    using juce::Colour;
    static const ReportTheme theme {
        Colour (palette::windowBackground), Colour (palette::readingsPanel), Colour (palette::hairline), Colour (palette::gridMark), Colour (palette::gridFaint),
        Colour (palette::strongText), Colour (palette::labelText), Colour (palette::dimText),
        Colour (palette::loudness), Colour (palette::shortTermLoudness), Colour (palette::integratedLoudness), Colour (palette::truePeak), Colour (palette::truePeak),
        Colour (palette::deliveryTarget), Colour (palette::loudnessRangeBand),
        Colour (palette::verdictPass), Colour (palette::verdictFail)
    };
    return theme;
}

const ReportTheme& ReportTheme::light()
{
    using juce::Colour;
    // The dark palette's hues, deepened until they hold their contrast on white.
    static const ReportTheme theme {
        Colour (0xffffffff), Colour (0xfff6f7f9), Colour (0xffb4bac2), Colour (0xffc9ced5), Colour (0xffe3e6ea),
        Colour (0xff101418), Colour (0xff262c34), Colour (0xff4b535e),
        Colour (0xff0a3a8a), Colour (0xff2f6fce), Colour (0xff1d2129), Colour (0xffa3211a), Colour (0xffa3211a),
        Colour (0xff2e7d32), Colour (0xff6a3fb0),
        Colour (0xff1e6b23), Colour (0xffa3211a)
    };
    return theme;
}

const ReportTheme* ReportTheme::named (const juce::String& name)
{
    if (name == "dark")
        return &dark();

    if (name == "light")
        return &light();

    return nullptr;
}

} // namespace ostrel
