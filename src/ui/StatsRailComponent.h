#pragma once

#include "core/OstrelState.h"
#include "readings/Readings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ostrel
{

/**
    The narrow rail of current readings: stacked cards (the stats rail's list in src/readings), each
    with an accent strip, its label and its value. Hot loudness and overs tint their card. It has no
    timer: the editor hands it the newest readouts and it repaints. Until a reading arrives a card
    shows "--"; silence shows "-inf".
*/
class StatsRailComponent : public juce::Component
{
public:
    /** One card of the rail, rebuilt on every paint. A value that is not a number has no reading. */
    struct StatRow
    {
        const Reading* reading = nullptr;
        double value = 0.0;

        /** The value as the card shows it. */
        juce::String text() const { return reading->format (value); }
    };

    /** Where one card and its parts lie in the rail, and the label that fits. */
    struct CardLayout
    {
        juce::Rectangle<float> card, strip, label, value;
        juce::String labelText;
    };

    StatsRailComponent();

    /** Message thread. Replaces the shown readouts with measured ones and repaints. */
    void setStats (const MeterReadouts& newReadouts);

    /** Message thread. Back to "--" on every card until the next measured readouts. */
    void clearStats();

    /** Any thread. A row's card colour: red for a true peak over 0 dBTP, blue for loudness above
        -9 LUFS, plain otherwise. */
    static juce::Colour tintedRowColour (const StatRow& row);

    /** Message thread. The rows as they are painted, top to bottom. */
    std::vector<StatRow> buildRows() const;

    /** Message thread. The fonts of labels and values at the window's scale. */
    juce::Font getLabelFont() const;
    juce::Font getValueFont() const;

    /** Message thread. The reading's label, or its short form where the label is wider than width. */
    juce::String labelToShow (const Reading& reading, float width) const;

    /** Message thread. Laid out in resized(). */
    const std::vector<CardLayout>& getCardLayouts() const noexcept { return cards; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    MeterReadouts readouts {};
    bool hasReadings = false;
    std::vector<CardLayout> cards;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatsRailComponent)
};

} // namespace ostrel
