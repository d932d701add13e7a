#include "ui/CustomTargetCallout.h"

#include "ui/Palette.h"

#include <cmath>
#include <optional>

namespace ostrel
{

namespace
{
constexpr float width = 300.0f;
constexpr float height = 186.0f;
constexpr float inset = 12.0f;
constexpr float titleHeight = 22.0f;
constexpr float rowHeight = 26.0f;
constexpr float fieldWidth = 80.0f;
constexpr float buttonWidth = 80.0f;
constexpr float smallGap = 6.0f;
constexpr float gap = 10.0f;
constexpr int maxFieldLength = 12;

/** A number as typed: digits with an optional sign (the typographic minus too) and point; nothing else. */
std::optional<double> readNumber (const juce::String& text)
{
    const auto typed = text.trim().replace (juce::String::fromUTF8 ("\xe2\x88\x92"), "-");

    if (! typed.containsAnyOf ("0123456789") || ! typed.containsOnly ("+-.0123456789"))
        return std::nullopt;

    auto p = typed.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (p);

    if (! p.isEmpty() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

/** One decimal at most: "-14", "0.5". */
juce::String fieldText (double value)
{
    return juce::String (value, std::abs (value - std::round (value)) < 1.0e-9 ? 0 : 1);
}
} // namespace

CustomTargetCallout::CustomTargetCallout (UiScale windowScale, const DeliveryTarget& initial)
    : scale (windowScale)
{
    for (auto* child : std::initializer_list<juce::Component*> { &title, &loudnessLabel, &toleranceLabel, &ceilingLabel, &loudnessField, &toleranceField,
                                                                 &ceilingField, &applyButton, &status })
        addAndMakeVisible (child);

    for (auto* label : { &loudnessLabel, &toleranceLabel, &ceilingLabel })
        label->setColour (juce::Label::textColourId, juce::Colour (palette::calloutDimText));

    status.setJustificationType (juce::Justification::centredLeft);
    status.setColour (juce::Label::textColourId, juce::Colour (palette::statusError));

    const std::pair<juce::TextEditor*, double> fields[] = { { &loudnessField, initial.lufs },
                                                            { &toleranceField, initial.toleranceLu },
                                                            { &ceilingField, initial.maxTruePeakDb } };

    for (const auto& [field, value] : fields)
    {
        field->setMultiLine (false);
        field->setInputRestrictions (maxFieldLength);
        field->setJustification (juce::Justification::centredRight);
        field->setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette::control));
        field->setColour (juce::TextEditor::textColourId, juce::Colour (palette::white));
        field->setColour (juce::TextEditor::highlightColourId, juce::Colour (palette::fieldHighlight));
        field->setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (palette::white));
        field->setColour (juce::CaretComponent::caretColourId, juce::Colour (palette::white));
        field->setColour (juce::TextEditor::outlineColourId, juce::Colour (palette::fieldOutline));
        field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (palette::fieldFocusedOutline));
        field->setText (fieldText (value), false);
        field->onReturnKey = [this] { apply(); };
    }

    applyButton.onClick = [this] { apply(); };

    setSize (juce::roundToInt (scale (width)), juce::roundToInt (scale (height)));
}

CustomTargetCallout::~CustomTargetCallout() = default;

void CustomTargetCallout::apply()
{
    const auto lufs = readNumber (loudnessField.getText());
    const auto tolerance = readNumber (toleranceField.getText());
    const auto ceiling = readNumber (ceilingField.getText());

    const auto complain = [this] (const juce::String& text) { status.setText (text, juce::dontSendNotification); };

    if (! lufs.has_value() || *lufs < minLufs || *lufs > maxLufs)
        return complain ("Loudness: " + fieldText (minLufs) + " to " + fieldText (maxLufs) + " LUFS");

    if (! tolerance.has_value() || *tolerance < 0.0 || *tolerance > maxToleranceLu)
        return complain ("Tolerance: 0 to " + fieldText (maxToleranceLu) + " LU");

    if (! ceiling.has_value() || *ceiling < minCeilingDb || *ceiling > maxCeilingDb)
        return complain ("True peak: " + fieldText (minCeilingDb) + " to " + fieldText (maxCeilingDb) + " dBTP");

    const auto target = DeliveryTarget::custom (*lufs, *tolerance, *ceiling);
    jassert (target.has_value()); // every value was checked above
    status.setText ({}, juce::dontSendNotification);

    if (onApply != nullptr)
        onApply (*target);

    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void CustomTargetCallout::resized()
{
    // Laid out before the call-out box takes it into the window, so with the scale it was made for.
    const auto& s = scale;
    const auto px = [&s] (float length) { return juce::roundToInt (s (length)); };

    // Labels are given at the default size: the window's look and feel scales them.
    title.setFont ({ 15.0f, juce::Font::bold });
    status.setFont ({ 12.0f, juce::Font::bold });

    for (auto* label : { &loudnessLabel, &toleranceLabel, &ceilingLabel })
        label->setFont ({ 13.0f });

    for (auto* field : { &loudnessField, &toleranceField, &ceilingField })
        field->applyFontToAllText (s.font (14.0f));

    auto area = getLocalBounds().reduced (px (inset));
    title.setBounds (area.removeFromTop (px (titleHeight)));
    area.removeFromTop (px (smallGap));

    for (const auto& [label, field] : { std::pair { &loudnessLabel, &loudnessField }, std::pair { &toleranceLabel, &toleranceField },
                                        std::pair { &ceilingLabel, &ceilingField } })
    {
        auto row = area.removeFromTop (px (rowHeight));
        field->setBounds (row.removeFromRight (px (fieldWidth)));
        label->setBounds (row);
        area.removeFromTop (px (smallGap));
    }

    area.removeFromTop (px (gap - smallGap));
    auto row = area.removeFromTop (px (rowHeight));
    applyButton.setBounds (row.removeFromLeft (px (buttonWidth)));
    row.removeFromLeft (px (gap));
    status.setBounds (row);
}

} // namespace ostrel
