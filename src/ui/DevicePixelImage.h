#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel
{

/**
    An image a view keeps between paints (a scrolling spectrogram, a picture rendered once and then
    blitted), held in device pixels: the area it covers times the pixel scale of the screen it is
    painted on. So it stays crisp on high-density displays and under a host's zoom, where an image
    of the area's own size would be stretched and blurred. The view writes into it in device pixels
    and draws it back over the area, which is given in the view's own (logical) pixels.
*/
class DevicePixelImage
{
public:
    /** An opaque picture may use RGB: the window copies its pixels instead of blending them. */
    explicit DevicePixelImage (juce::Image::PixelFormat pixelFormat = juce::Image::ARGB) noexcept
        : format (pixelFormat)
    {
    }

    /** Message thread, in paint. Device pixels per logical pixel of the context. */
    static float pixelScaleOf (juce::Graphics& g);

    /** Message thread. Device pixels per logical pixel where the component is shown now: the
        display's scale times any zoom of the component and its parents (the zoom alone while it is
        not on screen). For use outside paint, in resized or a timer. */
    static float pixelScaleOf (const juce::Component& component);

    /** Message thread. Sizes the image for an area at a pixel scale. When its size in device pixels
        changes it is made anew, cleared, and true is returned: the view then redraws what it holds. */
    bool setSize (juce::Rectangle<int> newArea, float newPixelScale);

    /** Message thread, in paint. setSize for the area at the context's pixel scale. */
    bool prepare (juce::Graphics& g, juce::Rectangle<int> newArea) { return setSize (newArea, pixelScaleOf (g)); }

    /** Message thread. Draws the whole image over its area. */
    void draw (juce::Graphics& g) const;

    juce::Image& getImage() noexcept { return image; }
    const juce::Image& getImage() const noexcept { return image; }
    juce::Rectangle<int> getArea() const noexcept { return area; }
    float getPixelScale() const noexcept { return pixelScale; }

private:
    juce::Image::PixelFormat format;
    juce::Image image;
    juce::Rectangle<int> area;
    float pixelScale = 1.0f;
};

} // namespace ostrel
