#pragma once

#include "core/OstrelState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ostrel
{

/**
    The narrow rail of current readings: seven stacked cards (three loudness values, true peak,
    dynamic range, crest factor, correlation), each with an accent strip, its label and its value.
    Hot loudness and overs tint their card. It has no timer: the editor hands it every snapshot's
    readouts and it repaints.
*/
class StatsRailComponent : public juce::Component
{
public:
    /** One card of the rail, rebuilt on every paint. */
    struct StatRow
    {
        juce::String label;
        float value = 0.0f;
        juce::Colour accent;
    };

    StatsRailComponent() = default;

    /** Message thread. Replaces the shown readouts and repaints. */
    void setStats (const MeterReadouts& newReadouts);

    /** Message thread. True peak minus short-term loudness, unclamped. */
    float crestFactor() const noexcept;

    /** Any thread. The text shown for a row's value: two decimals for correlation, one otherwise,
        and "--" for a value that is not a finite number. */
    static juce::String formatValue (const juce::String& label, float value);

    /** Any thread. A row's card colour: red over 0 dBTP, blue above -9 LUFS, plain otherwise. */
    static juce::Colour tintedRowColour (const StatRow& row);

    /** Message thread. The rows as they are painted, top to bottom. */
    std::vector<StatRow> buildRows() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    MeterReadouts readouts {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatsRailComponent)
};

} // namespace ostrel
