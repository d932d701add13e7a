#pragma once

#include "ui/UiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel
{

/**
    The editor's dark palette and its default sans-serif face, on top of the framework's dark
    scheme. Set on the whole editor so every child inherits it unless it sets its own colours.
    It also carries the window's scale, and draws the framework's labels, text buttons and toggle
    buttons through it, so their text, insets and tick boxes grow and shrink with the window.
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

        /** Message thread. */
        juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PillButtonLookAndFeel)
    };

    /** Message thread. */
    OstrelLookAndFeel();
    ~OstrelLookAndFeel() override;

    /** Message thread. The window's scale; the editor sets it before it lays out its children. */
    void setUiScale (UiScale newScale) noexcept { scale = newScale; }
    UiScale getUiScale() const noexcept { return scale; }

    /** Combo boxes: the framework's look, with text, arrow and edges at the window's scale. The font
        is given at the default size, as for any label: the box's label scales it. */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;

    /** Message thread. A label's own font and border are given at the default size. */
    juce::Font getLabelFont (juce::Label& label) override;
    juce::BorderSize<int> getLabelBorderSize (juce::Label& label) override;

    /** Message thread. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    /** The framework's text button font (16 px, at most 0.6 of the height), at the window's scale. */
    static juce::Font scaledTextButtonFont (const juce::TextButton& button, int buttonHeight);

    UiScale scale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelLookAndFeel)
};

} // namespace ostrel
