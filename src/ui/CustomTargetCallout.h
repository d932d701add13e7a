#pragma once

#include "readings/DeliveryTarget.h"
#include "ui/UiScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ostrel
{

/**
    The small panel of "Custom…": a delivery target of one's own, typed as three numbers (integrated
    loudness, its tolerance and the true-peak ceiling). Apply hands a valid target to onApply and
    closes the call-out that shows the panel; anything else says what is wrong and keeps it open.
    Owned and deleted by that call-out box. Message thread.
*/
class CustomTargetCallout : public juce::Component
{
public:
    /** The values a target of one's own may take. */
    static constexpr double minLufs = -70.0, maxLufs = 0.0;
    static constexpr double maxToleranceLu = 10.0;
    static constexpr double minCeilingDb = -20.0, maxCeilingDb = 0.0;

    /** Sized for the window's scale, its fields filled with the initial target's values. */
    CustomTargetCallout (UiScale windowScale, const DeliveryTarget& initial);
    ~CustomTargetCallout() override;

    /** Called with the target Apply made. */
    std::function<void (const DeliveryTarget&)> onApply;

    /** Reads the fields: a valid target goes to onApply and the call-out closes; otherwise the status
        line says what to fix. */
    void apply();

    void resized() override;

    juce::TextEditor& getLoudnessField() noexcept { return loudnessField; }
    juce::TextEditor& getToleranceField() noexcept { return toleranceField; }
    juce::TextEditor& getCeilingField() noexcept { return ceilingField; }
    juce::TextButton& getApplyButton() noexcept { return applyButton; }
    const juce::Label& getStatusLabel() const noexcept { return status; }

private:
    const UiScale scale;

    juce::Label title { {}, "Custom target" };
    juce::Label loudnessLabel { {}, "Integrated (LUFS)" };
    juce::Label toleranceLabel { {}, juce::String::fromUTF8 ("Tolerance (\xc2\xb1 LU)") };
    juce::Label ceilingLabel { {}, "Max true peak (dBTP)" };
    juce::TextEditor loudnessField, toleranceField, ceilingField;
    juce::TextButton applyButton { "Apply" };
    juce::Label status;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomTargetCallout)
};

} // namespace ostrel
