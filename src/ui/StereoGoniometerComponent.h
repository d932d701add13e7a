#pragma once

#include "core/OstrelState.h"
#include "ui/DevicePixelImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ostrel
{

/**
    The stereo field display: each recent stereo sample pair is a dot, mid (left + right) up, side
    (left - right) across, inside two nested diamonds and a cross. A mono signal draws a vertical
    line, one channel inverted a horizontal one. The frame turns from faint white towards red, and
    thickens, while a share of the samples is both out of phase and beyond full scale.
*/
class StereoGoniometerComponent : public juce::Component, public juce::Timer
{
public:
    /** One dot: x on the side axis, y on the mid axis, both within -1 ... 1. */
    struct StereoPoint
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    struct PointUpdateResult
    {
        float outOfPhaseShare = 0.0f; ///< of the points, those out of phase and out of range (0 ... 1)
    };

    static constexpr int samplesPerTick = 2048; // tap pairs copied; every second one is used
    static constexpr int maxPoints = 60000;
    static constexpr int refreshRateHz = 60;
    static constexpr int logEveryTicks = 20;

    /** Message thread. Inactive, without a tap. */
    StereoGoniometerComponent();
    ~StereoGoniometerComponent() override;

    /** Message thread. The tap to read (not owned; null shows only the frame). */
    void setStereoTap (StereoTapBuffer* tap) noexcept { stereoTap = tap; }

    /** Message thread. An inactive view keeps its last dots and frame colour and reads nothing. */
    void setActive (bool shouldBeActive);
    bool isActive() const noexcept { return active; }

    /** Message thread. Copies the newest pairs from the tap and rebuilds the dots; the timer calls it. */
    void timerCallback() override;

    /** Message thread. Rebuilds the dots from the current pairs. */
    PointUpdateResult updatePointBuffers();

    void paint (juce::Graphics& g) override;

    const std::vector<StereoPoint>& getPoints() const noexcept { return points; }
    float getPhaseWarningLevel() const noexcept { return phaseWarningLevel; }

    /** Any thread. The debug line for a set of pairs: their count, each channel's range and whether
        the channels differ anywhere by more than 0.001. */
    static juce::String describePairs (const std::vector<float>& left, const std::vector<float>& right);

private:
    void renderDots (juce::Rectangle<int> area, float pixelScale, juce::Rectangle<float> square, float dotRadius);

    StereoTapBuffer* stereoTap = nullptr;
    std::vector<StereoTapBuffer::Sample> tapCopy;
    std::vector<float> left, right;
    bool active = false;
    int tickCount = 0;
    std::vector<StereoPoint> points;
    float phaseWarningLevel = 0.0f;

    // The dots are stamped into an image in device pixels and drawn in one go; it is rebuilt when
    // the dots, the size or the scale change.
    DevicePixelImage dots;
    juce::Rectangle<int> stampedBounds; // where stamped dots lie in the image, in its pixels
    std::uint64_t pointsVersion = 0, dotsVersion = ~std::uint64_t (0);
    std::vector<std::vector<juce::uint8>> dotKernels; // coverage per quarter-pixel offset
    float kernelRadius = 0.0f;
    int kernelSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoGoniometerComponent)
};

} // namespace ostrel
