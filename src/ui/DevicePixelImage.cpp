#include "ui/DevicePixelImage.h"

#include <cmath>

namespace ostrel
{

float DevicePixelImage::pixelScaleOf (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

float DevicePixelImage::pixelScaleOf (const juce::Component& component)
{
    const auto zoom = juce::Component::getApproximateScaleFactorForComponent (&component);

    if (! component.isShowing())
        return zoom;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (component.getScreenBounds());
    return zoom * (display != nullptr ? (float) display->scale : 1.0f);
}

bool DevicePixelImage::setSize (juce::Rectangle<int> newArea, float newPixelScale)
{
    area = newArea;
    pixelScale = newPixelScale > 0.0f && std::isfinite (newPixelScale) ? newPixelScale : 1.0f;

    const auto width = juce::jmax (1, juce::roundToInt ((float) area.getWidth() * pixelScale));
    const auto height = juce::jmax (1, juce::roundToInt ((float) area.getHeight() * pixelScale));

    if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
        return false;

    image = juce::Image (format, width, height, true);
    return true;
}

void DevicePixelImage::draw (juce::Graphics& g) const
{
    if (image.isValid() && ! area.isEmpty())
        g.drawImage (image, area.toFloat());
}

} // namespace ostrel
