#include <gtest/gtest.h>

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
    }
}
