#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <optional>

namespace juce
{
// The framework's own message pump (Linux): delivers what callAsync posted, without a dispatch loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace ostrel::test
{

/** Delivers every message posted so far (and those they post in turn). */
inline void dispatchPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** A click on a button as the user makes it: through the button's own click path. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    dispatchPendingMessages();
}

/** A plain left-button mouse event on a component, at a position in its own coordinates. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position.toFloat(),
             juce::ModifierKeys(),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position.toFloat(),
             now,
             1,
             false };
}

/** Paints a component (and its children) into a software image, without any window or display. */
inline juce::Image renderComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

/** Largest difference over the red, green, blue and alpha channels. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()), std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}

/** How many pixels of an area are within tolerance of a colour: text or a line drawn in it leaves some. */
inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;

    return count;
}

/** The top of what is drawn in a colour within an area (a line's crest): the topmost row holding pixels
    within tolerance of it, at the middle of those pixels. Nothing where the area holds none. */
inline std::optional<juce::Point<float>> topOfColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        int count = 0, sumOfX = 0;

        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
            {
                ++count;
                sumOfX += x;
            }
        }

        if (count > 0)
            return juce::Point<float> ((float) sumOfX / (float) count, (float) y);
    }

    return std::nullopt;
}

} // namespace ostrel::test
