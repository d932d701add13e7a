#include "state/SessionStore.h"

#include <cmath>
#include <cstdio>

namespace ostrel
{

namespace
{
bool near (double a, double b)
{
    return std::abs (a - b) <= SessionStore::touchToleranceSec;
}

std::string sixDecimals (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.6f", value);
    return text;
}

bool isSegment (const SessionStore::Segment& segment, SessionStore::Segment::Kind kind, double start, double end)
{
    return segment.kind == kind && near (segment.startSec, start) && near (segment.endSec, end);
}
} // namespace

void SessionStore::reset (double newBaseValue, const std::string& newSessionId)
{
    const std::lock_guard<std::mutex> guard (mutex);
    baseValue = newBaseValue;
    sessionId = newSessionId;
    segments.clear();
    coveredEndSec = 0.0;
}

void SessionStore::appendAudio (double startSec, double endSec, const std::vector<OverviewFeed::Bucket>& buckets)
{
    if (! (startSec < endSec))
        return;

    // Built before the lock, so the lock is held only for the merge.
    Segment segment;
    segment.kind = Segment::Kind::Audio;
    segment.startSec = startSec;
    segment.endSec = endSec;
    segment.envelope.mins.reserve (buckets.size());
    segment.envelope.maxs.reserve (buckets.size());

    for (const auto& bucket : buckets)
    {
        segment.envelope.mins.push_back (bucket.min);
        segment.envelope.maxs.push_back (bucket.max);
    }

    const std::lock_guard<std::mutex> guard (mutex);

    if (segments.empty() || segments.back().kind != Segment::Kind::Audio || ! near (segments.back().endSec, startSec))
    {
        segments.push_back (std::move (segment));
    }
    else
    {
        auto& last = segments.back();
        last.endSec = endSec;
        last.envelope.mins.insert (last.envelope.mins.end(), segment.envelope.mins.begin(), segment.envelope.mins.end());
        last.envelope.maxs.insert (last.envelope.maxs.end(), segment.envelope.maxs.begin(), segment.envelope.maxs.end());
    }

    coveredEndSec = std::max (coveredEndSec, endSec);
}

void SessionStore::appendGap (double startSec, double endSec)
{
    if (! (startSec < endSec))
        return;

    const std::lock_guard<std::mutex> guard (mutex);

    if (! segments.empty() && segments.back().kind == Segment::Kind::Gap && near (segments.back().endSec, startSec))
    {
        segments.back().endSec = endSec;
    }
    else
    {
        Segment gap;
        gap.kind = Segment::Kind::Gap;
        gap.startSec = startSec;
        gap.endSec = endSec;
        segments.push_back (std::move (gap));
    }

    coveredEndSec = std::max (coveredEndSec, endSec);
}

std::vector<SessionStore::Segment> SessionStore::getSegments() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return segments;
}

double SessionStore::getCoveredEndSec() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return coveredEndSec;
}

bool SessionStore::runSelfCheck (std::string& report)
{
    using Kind = Segment::Kind;
    report.clear();

    const auto fail = [&report] (const std::string& line) {
        report += line;
        return false;
    };

    SessionStore store;
    store.reset (0.0, "test-session");

    if (store.getCoveredEndSec() != 0.0 || ! store.getSegments().empty())
        return fail ("FAIL: Reset did not clear state\n");

    const std::vector<OverviewFeed::Bucket> buckets (10, OverviewFeed::Bucket { -0.5f, 0.5f, 0.0f });
    store.appendAudio (0.0, 1.0, buckets);
    store.appendAudio (1.0, 2.5, buckets);
    auto segments = store.getSegments();

    if (segments.size() != 1 || ! isSegment (segments[0], Kind::Audio, 0.0, 2.5))
        return fail ("FAIL: Audio segments did not coalesce correctly\n");

    if (! near (store.getCoveredEndSec(), 2.5))
        return fail ("FAIL: coveredEndSec incorrect after audio append\n");

    store.appendGap (2.5, 3.0);
    segments = store.getSegments();

    if (segments.size() != 2 || ! isSegment (segments[1], Kind::Gap, 2.5, 3.0))
        return fail ("FAIL: Gap segment not appended correctly\n");

    store.appendAudio (3.0, 4.2, buckets);
    segments = store.getSegments();

    if (segments.size() != 3 || ! isSegment (segments[2], Kind::Audio, 3.0, 4.2))
        return fail ("FAIL: Audio after gap not appended correctly\n");

    if (! near (store.getCoveredEndSec(), 4.2))
        return fail ("FAIL: Final coveredEndSec incorrect (expected 4.2, got " + sixDecimals (store.getCoveredEndSec()) + ")\n");

    for (size_t i = 1; i < segments.size(); ++i)
        if (segments[i].startSec < segments[i - 1].endSec - touchToleranceSec)
            return fail ("FAIL: Segments overlap or out of order\n");

    store.appendGap (4.2, 5.0);
    store.appendGap (5.0, 6.0);
    segments = store.getSegments();

    if (segments.size() != 4 || ! isSegment (segments[3], Kind::Gap, 4.2, 6.0))
        return fail ("FAIL: Gap coalescing failed\n");

    report = "SessionStore self-check PASSED\n"
             "  Segments: "
             + std::to_string (segments.size()) + " (2 AUDIO, 2 GAP)\n"
             + "  CoveredEndSec: " + sixDecimals (store.getCoveredEndSec()) + "\n"
             + "  Segments ordered: YES\n"
             + "  Coalescing: OK\n";
    return true;
}

} // namespace ostrel
