#pragma once

#include "core/OstrelState.h"
#include "readings/DeliveryTarget.h"
#include "ui/LoudnessScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace ostrel
{

/**
    The loudness meter beside the rail: momentary and short-term loudness as two bars, the integrated
    loudness as a marker across both, on the shared loudness scale with its marks labelled, and with a
    delivery target its level as a line over its tolerance band. The scale's name above the bars is the
    switch that steps through the scales. It has no timer: the editor hands it the newest readouts.
*/
class LoudnessBarComponent : public juce::Component
{
public:
    LoudnessBarComponent();

    /** Message thread. The newest readouts, or none (nothing measured yet: no bars). */
    void setReadings (const std::optional<MeterReadouts>& newReadouts);

    /** Message thread. The scale the bars, marks and target are drawn on. */
    void setScale (const LoudnessScale& newScale);
    const LoudnessScale& getScale() const noexcept { return scale; }

    /** Message thread. The target whose level and tolerance are marked; none marks nothing. */
    void setTarget (const std::optional<DeliveryTarget>& newTarget);

    /** Message thread. Called when the scale's switch is clicked. */
    std::function<void()> onScaleSwitchClicked;

    /** Message thread. Laid out in resized(): the scale's switch, the column of mark labels, and the
        two bars (momentary, then short-term). */
    juce::Rectangle<int> getSwitchArea() const noexcept { return switchArea; }
    juce::Rectangle<float> getLabelColumn() const noexcept { return labelColumn; }
    juce::Rectangle<float> getMomentaryBar() const noexcept { return momentaryBar; }
    juce::Rectangle<float> getShortTermBar() const noexcept { return shortTermBar; }

    /** Message thread. The y of a loudness (LUFS) on the bars' scale. */
    float yOf (double lufs) const noexcept { return scale.toY (lufs, momentaryBar.getY(), momentaryBar.getBottom()); }

    /** Message thread. Where each mark is labelled: its loudness (LUFS) and the mark's y. */
    std::vector<std::pair<double, float>> getMarks() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void paintBar (juce::Graphics& g, juce::Rectangle<float> bar, float lufs, juce::Colour colour) const;

    std::optional<MeterReadouts> readouts;
    LoudnessScale scale;
    std::optional<DeliveryTarget> target;
    juce::Rectangle<int> switchArea;
    juce::Rectangle<float> labelColumn, momentaryBar, shortTermBar, captionRow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessBarComponent)
};

} // namespace ostrel
