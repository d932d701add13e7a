#include <gtest/gtest.h>

#include "ui/DevicePixelImage.h"
#include "ui/RenderProbe.h"

#include <limits>

namespace
{
/** A view that keeps a picture of thin vertical lines (one logical pixel wide, every fourth pixel)
    between paints, either in device pixels or, as a naive view would, at its own size. */
class LinesView : public juce::Component
{
public:
    explicit LinesView (bool inDevicePixels)
        : devicePixels (inDevicePixels)
    {
    }

    void paint (juce::Graphics& g) override
    {
        const auto scale = devicePixels ? ostrel::DevicePixelImage::pixelScaleOf (g) : 1.0f;

        if (cache.setSize (getLocalBounds(), scale))
        {
            ++renders;
            juce::Graphics image (cache.getImage());
            image.addTransform (juce::AffineTransform::scale (cache.getPixelScale()));
            image.fillAll (juce::Colours::black);
            image.setColour (juce::Colours::white);

            for (int x = 0; x < getWidth(); x += 4)
                image.fillRect (x, 0, 1, getHeight());
        }

        cache.draw (g);
    }

    ostrel::DevicePixelImage cache;
    int renders = 0;

private:
    bool devicePixels;
};

/** Paints a component as a screen of the given density would: every logical pixel is scale device pixels. */
juce::Image renderAtDensity (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale), juce::roundToInt ((float) component.getHeight() * scale), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

/** Pixels of a row that are neither the line colour nor the background: the blur of a stretched image. */
int blurredPixels (const juce::Image& image, int y)
{
    int count = 0;

    for (int x = 0; x < image.getWidth(); ++x)
        if (const auto argb = image.getPixelAt (x, y).getARGB(); argb != 0xffffffff && argb != 0xff000000)
            ++count;

    return count;
}
} // namespace

TEST (DevicePixelImage, KeepsAPictureCrispOnAHighDensityScreen)
{
    LinesView crisp (true), naive (false);

    for (auto* view : { &crisp, &naive })
        view->setSize (60, 20);

    for (const auto density : { 1.0f, 2.0f, 3.0f })
    {
        SCOPED_TRACE (density);
        const auto image = renderAtDensity (crisp, density);

        EXPECT_EQ (crisp.cache.getImage().getWidth(), juce::roundToInt (60 * density));
        EXPECT_EQ (crisp.cache.getImage().getHeight(), juce::roundToInt (20 * density));
        EXPECT_EQ (blurredPixels (image, image.getHeight() / 2), 0);

        // Each line is exactly as many device pixels wide as the density says.
        int lit = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, image.getHeight() / 2).getARGB() == 0xffffffff ? 1 : 0;

        EXPECT_EQ (lit, 15 * juce::roundToInt (density));
    }

    // An image of the view's own size is stretched on the same screen, and blurs.
    const auto stretched = renderAtDensity (naive, 2.0f);
    EXPECT_GT (blurredPixels (stretched, stretched.getHeight() / 2), 15);
}

TEST (DevicePixelImage, IsMadeAnewOnlyWhenItsSizeInDevicePixelsChanges)
{
    LinesView view (true);
    view.setSize (60, 20);

    renderAtDensity (view, 2.0f);
    renderAtDensity (view, 2.0f);
    EXPECT_EQ (view.renders, 1);

    renderAtDensity (view, 1.0f); // moved to another screen
    EXPECT_EQ (view.renders, 2);

    view.setSize (61, 20);
    renderAtDensity (view, 1.0f);
    EXPECT_EQ (view.renders, 3);

    // Nonsense scales fall back to one device pixel per pixel; an empty area still gives a valid image.
    ostrel::DevicePixelImage image;
    image.setSize ({ 0, 0, 10, 10 }, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (image.getImage().getWidth(), 10);
    image.setSize ({}, 0.0f);
    EXPECT_TRUE (image.getImage().isValid());
}

TEST (DevicePixelImage, ReadsTheZoomOfAViewOutsidePaint)
{
    juce::Component window, view;
    window.addAndMakeVisible (view);
    EXPECT_FLOAT_EQ (ostrel::DevicePixelImage::pixelScaleOf (view), 1.0f);

    // A host that zooms the window (the framework's editor scale is such a transform).
    window.setTransform (juce::AffineTransform::scale (1.5f));
    EXPECT_FLOAT_EQ (ostrel::DevicePixelImage::pixelScaleOf (view), 1.5f);
}
