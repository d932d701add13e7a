#pragma once

#include "core/OstrelState.h"

#include <juce_core/juce_core.h>

#include <atomic>

/**
    Measures an album as one programme: its files decoded one after another, in the order given, into
    one programme meter, as if they were played back to back. The files must share a sample rate and a
    channel count (the meter runs at one rate). The album's integrated loudness is then the gated
    loudness of all its audio together, not an average of its tracks' figures.
*/
class AlbumMeter
{
public:
    /** Any thread. The album's readings, or the error that kept it from being measured (the error is
        set, the readings are then not meaningful). A mono album counts twice with dualMono, as the
        tracks do. Stops early, with an error, once stop (when given) is non-zero. */
    static ostrel::MeterReadouts measure (const juce::Array<juce::File>& files, int stream, bool dualMono,
                                          const std::atomic<int>* stop, juce::String& error);
};
