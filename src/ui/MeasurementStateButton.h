#pragma once

#include "dsp/TransportFollower.h"
#include "ui/PillButton.h"

namespace ostrel
{

/**
    The header's pill that says whether the programme is being measured: "Measuring", "Paused" (by
    the user), "Stand-by" (following a host that is stopped) or "No input" (nothing to measure), with a
    light in the state's colour.
    A click is the user's run / pause; the editor wires it. Message thread.
*/
class MeasurementStateButton : public PillButton
{
public:
    using State = TransportFollower::State;

    MeasurementStateButton();

    /** Shows a state: its text and light. */
    void setState (State newState);
    State getState() const noexcept { return state; }

    /** Shows that nothing reaches the measurement (a Standalone that hears nothing): "No input", with
        the stand-by light; a click still pauses or runs it. setState shows the state again. */
    void showNoInput();

    /** "Measuring", "Paused" or "Stand-by". */
    static juce::String textFor (State state);

    /** The state's light. */
    static juce::Colour lightFor (State state);

private:
    State state = State::running;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeasurementStateButton)
};

} // namespace ostrel
