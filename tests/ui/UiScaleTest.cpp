#include <gtest/gtest.h>

#include "ui/OstrelLookAndFeel.h"
#include "ui/UiScale.h"

TEST (UiScale, LengthsScaleAndFontsKeepALegibleFloor)
{
    struct Case
    {
        float factor, length, scaledLength, fontHeight, scaledFontHeight;
    };

    const Case cases[] = {
        { 1.0f, 10.0f, 10.0f, 13.0f, 13.0f }, // the default size changes nothing
        { 2.0f, 10.0f, 20.0f, 13.0f, 26.0f },
        { 0.5f, 10.0f, 5.0f, 20.0f, 10.0f },
        { 0.5f, 10.0f, 5.0f, 13.0f, 9.0f }, // would be 6.5: held at 9
        { 0.5f, 10.0f, 5.0f, 8.0f, 8.0f },  // already below the floor: never larger than at the default size
    };

    for (const auto& c : cases)
    {
        const ostrel::UiScale scale { c.factor };
        EXPECT_FLOAT_EQ (scale (c.length), c.scaledLength);
        EXPECT_FLOAT_EQ (scale.fontHeight (c.fontHeight), c.scaledFontHeight) << c.factor << " " << c.fontHeight;
        EXPECT_FLOAT_EQ (scale.font (c.fontHeight, juce::Font::bold).getHeight(), c.scaledFontHeight);

        // A box that only holds the text grows with the font, floor included.
        EXPECT_FLOAT_EQ (scale.textBoxFactor (c.fontHeight) * c.fontHeight, c.scaledFontHeight);
    }
}

TEST (UiScale, ReachesControlsThatHaveALookAndFeelOfTheirOwn)
{
    ostrel::OstrelLookAndFeel windowLookAndFeel;
    juce::LookAndFeel_V4 ownLookAndFeel;
    juce::Component window, panel;
    juce::TextButton button;
    window.setLookAndFeel (&windowLookAndFeel);
    window.addChildComponent (panel);
    panel.addChildComponent (button);
    button.setLookAndFeel (&ownLookAndFeel);

    windowLookAndFeel.setUiScale ({ 2.0f });
    EXPECT_FLOAT_EQ (ostrel::UiScale::of (panel).factor, 2.0f);
    EXPECT_FLOAT_EQ (ostrel::UiScale::of (button).factor, 2.0f);

    // Outside any window the default size holds.
    panel.removeChildComponent (&button);
    EXPECT_FLOAT_EQ (ostrel::UiScale::of (button).factor, 1.0f);

    button.setLookAndFeel (nullptr);
    window.setLookAndFeel (nullptr);
}
