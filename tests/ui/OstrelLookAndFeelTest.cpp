#include <gtest/gtest.h>

#include "ui/OstrelLookAndFeel.h"
#include "ui/RenderProbe.h"

using ostrel::OstrelLookAndFeel;
using ostrel::test::colourDistance;

namespace
{
struct ColourCase
{
    int colourId;
    juce::uint32 argb;
};

class OstrelLookAndFeelTest : public ::testing::Test
{
protected:
    OstrelLookAndFeel lookAndFeel;
    juce::Component editor;

    void SetUp() override { editor.setLookAndFeel (&lookAndFeel); }
    void TearDown() override { editor.setLookAndFeel (nullptr); }
};

juce::Image paintPill (int width, int height, juce::Colour background, bool highlighted, bool down)
{
    OstrelLookAndFeel::PillButtonLookAndFeel pill;
    juce::TextButton button ("Reset");
    button.setSize (width, height);

    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    pill.drawButtonBackground (g, button, background, highlighted, down);
    return image;
}
} // namespace

TEST_F (OstrelLookAndFeelTest, ChildrenWithoutTheirOwnColoursInheritThePalette)
{
    const ColourCase cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff10141b },
        { juce::Slider::thumbColourId, 0xff64ffda },
        { juce::Slider::trackColourId, 0xff1f2a35 },
        { juce::ComboBox::backgroundColourId, 0xff1a212b },
        { juce::ComboBox::arrowColourId, 0xffffffff },
        { juce::TextButton::buttonColourId, 0xff1a212b },
        { juce::TextButton::textColourOnId, 0xffffffff },
        { juce::TextButton::textColourOffId, 0xffffffff },
        { juce::Label::textColourId, 0xffd0d7e3 },
    };

    juce::Label label;
    editor.addAndMakeVisible (label);

    for (const auto& c : cases)
        EXPECT_EQ (label.findColour (c.colourId).getARGB(), c.argb) << "colour id " << std::hex << c.colourId;
}

TEST_F (OstrelLookAndFeelTest, ALabelDrawsItsTextInThePaletteColour)
{
    juce::Label label ("label", "LUFS");
    label.setFont (juce::Font (20.0f, juce::Font::bold));
    label.setBounds (0, 0, 80, 30);
    editor.setBounds (0, 0, 80, 30);
    editor.addAndMakeVisible (label);

    const auto image = ostrel::test::renderComponent (editor);
    EXPECT_GT (ostrel::test::countPixelsNear (image, image.getBounds(), juce::Colour (0xffd0d7e3), 8), 10);
}

TEST (PillButtonLookAndFeel, FillsACapsuleShadedByButtonState)
{
    struct Case
    {
        int width, height;
        bool highlighted, down;
        float brightening;
    };

    const Case cases[] = {
        { 80, 24, false, false, 0.0f },
        { 80, 24, true, false, 0.1f },
        { 80, 24, false, true, 0.2f },
        { 80, 24, true, true, 0.2f }, // pressed wins over hovered
        { 24, 24, false, false, 0.0f },
        { 200, 50, true, false, 0.1f },
    };

    const auto background = juce::Colour (0xff2e63b8);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " hl=" + juce::String ((int) c.highlighted) + " down=" + juce::String ((int) c.down));

        const auto image = paintPill (c.width, c.height, background, c.highlighted, c.down);
        const auto expected = c.brightening > 0.0f ? background.brighter (c.brightening) : background;

        EXPECT_LE (colourDistance (image.getPixelAt (c.width / 2, c.height / 2), expected), 1);

        // Corners of radius height / 2: the corner pixels stay empty, the middle of each end is filled.
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (c.width - 2, c.height - 2).getAlpha(), 0);
        EXPECT_GT (image.getPixelAt (2, c.height / 2).getAlpha(), 200);
        EXPECT_GT (image.getPixelAt (c.width - 3, c.height / 2).getAlpha(), 200);
    }
}

TEST (PillButtonLookAndFeel, DrawsAFaintWhiteRim)
{
    const auto background = juce::Colour (0xff202020);
    const auto image = paintPill (80, 24, background, false, false);

    // The top edge, away from the rounded ends, carries the rim: lighter than the fill.
    const auto rim = image.getPixelAt (40, 0);
    EXPECT_GT (rim.getBrightness(), background.getBrightness());
    EXPECT_LE (colourDistance (image.getPixelAt (40, 12), background), 1);
}

TEST_F (OstrelLookAndFeelTest, ComboBoxesFollowTheWindowsScale)
{
    const struct
    {
        float factor, fontHeight;
        int textWidth;
    } cases[] = { { 1.0f, 12.0f, 90 }, { 2.0f, 24.0f, 60 }, { 0.5f, 9.0f, 105 } }; // text: 120 less the arrow zone

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.factor);
        lookAndFeel.setUiScale ({ c.factor });
        juce::ComboBox box;
        editor.addAndMakeVisible (box);
        box.setBounds (0, 0, 120, 24);
        juce::Label label;
        lookAndFeel.positionComboBoxText (box, label);

        EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (box).getHeight(), c.fontHeight);
        EXPECT_EQ (label.getWidth(), c.textWidth);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), c.fontHeight);
    }
}
