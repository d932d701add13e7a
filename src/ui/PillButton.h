#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace ostrel
{

/**
    A pill of the window's header: its text centred, after a status light where it has one and before
    a chevron where a click opens a menu. Background and font are its look and feel's (the window's
    pill style, which scales with the window). Message thread.
*/
class PillButton : public juce::TextButton
{
public:
    PillButton() = default;

    /** A light in this colour before the text; none without. */
    void setLight (std::optional<juce::Colour> colour);
    std::optional<juce::Colour> getLight() const noexcept { return light; }

    /** A chevron after the text: a click opens a menu. */
    void setShowsChevron (bool shouldShow);

    /** The width the pill needs to show this text whole, with its light, chevron and rounded ends. */
    float widthFor (const juce::String& content) const;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Font textFont() const;
    float lightDiameter() const;

    std::optional<juce::Colour> light;
    bool showsChevron = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButton)
};

} // namespace ostrel
