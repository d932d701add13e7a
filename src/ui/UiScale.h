#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel
{

/**
    The window's scale: 1 at the default 1400 x 900 size, otherwise the smaller of the two size
    ratios (the editor's layout). Every length a view draws (font heights, stroke widths, corner
    radii, dots, markers, paddings, text insets) goes through it, so that the window looks the same
    at every size, only larger or smaller.
*/
struct UiScale
{
    /** Below this a font stops shrinking with the window. */
    static constexpr float minFontHeight = 9.0f;

    float factor = 1.0f;

    /** A length given at the default size. */
    float operator() (float length) const noexcept { return length * factor; }

    /** A font height given at the default size, never smaller than a legible 9 px (or than its own
        height, where that is already smaller). */
    float fontHeight (float height) const noexcept { return juce::jmax (juce::jmin (height, minFontHeight), height * factor); }

    juce::Font font (float height, int styleFlags = juce::Font::plain) const { return { fontHeight (height), styleFlags }; }

    /** The factor for a box that only holds text of a font given at the default size: it follows
        the font, so where the floor holds the font up the box grows with it and the text still fits. */
    float textBoxFactor (float fontHeightAtDefault) const noexcept { return fontHeight (fontHeightAtDefault) / fontHeightAtDefault; }

    /** Message thread. The scale of the window the component is drawn in, as the editor set it on the
        window's look and feel; 1 for a view outside the window. */
    static UiScale of (const juce::Component& component);
};

} // namespace ostrel
