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
        int textWidth, textInset;
    } cases[] = { { 1.0f, 12.0f, 90, 5 }, { 2.0f, 24.0f, 60, 10 }, { 0.5f, 9.0f, 105, 2 } }; // text: 120 less the arrow zone

    juce::ComboBox box;
    box.addItem ("Midnight", 1);
    editor.addAndMakeVisible (box);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.factor);
        lookAndFeel.setUiScale ({ c.factor });
        box.setBounds (0, 0, 120, 24);
        box.resized();

        // The box's own text label, as the framework draws it: scaled once, not twice.
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getWidth(), c.textWidth);
        EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (*label).getHeight(), c.fontHeight);
        EXPECT_EQ (lookAndFeel.getLabelBorderSize (*label).getLeft(), c.textInset);
    }
}

namespace
{
/** The ink of text or lines in a colour: the bounding box of the pixels close to it. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour colour, int tolerance)
{
    juce::Rectangle<int> ink;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}
} // namespace

TEST_F (OstrelLookAndFeelTest, LabelsAndButtonTextFollowTheWindowScale)
{
    juce::Label label ("title", "KORVANE");
    label.setFont (juce::Font (16.0f, juce::Font::bold));
    juce::TextButton button ("Reset");
    editor.addAndMakeVisible (label);
    editor.addAndMakeVisible (button);

    struct Case
    {
        float scale;
        int buttonHeight;
        float labelFont, buttonFont;
        juce::BorderSize<int> border;
    };

    // At the default size the framework's own figures: 16 px (at most 0.6 of the height) for a
    // button, the label's own font and its 1/5 px border.
    const Case cases[] = {
        { 1.0f, 50, 16.0f, 16.0f, { 1, 5, 1, 5 } },
        { 1.0f, 20, 16.0f, 12.0f, { 1, 5, 1, 5 } },
        { 2.0f, 100, 32.0f, 32.0f, { 2, 10, 2, 10 } },
        { 0.5f, 26, 9.0f, 9.0f, { 0, 2, 0, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        lookAndFeel.setUiScale ({ c.scale });
        EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (label).getHeight(), c.labelFont);
        EXPECT_TRUE (lookAndFeel.getLabelFont (label).isBold());
        EXPECT_EQ (lookAndFeel.getLabelBorderSize (label), c.border);
        EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, c.buttonHeight).getHeight(), c.buttonFont);

        OstrelLookAndFeel::PillButtonLookAndFeel pill;
        button.setLookAndFeel (&pill);
        EXPECT_FLOAT_EQ (pill.getTextButtonFont (button, c.buttonHeight).getHeight(), c.buttonFont);
        button.setLookAndFeel (nullptr);
    }
}

TEST_F (OstrelLookAndFeelTest, TheToggleIsTheFrameworksAtTheDefaultSizeAndScalesWithTheWindow)
{
    juce::ToggleButton toggle ("HQ");
    toggle.setBounds (0, 0, 56, 24);
    editor.setBounds (0, 0, 56, 24);
    editor.addAndMakeVisible (toggle);

    juce::LookAndFeel_V4 framework;
    juce::Component plain;
    plain.setBounds (0, 0, 56, 24);
    plain.setLookAndFeel (&framework);
    juce::ToggleButton reference ("HQ");
    reference.setBounds (0, 0, 56, 24);
    plain.addAndMakeVisible (reference);

    const auto sameColours = [] (juce::Component& c) {
        c.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
        c.setColour (juce::ToggleButton::tickColourId, juce::Colours::white);
        c.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::white);
    };
    sameColours (toggle);
    sameColours (reference);

    for (const auto on : { false, true })
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        reference.setToggleState (on, juce::dontSendNotification);
        const auto ours = ostrel::test::renderComponent (editor);
        const auto theirs = ostrel::test::renderComponent (plain);

        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 56; ++x)
                ASSERT_EQ (ours.getPixelAt (x, y).getARGB(), theirs.getPixelAt (x, y).getARGB()) << x << "," << y << " on=" << on;
    }

    // Twice the window: the box, the tick and the text twice as large, the text still whole.
    const auto atDefault = inkBounds (ostrel::test::renderComponent (editor), juce::Colours::white, 60);
    lookAndFeel.setUiScale ({ 2.0f });
    toggle.setBounds (0, 0, 112, 48);
    editor.setBounds (0, 0, 112, 48);
    const auto doubled = inkBounds (ostrel::test::renderComponent (editor), juce::Colours::white, 60);
    EXPECT_NEAR (doubled.getWidth(), 2 * atDefault.getWidth(), 3);
    EXPECT_NEAR (doubled.getHeight(), 2 * atDefault.getHeight(), 3);
    EXPECT_LE (doubled.getRight(), 112);

    plain.setLookAndFeel (nullptr);
}

TEST_F (OstrelLookAndFeelTest, ThePillsRimFollowsTheWindowScale)
{
    OstrelLookAndFeel::PillButtonLookAndFeel pill;
    juce::TextButton button ("Reset");
    editor.addAndMakeVisible (button);
    button.setLookAndFeel (&pill);
    const auto background = juce::Colour (0xff202020);

    for (const auto scale : { 1.0f, 2.0f })
    {
        lookAndFeel.setUiScale ({ scale });
        button.setSize (juce::roundToInt (80 * scale), juce::roundToInt (24 * scale));
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        pill.drawButtonBackground (g, button, background, false, false);

        // A rim one pixel wide at the default size, two at twice the size.
        EXPECT_GT (image.getPixelAt (button.getWidth() / 2, 0).getBrightness(), background.getBrightness() + 0.05f);
        EXPECT_EQ (image.getPixelAt (button.getWidth() / 2, 1).getBrightness() > background.getBrightness() + 0.05f, scale > 1.0f);
    }

    button.setLookAndFeel (nullptr);
}
