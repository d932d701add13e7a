#include "report/ReportDrawing.h"

namespace ostrel
{

namespace
{
// The framework's font height spans the face's ascender to its descender, not its em: for DejaVu
// Sans that is (1901 + 483) / 2048 em.
constexpr float fontHeightPerEm = 2384.0f / 2048.0f;
} // namespace

juce::Font ReportDrawing::font (float size, bool bold)
{
    return { fontFamily, size * fontHeightPerEm, bold ? juce::Font::bold : juce::Font::plain };
}

float ReportDrawing::textWidth (const juce::String& text, float size, bool bold)
{
    return font (size, bold).getStringWidthFloat (text);
}

} // namespace ostrel
