#include "ui/StatsRailComponent.h"

#include "dsp/ProgrammeMeter.h"
#include "ui/Palette.h"
#include "ui/UiScale.h"

#include <cmath>
#include <limits>

namespace ostrel
{

namespace
{
constexpr float loudThresholdLufs = -9.0f;
constexpr double overThresholdDb = 0.0;
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// Lengths at the default size.
constexpr float railCorner = 6.0f;
constexpr float railPadding = 10.0f;
constexpr float cardGap = 2.0f;
constexpr float cardCorner = 4.2f;
constexpr float accentStripWidth = 4.0f;
constexpr float accentStripCorner = 2.0f;
constexpr float textInsetX = 8.0f;
constexpr float textInsetY = 1.0f;
constexpr float unitGap = 4.0f;
constexpr float headingPadding = 8.0f;
constexpr float headingInsetX = 2.0f;
constexpr float labelFontHeight = 13.0f;
constexpr float valueFontHeight = 15.0f;
constexpr float unitFontHeight = 11.0f;
constexpr float headingFontHeight = 11.0f;
constexpr float accentAlpha = 0.85f;
constexpr float valueBrightening = 0.15f;

// The values' share of a card's text: a verdict's values are short, its labels long.
constexpr float valueShare = 0.45f;
constexpr float verdictValueShare = 0.4f;

// The widest values a card may show, for the room the units need beside them.
constexpr auto widestReading = "-120.0";
constexpr auto widestVerdict = "+120.0";
constexpr auto verdictUnits = { "LU", "dB" };

/** One decimal and its sign ("+2.3", "-0.4", "0.0"): a change to make, or a distance from the target. */
juce::String signedText (double value)
{
    const auto text = juce::String (value, 1);

    if (text.containsOnly ("-0."))
        return "0.0";

    return text.startsWithChar ('-') ? text : "+" + text;
}

juce::Colour over (juce::uint32 tint)
{
    return juce::Colour (palette::card).overlaidWith (juce::Colour (tint));
}
} // namespace

StatsRailComponent::StatsRailComponent()
    : cards (readings::railCards().size())
{
}

void StatsRailComponent::setStats (const MeterReadouts& newReadouts)
{
    readouts = newReadouts;
    hasReadings = true;
    repaint();
}

void StatsRailComponent::clearStats()
{
    hasReadings = false;
    repaint();
}

void StatsRailComponent::setLoudnessScale (const LoudnessScale& newScale)
{
    loudnessScale = newScale;
    repaint();
}

void StatsRailComponent::setTarget (const std::optional<DeliveryTarget>& newTarget)
{
    target = newTarget;
    resized(); // the verdict's cards come or go
}

std::optional<DeliveryTarget::Verdict> StatsRailComponent::judge() const
{
    if (! target.has_value())
        return std::nullopt;

    return target->judge (hasReadings ? readouts : ProgrammeMeter::noReadings());
}

juce::Colour StatsRailComponent::tintedRowColour (const StatRow& row, const std::optional<DeliveryTarget>& target,
                                                  const DeliveryTarget::Verdict& verdict)
{
    const auto ceiling = target.has_value() ? target->maxTruePeakDb : overThresholdDb;

    // Written as "greater than" so that NaN, which compares false, is never tinted.
    if (row.reading->kind == ReadingKind::truePeak && row.value > ceiling)
        return over (palette::overTint);

    if (target.has_value() && verdict.fails (*row.reading))
        return over (palette::targetMissedTint);

    if (row.reading->kind == ReadingKind::loudness && row.value > loudThresholdLufs)
        return over (palette::hotLoudnessTint);

    return juce::Colour (palette::card);
}

std::vector<StatsRailComponent::StatRow> StatsRailComponent::buildRows() const
{
    std::vector<StatRow> rows;
    rows.reserve (cards.size());

    // A dynamic range or a crest needs a programme to measure: none while the short-term loudness
    // reads as silence (a decaying peak hold over a silent window is no crest).
    const auto silent = readings::shortTerm.shown (readouts) <= (double) readings::shortTerm.silenceFloor;

    // Nothing measured yet: NaN, which shows as "--" and is never tinted.
    for (const auto* reading : readings::railCards())
    {
        const auto needsProgramme = reading == &readings::dynamicRange || reading == &readings::crest;
        rows.push_back ({ reading, hasReadings && ! (needsProgramme && silent) ? reading->shown (readouts) : noValue });
    }

    return rows;
}

std::vector<StatsRailComponent::Card> StatsRailComponent::buildCards() const
{
    const auto verdict = judge().value_or (DeliveryTarget::Verdict {});
    std::vector<Card> result;

    for (const auto& row : buildRows())
        result.push_back (cardFor (row, verdict));

    return result;
}

std::vector<StatsRailComponent::Card> StatsRailComponent::buildVerdictCards() const
{
    const auto verdict = judge();

    if (! verdict.has_value())
        return {};

    const auto plain = juce::Colour (palette::card);

    if (! verdict->measurable)
        return { { "Not measurable", "No reading", "--", {}, juce::Colour (palette::dimText), plain } };

    // The distance from the target is the gain's opposite: -10.4 LU away takes +10.4 dB.
    const auto loudnessMissed = verdict->fails (readings::integrated);
    const auto status = ! loudnessMissed        ? Card { "Within tolerance", "Within", {}, "LU", juce::Colour (palette::targetMet), over (palette::targetMetTint) }
                        : verdict->gainDb < 0.0 ? Card { "Too loud", {}, {}, "LU", juce::Colour (palette::targetMissed), over (palette::targetMissedTint) }
                                                : Card { "Too quiet", {}, {}, "LU", juce::Colour (palette::targetMissed), over (palette::targetMissedTint) };
    std::vector<Card> lines { status };
    lines[0].value = signedText (-verdict->gainDb);

    if (verdict->passes())
        lines.push_back ({ verdict->describe(), {}, {}, {}, juce::Colour (palette::targetMet), plain });

    // Then the verdict in the words korvane-analyse and the report use, a phrase a line; the status
    // card has already said "too loud" or "too quiet".
    for (const auto& failure : verdict->failures)
    {
        const auto peak = failure.rule == &readings::maxTruePeak;
        auto phrases = DeliveryTarget::Verdict::phrasesOf (failure);

        if (! peak)
            phrases.remove (0);

        for (const auto& phrase : phrases)
        {
            const auto overCeiling = peak || phrase.startsWith ("peak reduction");
            lines.push_back ({ phrase, {}, {}, {}, juce::Colour (overCeiling ? palette::truePeak : palette::loudness), overCeiling ? over (palette::overTint) : plain });
        }
    }

    return lines;
}

StatsRailComponent::Card StatsRailComponent::cardFor (const StatRow& row, const DeliveryTarget::Verdict& verdict) const
{
    auto text = row.text();
    auto unit = juce::String (row.reading->unit);

    // On a relative scale loudness reads in LU from its reference; "--" and "-inf" stay as they are.
    if (row.reading->kind == ReadingKind::loudness && loudnessScale.isRelative() && text != "--" && text != "-inf")
    {
        text = signedText (loudnessScale.toShown (row.value));
        unit = loudnessScale.unit();
    }

    // A unit beside "--" would read as a value.
    return { row.reading->label, row.reading->shortLabel, text, text == "--" ? juce::String() : unit,
             juce::Colour (row.reading->colour), tintedRowColour (row, target, verdict) };
}

juce::Font StatsRailComponent::getLabelFont() const
{
    return UiScale::of (*this).font (labelFontHeight);
}

juce::Font StatsRailComponent::getValueFont() const
{
    return UiScale::of (*this).font (valueFontHeight, juce::Font::bold);
}

juce::Font StatsRailComponent::getUnitFont() const
{
    return UiScale::of (*this).font (unitFontHeight);
}

juce::Font StatsRailComponent::getHeadingFont() const
{
    return UiScale::of (*this).font (headingFontHeight, juce::Font::bold);
}

juce::String StatsRailComponent::labelToShow (const juce::String& label, const juce::String& shortLabel, float width) const
{
    if (shortLabel.isEmpty() || getLabelFont().getStringWidthFloat (label) <= width)
        return label;

    return shortLabel;
}

void StatsRailComponent::paintCard (juce::Graphics& g, const CardLayout& layout, const Card& card, const juce::String& labelText) const
{
    const auto s = UiScale::of (*this);

    g.setColour (card.background);
    g.fillRoundedRectangle (layout.card, s (cardCorner));
    g.setColour (juce::Colour (palette::cardEdge));
    g.drawRoundedRectangle (layout.card, s (cardCorner), s (1.0f));

    g.setColour (card.accent.withAlpha (accentAlpha));
    g.fillRoundedRectangle (layout.strip, s (accentStripCorner));

    g.setColour (juce::Colour (palette::cardLabelText));
    g.setFont (getLabelFont());

    // A line of the verdict's words has the whole card, on two lines where one is too narrow.
    if (card.value.isEmpty())
    {
        const auto area = layout.label.getUnion (layout.value).getUnion (layout.unit.isEmpty() ? layout.value : layout.unit);
        const auto lines = juce::jmax (1, (int) (area.getHeight() / getLabelFont().getHeight()));
        g.drawFittedText (labelText, area.toNearestInt(), juce::Justification::centredLeft, lines, 0.7f);
        return;
    }

    g.drawText (labelText, layout.label, juce::Justification::centredLeft, false);

    g.setColour (card.accent.brighter (valueBrightening));
    g.setFont (getValueFont());
    g.drawText (card.value, layout.value, juce::Justification::centredRight, false);

    if (! layout.unit.isEmpty() && card.unit.isNotEmpty())
    {
        g.setColour (juce::Colour (palette::dimText));
        g.setFont (getUnitFont());
        g.drawText (card.unit, layout.unit, juce::Justification::centredLeft, false);
    }
}

void StatsRailComponent::paint (juce::Graphics& g)
{
    const auto s = UiScale::of (*this);
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (palette::readingsPanel));
    g.fillRoundedRectangle (bounds, s (railCorner));
    g.setColour (juce::Colour (palette::panelEdge));
    g.drawRoundedRectangle (bounds.reduced (s (0.5f)), s (railCorner), s (1.0f));

    for (const auto& heading : headings)
    {
        const auto area = heading.area.reduced (s (headingInsetX), 0.0f);
        g.setColour (juce::Colour (palette::dimText));
        g.setFont (getHeadingFont());
        g.drawText (heading.text, area, juce::Justification::centredLeft, false);
        g.setFont (getUnitFont());
        g.drawText (heading.detail, area, juce::Justification::centredRight, false);
    }

    const auto shown = buildCards();

    for (size_t i = 0; i < shown.size(); ++i)
        paintCard (g, cards[i], shown[i], cards[i].labelText);

    const auto lines = buildVerdictCards();

    for (size_t i = 0; i < lines.size() && i < verdictCards.size(); ++i)
        paintCard (g, verdictCards[i], lines[i], lines[i].value.isEmpty() ? lines[i].label : labelToShow (lines[i].label, lines[i].shortLabel, verdictCards[i].label.getWidth()));
}

StatsRailComponent::CardLayout StatsRailComponent::layOutCard (juce::Rectangle<float> area, float valueWidth, float unitWidth) const
{
    const auto s = UiScale::of (*this);
    CardLayout layout;
    layout.card = area.reduced (0.0f, s (cardGap));

    auto rest = layout.card;
    layout.strip = rest.removeFromLeft (s (accentStripWidth));

    auto text = rest.reduced (s (textInsetX), s (textInsetY));
    auto value = text.removeFromRight (valueWidth);
    layout.label = text;

    // One column for every card's unit, so that the values line up on their right edge.
    if (unitWidth > 0.0f)
    {
        layout.unit = value.removeFromRight (unitWidth);
        value.removeFromRight (s (unitGap));
    }

    layout.value = value;
    return layout;
}

StatsRailComponent::HeadingLayout StatsRailComponent::layOutTargetHeading (juce::Rectangle<float> area) const
{
    const auto s = UiScale::of (*this);
    HeadingLayout heading { area, target->title().toUpperCase(), target->describeValues() };

    // The target's values where they fit beside its name; its name alone otherwise.
    const auto room = area.getWidth() - 2.0f * s (headingInsetX) - getHeadingFont().getStringWidthFloat (heading.text) - s (textInsetX);

    if (getUnitFont().getStringWidthFloat (heading.detail) > room)
        heading.detail.clear();

    return heading;
}

void StatsRailComponent::resized()
{
    const auto s = UiScale::of (*this);
    auto content = getLocalBounds().toFloat().reduced (s (railPadding));
    const auto& sections = readings::railSections();

    const auto withTarget = target.has_value();
    const auto numHeadings = (int) sections.size() + (withTarget ? 1 : 0);
    const auto numCards = (int) cards.size() + (withTarget ? verdictCardCount : 0);
    const auto headingHeight = getHeadingFont().getHeight() + s (headingPadding);
    const auto pitch = juce::jmax (0.0f, (content.getHeight() - (float) numHeadings * headingHeight) / (float) numCards);

    // Units only where the narrowest value column still holds the widest value beside them.
    const auto unitFont = getUnitFont();
    auto widestUnit = 0.0f;

    for (const auto* reading : readings::railCards())
        widestUnit = juce::jmax (widestUnit, unitFont.getStringWidthFloat (reading->unit));

    for (const auto* unit : verdictUnits)
        widestUnit = juce::jmax (widestUnit, unitFont.getStringWidthFloat (unit));

    const auto textWidth = content.getWidth() - s (accentStripWidth) - 2.0f * s (textInsetX);
    const auto valueFont = getValueFont();
    const auto unitWidth = std::ceil (widestUnit);
    const auto unitRoom = s (unitGap) + unitWidth;

    // The values' share of a card, widened where a small window leaves it too narrow for the widest
    // value and its unit, as long as the short labels still fit beside it: a value keeps its unit.
    auto widestShortLabel = 0.0f;

    for (const auto* reading : readings::railCards())
        widestShortLabel = juce::jmax (widestShortLabel, getLabelFont().getStringWidthFloat (labelToShow (*reading, 0.0f)));

    const auto columnFor = [&] (float share, const char* widest) {
        return juce::jmax ((float) juce::roundToInt (textWidth * share), std::ceil (valueFont.getStringWidthFloat (widest) + unitRoom));
    };
    const auto readingColumn = columnFor (valueShare, widestReading);
    const auto verdictColumn = columnFor (verdictValueShare, widestVerdict);
    const auto withUnits = textWidth - juce::jmax (readingColumn, verdictColumn) >= widestShortLabel;
    const auto unitColumn = withUnits ? unitWidth : 0.0f;
    const auto readingValueWidth = withUnits ? readingColumn : (float) juce::roundToInt (textWidth * valueShare);
    const auto verdictValueWidth = withUnits ? verdictColumn : (float) juce::roundToInt (textWidth * verdictValueShare);

    headings.clear();
    verdictCards.clear();
    size_t card = 0;

    for (const auto& section : sections)
    {
        headings.push_back ({ content.removeFromTop (headingHeight), juce::String (section.heading).toUpperCase(), {} });

        for (const auto* reading : section.cards)
        {
            cards[card] = layOutCard (content.removeFromTop (pitch), readingValueWidth, unitColumn);
            cards[card].labelText = labelToShow (*reading, cards[card].label.getWidth());
            ++card;
        }

        if (section.judged && withTarget)
        {
            headings.push_back (layOutTargetHeading (content.removeFromTop (headingHeight)));

            for (int i = 0; i < verdictCardCount; ++i)
                verdictCards.push_back (layOutCard (content.removeFromTop (pitch), verdictValueWidth, unitColumn));
        }
    }

    repaint();
}

} // namespace ostrel
