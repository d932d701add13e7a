#include "ui/MeasurementStateButton.h"

#include "ui/Palette.h"

namespace ostrel
{

MeasurementStateButton::MeasurementStateButton()
{
    setColour (buttonColourId, juce::Colour (palette::control));
    setColour (textColourOffId, juce::Colour (palette::strongText));
    setTooltip ("Click to pause or run the programme measurement. The header menu sets how it follows the host's transport.");
    setState (State::running);
}

void MeasurementStateButton::setState (State newState)
{
    state = newState;
    setButtonText (textFor (state));
    setLight (lightFor (state));
}

void MeasurementStateButton::showNoInput()
{
    setButtonText ("No input");
    setLight (lightFor (State::stopped));
}

juce::String MeasurementStateButton::textFor (State s)
{
    return TransportFollower::nameOf (s);
}

juce::Colour MeasurementStateButton::lightFor (State s)
{
    switch (s)
    {
        case State::paused:
            return juce::Colour (palette::measurementPaused);
        case State::stopped:
            return juce::Colour (palette::measurementStandBy);
        case State::running:
            break;
    }

    return juce::Colour (palette::measuring);
}

} // namespace ostrel
