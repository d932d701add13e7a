#include <gtest/gtest.h>

#include "state/SessionStore.h"

using ostrel::SessionStore;
using Kind = SessionStore::Segment::Kind;

TEST (SessionStore, TheSelfCheckPassesWithItsReport)
{
    std::string report = "left over";
    EXPECT_TRUE (SessionStore::runSelfCheck (report));
    EXPECT_EQ (report, "SessionStore self-check PASSED\n"
                       "  Segments: 4 (2 AUDIO, 2 GAP)\n"
                       "  CoveredEndSec: 6.000000\n"
                       "  Segments ordered: YES\n"
                       "  Coalescing: OK\n");
}

TEST (SessionStore, MergesOnlyPiecesOfOneKindThatTouch)
{
    struct Piece
    {
        Kind kind;
        double start, end;
    };

    struct Case
    {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<Piece> expected;
    };

    const std::vector<Case> cases = {
        { "audio touching within a microsecond", { { Kind::Audio, 0, 1 }, { Kind::Audio, 1.0000005, 2 } }, { { Kind::Audio, 0, 2 } } },
        { "audio after a hole", { { Kind::Audio, 0, 1 }, { Kind::Audio, 1.001, 2 } }, { { Kind::Audio, 0, 1 }, { Kind::Audio, 1.001, 2 } } },
        { "audio overlapping", { { Kind::Audio, 0, 1 }, { Kind::Audio, 0.5, 2 } }, { { Kind::Audio, 0, 1 }, { Kind::Audio, 0.5, 2 } } },
        { "gap after gap", { { Kind::Gap, 0, 1 }, { Kind::Gap, 1, 3 } }, { { Kind::Gap, 0, 3 } } },
        { "gap after a hole", { { Kind::Gap, 0, 1 }, { Kind::Gap, 2, 3 } }, { { Kind::Gap, 0, 1 }, { Kind::Gap, 2, 3 } } },
        { "audio after gap", { { Kind::Gap, 0, 1 }, { Kind::Audio, 1, 2 } }, { { Kind::Gap, 0, 1 }, { Kind::Audio, 1, 2 } } },
        { "gap after audio", { { Kind::Audio, 0, 1 }, { Kind::Gap, 1, 2 } }, { { Kind::Audio, 0, 1 }, { Kind::Gap, 1, 2 } } },
        { "empty and reversed ranges", { { Kind::Audio, 1, 1 }, { Kind::Gap, 2, 1 }, { Kind::Audio, 3, 2 } }, {} },
    };

    const std::vector<ostrel::OverviewFeed::Bucket> buckets { { -0.5f, 0.25f, 0.0f }, { -0.1f, 0.75f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionStore store;
        store.reset (0.0, "case");

        for (const auto& piece : c.pieces)
        {
            if (piece.kind == Kind::Audio)
                store.appendAudio (piece.start, piece.end, buckets);
            else
                store.appendGap (piece.start, piece.end);
        }

        const auto segments = store.getSegments();
        ASSERT_EQ (segments.size(), c.expected.size());

        for (size_t i = 0; i < segments.size(); ++i)
        {
            EXPECT_EQ (segments[i].kind, c.expected[i].kind);
            EXPECT_EQ (segments[i].startSec, c.expected[i].start);
            EXPECT_EQ (segments[i].endSec, c.expected[i].end);
        }

        if (c.expected.empty())
            EXPECT_EQ (store.getCoveredEndSec(), 0.0);
    }
}

TEST (SessionStore, AMergedStretchKeepsEveryBucketAndTheCoveredEndNeverFalls)
{
    SessionStore store;
    store.appendAudio (5.0, 6.0, { { -0.5f, 0.5f, 0.0f } });
    store.appendAudio (6.0, 7.0, { { -0.2f, 0.3f, 0.0f }, { -0.1f, 0.4f, 0.0f } });

    const auto segments = store.getSegments();
    ASSERT_EQ (segments.size(), 1u);
    EXPECT_EQ (segments[0].envelope.mins, (std::vector<float> { -0.5f, -0.2f, -0.1f }));
    EXPECT_EQ (segments[0].envelope.maxs, (std::vector<float> { 0.5f, 0.3f, 0.4f }));
    EXPECT_TRUE (store.getSegments()[0].envelope.mins.size() == 3); // a copy each time

    store.appendAudio (0.0, 1.0, {});
    EXPECT_EQ (store.getCoveredEndSec(), 7.0);

    store.reset (1.0, "next");
    EXPECT_TRUE (store.getSegments().empty());
    EXPECT_EQ (store.getCoveredEndSec(), 0.0);
}
