#pragma once

#include <mutex>
#include <vector>

namespace ostrel
{

/** One tempo or metre change of the host transport, where it was seen. */
struct TempoEvent
{
    double ppqPosition = 0.0; ///< musical position in quarter notes
    double timeSeconds = 0.0;
    double bpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
};

/**
    Tempo and time-signature changes of the host transport, keyed by musical position, at most
    1024 of them. Any thread: every operation takes the timeline's lock.
*/
class TempoTimeline
{
public:
    static constexpr size_t maxEvents = 1024;

    /** Records the transport as of one snapshot when it differs from the last (highest-position)
        event: another tempo (by more than 0.001 BPM), another metre, or a jump back by more than
        half a beat. Forward movement at constant tempo and metre adds nothing. */
    void noteSnapshot (double ppqPosition, double timeSeconds, double bpm, int timeSigNumerator, int timeSigDenominator);

    /** The events, sorted by position. */
    std::vector<TempoEvent> getEvents() const;

private:
    mutable std::mutex mutex;
    std::vector<TempoEvent> events;
};

} // namespace ostrel
