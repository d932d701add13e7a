#pragma once

#include "core/OstrelState.h"
#include "readings/DeliveryTarget.h"
#include "readings/Readings.h"
#include "ui/LoudnessScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace ostrel
{

/**
    The narrow rail of readings: the stats rail's sections in src/readings (the programme since the
    last reset, then the live readings), each under its heading as stacked cards with an accent strip,
    a label, a value and, where there is room, its unit. With a delivery target, the target's verdict
    on the programme follows the programme's cards: where the integrated loudness lies against the
    target, then the verdict in korvane-analyse's words (the gain, the peak reduction it would need,
    a true peak over the ceiling). Loudness reads in the shared loudness scale's unit. Overs, hot loudness
    and a missed target tint their card. It has no timer: the editor hands it the newest readouts and it
    repaints. Until a reading arrives a card shows "--"; silence shows "-inf".
*/
class StatsRailComponent : public juce::Component
{
public:
    /** One reading's card, rebuilt on every paint. A value that is not a number has no reading. */
    struct StatRow
    {
        const Reading* reading = nullptr;
        double value = 0.0;

        /** The value as the card shows it. */
        juce::String text() const { return reading->format (value); }
    };

    /** What a card shows: a reading's, or one line of the target's verdict. */
    struct Card
    {
        juce::String label, shortLabel, value, unit;
        juce::Colour accent, background;
    };

    /** Where one card and its parts lie in the rail, and the label that fits (a reading's card; a
        verdict card's label follows the verdict and is fitted as it is painted). The unit's place is
        empty where the rail is too narrow for units. */
    struct CardLayout
    {
        juce::Rectangle<float> card, strip, label, value, unit;
        juce::String labelText;
    };

    /** A section's heading, and on its right what fits of its detail (the target's values). */
    struct HeadingLayout
    {
        juce::Rectangle<float> area;
        juce::String text, detail;
    };

    /** The verdict's lines at most: where the loudness lies against the target, then what
        korvane-analyse says of it, a phrase a line ("gain -5.5 dB", "peak reduction after the gain
        2.1 dB", "true peak 1.3 dB over"), or "pass". */
    static constexpr int verdictCardCount = 4;

    StatsRailComponent();

    /** Message thread. Replaces the shown readouts with measured ones and repaints. */
    void setStats (const MeterReadouts& newReadouts);
    /** Message thread. The readings the rail shows. */
    const MeterReadouts& getStats() const noexcept { return readouts; }

    /** Message thread. Back to "--" on every card until the next measured readouts. */
    void clearStats();

    /** Message thread. The delivery target the programme is judged against; none shows no verdict. */
    void setTarget (const std::optional<DeliveryTarget>& newTarget);
    const std::optional<DeliveryTarget>& getTarget() const noexcept { return target; }

    /** Message thread. The scale loudness readings are shown in: LUFS, or LU from its reference. */
    void setLoudnessScale (const LoudnessScale& newScale);
    const LoudnessScale& getLoudnessScale() const noexcept { return loudnessScale; }

    /** Message thread. The target's verdict on the shown programme; nothing without a target. */
    std::optional<DeliveryTarget::Verdict> judge() const;

    /** Any thread. A reading card's colour: red for a true peak over the ceiling (the target's, or
        0 dBTP without one), amber for a reading the verdict failed on, blue for loudness above
        -9 LUFS, plain otherwise. */
    static juce::Colour tintedRowColour (const StatRow& row, const std::optional<DeliveryTarget>& target = std::nullopt,
                                         const DeliveryTarget::Verdict& verdict = {});

    /** Message thread. The readings' rows as they are painted, top to bottom. */
    std::vector<StatRow> buildRows() const;

    /** Message thread. The readings' cards as they are painted, top to bottom, loudness in the unit of
        the loudness scale. */
    std::vector<Card> buildCards() const;

    /** Message thread. The verdict's cards as they are painted, top to bottom; none without a target. */
    std::vector<Card> buildVerdictCards() const;

    /** Message thread. The fonts at the window's scale. */
    juce::Font getLabelFont() const;
    juce::Font getValueFont() const;
    juce::Font getUnitFont() const;
    juce::Font getHeadingFont() const;

    /** Message thread. The label, or its short form where the label is wider than width. */
    juce::String labelToShow (const juce::String& label, const juce::String& shortLabel, float width) const;
    juce::String labelToShow (const Reading& reading, float width) const { return labelToShow (reading.label, reading.shortLabel, width); }

    /** Message thread. Laid out in resized(): the readings' cards in the order of the rail's list,
        the verdict's cards, and the headings top to bottom. */
    const std::vector<CardLayout>& getCardLayouts() const noexcept { return cards; }
    const std::vector<CardLayout>& getVerdictLayouts() const noexcept { return verdictCards; }
    const std::vector<HeadingLayout>& getHeadingLayouts() const noexcept { return headings; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    Card cardFor (const StatRow& row, const DeliveryTarget::Verdict& verdict) const;
    CardLayout layOutCard (juce::Rectangle<float> area, float valueWidth, float unitWidth) const;
    HeadingLayout layOutTargetHeading (juce::Rectangle<float> area) const;
    void paintCard (juce::Graphics& g, const CardLayout& layout, const Card& card, const juce::String& labelText) const;

    MeterReadouts readouts {};
    bool hasReadings = false;
    std::optional<DeliveryTarget> target;
    LoudnessScale loudnessScale;
    std::vector<CardLayout> cards, verdictCards;
    std::vector<HeadingLayout> headings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatsRailComponent)
};

} // namespace ostrel
