#include "ui/StereoGoniometerComponent.h"

#include "core/NonFinite.h"
#include "ui/Palette.h"
#include "ui/RefreshTimer.h"
#include "ui/UiScale.h"
#include "utils/Diagnostics.h"

#include <cmath>

namespace ostrel
{

namespace
{
constexpr float inputLimit = 1.5f;
constexpr float axisGain = 0.70710677f;
constexpr float frameInset = 5.0f;
constexpr float dotRadius = 2.0f;
constexpr int dotSubSteps = 4; // dot positions are kept to a quarter pixel

struct ScopeGeometry
{
    juce::Rectangle<float> square;
    juce::Point<float> centre;
    float pointRadius = 0.0f;
    float outerRadius = 0.0f;
};

ScopeGeometry computeScopeGeometry (juce::Rectangle<float> bounds, UiScale s)
{
    const auto area = bounds.reduced (s (frameInset));
    const auto size = juce::jmax (0.0f, juce::jmin (area.getWidth(), area.getHeight()));
    ScopeGeometry geometry;
    geometry.square = juce::Rectangle<float> (size, size).withCentre (area.getCentre());
    geometry.centre = geometry.square.getCentre();
    geometry.pointRadius = 0.8f * 0.5f * size;
    geometry.outerRadius = 0.95f * 0.5f * size;
    return geometry;
}

juce::String range (const std::vector<float>& values)
{
    if (values.empty())
        return "0,0";

    const auto [low, high] = std::minmax_element (values.begin(), values.end());
    return juce::String (*low, 3) + "," + juce::String (*high, 3);
}
} // namespace

StereoGoniometerComponent::StereoGoniometerComponent()
{
    left.reserve ((size_t) samplesPerTick);
    right.reserve ((size_t) samplesPerTick);
    setOpaque (true);
}

StereoGoniometerComponent::~StereoGoniometerComponent()
{
    stopTimer();
}

void StereoGoniometerComponent::setActive (bool shouldBeActive)
{
    setRefreshActive (*this, active, shouldBeActive, refreshRateHz);
}

void StereoGoniometerComponent::timerCallback()
{
    if (! active || stereoTap == nullptr)
        return;

    if (tapCopy.size() < (size_t) samplesPerTick)
        tapCopy.resize ((size_t) samplesPerTick);

    const auto copied = stereoTap->copyLatestForUI (tapCopy.data(), samplesPerTick);
    left.clear();
    right.clear();

    // The tap carries raw samples: a NaN or infinity would give a dot with no place.
    for (int i = 0; i < copied; i += 2)
    {
        left.push_back (finiteOr (tapCopy[(size_t) i].left));
        right.push_back (finiteOr (tapCopy[(size_t) i].right));
    }

    const auto result = updatePointBuffers();
    phaseWarningLevel = juce::jlimit (0.0f, 1.0f, 0.8f * phaseWarningLevel + 0.2f * result.outOfPhaseShare);
    repaint();

    if (++tickCount % logEveryTicks == 0 && Diagnostics::enabled())
        Diagnostics::write (describePairs (left, right));
}

StereoGoniometerComponent::PointUpdateResult StereoGoniometerComponent::updatePointBuffers()
{
    points.clear();
    ++pointsVersion;

    const auto n = (int) juce::jmin (left.size(), right.size());

    if (n <= 0)
        return {};

    const auto step = n > maxPoints ? juce::jmax (1, n / maxPoints) : 1;
    points.reserve ((size_t) juce::jmax (1, n / step));
    int outOfPhase = 0;

    for (int i = 0; i < n; i += step)
    {
        const auto l = juce::jlimit (-inputLimit, inputLimit, left[(size_t) i]);
        const auto r = juce::jlimit (-inputLimit, inputLimit, right[(size_t) i]);
        const auto x = juce::jlimit (-1.0f, 1.0f, axisGain * 0.5f * (l - r));
        const auto y = juce::jlimit (-1.0f, 1.0f, axisGain * 0.5f * (l + r));
        points.push_back ({ x, y });

        if (l * r < 0.0f && std::sqrt (x * x + y * y) > 1.0f)
            ++outOfPhase;
    }

    return { (float) outOfPhase / (float) points.size() };
}

juce::String StereoGoniometerComponent::describePairs (const std::vector<float>& leftValues, const std::vector<float>& rightValues)
{
    const auto n = juce::jmin (leftValues.size(), rightValues.size());
    bool differ = false;

    for (size_t i = 0; i < n && ! differ; ++i)
        differ = std::abs (leftValues[i] - rightValues[i]) > 0.001f;

    return "[StereoGoniometer] n=" + juce::String ((int) n) + " L[" + range (leftValues) + "] R[" + range (rightValues)
           + "] stereoDiff=" + (differ ? "true" : "false");
}

void StereoGoniometerComponent::renderDots (juce::Rectangle<int> area, float pixelScale, juce::Rectangle<float> square, float radius)
{
    if (dots.setSize (area, pixelScale))
        stampedBounds = {};

    const auto scale = dots.getPixelScale();
    const auto physicalRadius = radius * scale;

    if (physicalRadius != kernelRadius)
    {
        // One antialiased disc per quarter-pixel offset of its centre, as coverage.
        kernelRadius = physicalRadius;
        const auto half = (int) std::ceil (physicalRadius) + 1;
        kernelSize = 2 * half + 1;
        dotKernels.assign ((size_t) (dotSubSteps * dotSubSteps), std::vector<juce::uint8> ((size_t) (kernelSize * kernelSize)));

        for (int qy = 0; qy < dotSubSteps; ++qy)
            for (int qx = 0; qx < dotSubSteps; ++qx)
            {
                auto& kernel = dotKernels[(size_t) (qy * dotSubSteps + qx)];
                const auto cx = (float) half + ((float) qx + 0.5f) / (float) dotSubSteps;
                const auto cy = (float) half + ((float) qy + 0.5f) / (float) dotSubSteps;

                for (int ky = 0; ky < kernelSize; ++ky)
                    for (int kx = 0; kx < kernelSize; ++kx)
                    {
                        const auto distance = std::hypot ((float) kx + 0.5f - cx, (float) ky + 0.5f - cy);
                        const auto coverage = juce::jlimit (0.0f, 1.0f, physicalRadius + 0.5f - distance);
                        kernel[(size_t) (ky * kernelSize + kx)] = (juce::uint8) juce::roundToInt (255.0f * coverage);
                    }
            }
    }

    auto& image = dots.getImage();
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = stampedBounds.getY(); y < stampedBounds.getBottom(); ++y)
        std::fill_n (pixels.getLinePointer (y) + stampedBounds.getX() * pixels.pixelStride, stampedBounds.getWidth() * pixels.pixelStride, (juce::uint8) 0);

    const auto half = kernelSize / 2;
    const auto dotColour = juce::Colour (palette::goniometerDot).getPixelARGB(); // premultiplied
    const auto centre = square.getCentre();
    const auto pointRadius = 0.8f * 0.5f * square.getWidth();
    const auto imageBounds = image.getBounds();
    auto touched = juce::Rectangle<int>();

    for (const auto& point : points)
    {
        const auto px = (centre.x + point.x * pointRadius - (float) area.getX()) * scale;
        const auto py = (centre.y - point.y * pointRadius - (float) area.getY()) * scale;
        const auto fx = std::floor (px), fy = std::floor (py);
        const auto qx = juce::jlimit (0, dotSubSteps - 1, (int) ((px - fx) * (float) dotSubSteps));
        const auto qy = juce::jlimit (0, dotSubSteps - 1, (int) ((py - fy) * (float) dotSubSteps));
        const auto& kernel = dotKernels[(size_t) (qy * dotSubSteps + qx)];
        const auto stampOrigin = juce::Point<int> ((int) fx - half, (int) fy - half);
        const auto stamp = juce::Rectangle<int> (stampOrigin.x, stampOrigin.y, kernelSize, kernelSize).getIntersection (imageBounds);

        for (int y = stamp.getY(); y < stamp.getBottom(); ++y)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (stamp.getX(), y));
            const auto* coverage = kernel.data() + (y - stampOrigin.y) * kernelSize + (stamp.getX() - stampOrigin.x);

            for (int x = stamp.getX(); x < stamp.getRight(); ++x, ++pixel, ++coverage)
                if (*coverage != 0)
                    pixel->blend (dotColour, *coverage);
        }

        touched = touched.getUnion (stamp);
    }

    stampedBounds = touched;
    dotsVersion = pointsVersion;
}

void StereoGoniometerComponent::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto geometry = computeScopeGeometry (getLocalBounds().toFloat(), s);
    const auto cx = geometry.centre.x, cy = geometry.centre.y;

    g.fillAll (juce::Colour (palette::scopePanel));

    juce::Path frame;

    for (const auto radius : { geometry.pointRadius, geometry.outerRadius })
    {
        frame.startNewSubPath (cx, cy - radius);
        frame.lineTo (cx + radius, cy);
        frame.lineTo (cx, cy + radius);
        frame.lineTo (cx - radius, cy);
        frame.closeSubPath();
    }

    frame.startNewSubPath (cx, geometry.square.getY());
    frame.lineTo (cx, geometry.square.getBottom());
    frame.startNewSubPath (geometry.square.getX(), cy);
    frame.lineTo (geometry.square.getRight(), cy);

    const auto level = juce::jlimit (0.0f, 1.0f, phaseWarningLevel);
    g.setColour (juce::Colour (palette::goniometerFrame).interpolatedWith (juce::Colour (palette::goniometerWarning), level));
    g.strokePath (frame, juce::PathStrokeType (s (1.0f + level)));

    if (points.empty() || geometry.square.isEmpty())
        return;

    // The image covers the scope square and a dot's overhang, in whole logical pixels.
    const auto area = geometry.square.expanded (s (dotRadius) + 1.0f).getSmallestIntegerContainer();
    const auto pixelScale = DevicePixelImage::pixelScaleOf (g);

    if (dotsVersion != pointsVersion || area != dots.getArea() || pixelScale != dots.getPixelScale() || s (dotRadius) * pixelScale != kernelRadius)
        renderDots (area, pixelScale, geometry.square, s (dotRadius));

    g.setOpacity (1.0f); // images take the current colour's opacity, still the frame's
    dots.draw (g);
}

} // namespace ostrel
