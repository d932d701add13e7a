#pragma once

#include "ui/UiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel
{

/**
    The editor's dark palette and its default sans-serif face, on top of the framework's dark
    scheme. Set on the whole editor so every child inherits it unless it sets its own colours.
*/
class OstrelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /**
        The one rounded "pill" style of the window, used by the Reset button: full semicircle ends,
        a shade brighter when hovered or pressed, and a faint white rim.
    */
    class PillButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        PillButtonLookAndFeel() = default;
        ~PillButtonLookAndFeel() override = default;

        /** Message thread. */
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButtonLookAndFeel)
    };

    /** Message thread. */
    OstrelLookAndFeel();
    ~OstrelLookAndFeel() override;

    /** Message thread. The window's scale; the editor sets it before it lays out its children. */
    void setUiScale (UiScale newScale) noexcept { scale = newScale; }
    UiScale getUiScale() const noexcept { return scale; }

    /** Combo boxes: the framework's look, with text, arrow and edges at the window's scale. */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;

private:
    UiScale scale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelLookAndFeel)
};

} // namespace ostrel
