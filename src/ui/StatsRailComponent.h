#pragma once

#include "core/OstrelState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace ostrel
{

/**
    The narrow rail of current readings: seven stacked cards (three loudness values, true peak,
    dynamic range, crest factor, correlation), each with an accent strip, its label and its value.
    Hot loudness and overs tint their card. It has no timer: the editor hands it every snapshot's
    readouts and it repaints. Until a reading arrives a card shows "--"; silence shows "-inf".
*/
class StatsRailComponent : public juce::Component
{
public:
    /** One card of the rail, rebuilt on every paint. A value that is not a number has no reading. */
    struct StatRow
    {
        juce::String label;
        float value = 0.0f;
        juce::Colour accent;
        juce::String shortLabel; ///< shown instead of the label where the label does not fit
    };

    /** Where one card and its parts lie in the rail, and the label that fits. */
    struct CardLayout
    {
        juce::Rectangle<float> card, strip, label, value;
        juce::String labelText;
    };

    static constexpr int numRows = 7;

    StatsRailComponent() = default;

    /** Message thread. Replaces the shown readouts with measured ones and repaints. */
    void setStats (const MeterReadouts& newReadouts);

    /** Message thread. Back to "--" on every card until the next measured readouts. */
    void clearStats();

    /** Message thread. True peak minus short-term loudness, unclamped. */
    float crestFactor() const noexcept;

    /** Any thread. The text shown for a row's value: "--" without a reading, "-inf" for loudness or
        true peak at the floor of its meter (silence), otherwise two decimals for correlation and one
        for every other row. */
    static juce::String formatValue (const juce::String& label, float value);

    /** Any thread. A row's card colour: red over 0 dBTP, blue above -9 LUFS, plain otherwise. */
    static juce::Colour tintedRowColour (const StatRow& row);

    /** Message thread. The rows as they are painted, top to bottom. */
    std::vector<StatRow> buildRows() const;

    /** Message thread. The fonts of labels and values at the window's scale. */
    juce::Font getLabelFont() const;
    juce::Font getValueFont() const;

    /** Message thread. The row's label, or its short form where the label is wider than width. */
    juce::String labelToShow (const StatRow& row, float width) const;

    /** Message thread. Laid out in resized(). */
    const std::array<CardLayout, numRows>& getCardLayouts() const noexcept { return cards; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    MeterReadouts readouts {};
    bool hasReadings = false;
    std::array<CardLayout, numRows> cards {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatsRailComponent)
};

} // namespace ostrel
