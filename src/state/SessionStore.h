#pragma once

#include "state/OverviewFeed.h"
#include "state/WaveformDownsampler.h"

#include <mutex>
#include <string>
#include <vector>

namespace ostrel
{

/**
    A listening session on a time axis in seconds: stretches of audio, each with a min/max envelope,
    and gaps where nothing was captured. Pieces of one kind that touch (within a microsecond) merge
    into one segment. Any thread: every operation takes the store's lock.
*/
class SessionStore
{
public:
    struct Segment
    {
        enum class Kind : int
        {
            Audio = 0,
            Gap = 1
        };

        Kind kind = Kind::Audio;
        double startSec = 0.0;
        double endSec = 0.0;                          ///< exclusive, always after startSec
        WaveformDownsampler::MinMaxEnvelope envelope; ///< empty for a gap
    };

    static constexpr double touchToleranceSec = 1.0e-6;

    /** Starts a new session: no segments, nothing covered. */
    void reset (double baseValue, const std::string& sessionId);

    /** Appends audio [startSec, endSec) with its buckets; an empty or reversed range is ignored. */
    void appendAudio (double startSec, double endSec, const std::vector<OverviewFeed::Bucket>& buckets);

    /** Appends a gap [startSec, endSec); an empty or reversed range is ignored. */
    void appendGap (double startSec, double endSec);

    std::vector<Segment> getSegments() const;

    /** The largest end time appended since the last reset (0 after a reset). */
    double getCoveredEndSec() const;

    /** Exercises a fresh store; true when it behaves, with a report of what was seen (or of the
        first thing that failed). */
    static bool runSelfCheck (std::string& report);

private:
    mutable std::mutex mutex;
    std::vector<Segment> segments;
    std::string sessionId;
    double baseValue = 0.0; // given to reset; nothing reads it
    double coveredEndSec = 0.0;
};

} // namespace ostrel
