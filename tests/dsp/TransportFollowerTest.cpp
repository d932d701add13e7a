// The measurement's run and stand-by from the host's transport, block by block: hosts that stop, seek,
// loop, give no play head, tell the transport only when it changes, or stop calling the plug-in while
// stopped.

#include <gtest/gtest.h>

#include "dsp/TransportFollower.h"

#include <vector>

using ostrel::TransportFollower;
using State = TransportFollower::State;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double blockMs = 1000.0 * blockSize / rate;

// A block's sample when the host gives no play head, or one with no news in this block.
constexpr std::int64_t noPlayHead = -1, noNews = -2;

/** One block as the host hands it over. */
struct Block
{
    bool playing;
    std::int64_t sample;
    double atMs;
};

struct Expected
{
    bool running, restart;
    State state;
};

constexpr Expected run { true, false, State::running }, restart { true, true, State::running }, standBy { false, false, State::stopped },
    paused { false, false, State::paused };

/** Blocks straight on from a sample, one every block's length. */
std::vector<Block> playingFrom (std::int64_t sample, double atMs, int count, bool playing = true)
{
    std::vector<Block> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back ({ playing, sample + (std::int64_t) i * blockSize, atMs + i * blockMs });
    return blocks;
}

/** Blocks with no news from a play head that told the transport before. */
std::vector<Block> silentFrom (double atMs, int count)
{
    std::vector<Block> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back ({ false, noNews, atMs + i * blockMs });
    return blocks;
}

std::vector<Block> operator+ (std::vector<Block> a, const std::vector<Block>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (TransportFollower, RunsStandsByAndRestartsAsTheHostPlays)
{
    const TransportFollower::Settings following, continuing { true, true, false }, notFollowing { true, false, true }, pausedByUser { false, true, true };

    const struct
    {
        const char* scenario;
        TransportFollower::Settings settings;
        std::vector<Block> blocks;
        std::vector<Expected> expected;
    } cases[] = {
        { "no play head: runs throughout", following, { { false, noPlayHead, 0.0 }, { false, noPlayHead, blockMs }, { false, noPlayHead, 2000.0 } }, { run, run, run } },
        { "no play head, paused by the user", pausedByUser, { { false, noPlayHead, 0.0 } }, { paused } },
        { "a play head that never tells: runs throughout", following, silentFrom (0.0, 3), { run, run, run } },
        { "told on change: stopped stays stopped", following, playingFrom (0, 0.0, 1, false) + silentFrom (blockMs, 3), { standBy, standBy, standBy, standBy } },
        { "told on change: roll, then stop", following, playingFrom (0, 0.0, 1, false) + playingFrom (0, blockMs, 1) + silentFrom (2 * blockMs, 2) + playingFrom (1536, 4 * blockMs, 1, false) + silentFrom (5 * blockMs, 2), { standBy, restart, run, run, standBy, standBy, standBy } },
        { "told on change: a seek while stopped stands by, playing from there restarts", following, playingFrom (0, 0.0, 1, false) + playingFrom (96000, blockMs, 1, false) + silentFrom (2 * blockMs, 1) + playingFrom (96000, 3 * blockMs, 1) + silentFrom (4 * blockMs, 1), { standBy, standBy, standBy, restart, run } },
        { "told on change: a loop while playing goes on", following, playingFrom (96000, 0.0, 1) + silentFrom (blockMs, 2) + playingFrom (96000, 3 * blockMs, 1) + silentFrom (4 * blockMs, 1), { run, run, run, run, run } },
        { "told on change: news after a pause in the calls, where the last block ended, goes on", following, playingFrom (0, 0.0, 1) + silentFrom (blockMs, 1) + playingFrom (1024, 3000.0, 1), { run, run, run } },
        { "the first block playing needs no restart", following, playingFrom (0, 0.0, 2), { run, run } },
        { "play, stop, play from the stop: restart", following, playingFrom (0, 0.0, 2) + playingFrom (1024, 2 * blockMs, 2, false) + playingFrom (1024, 4 * blockMs, 1), { run, run, standBy, standBy, restart } },
        { "play, stop, play: continue", continuing, playingFrom (0, 0.0, 1) + playingFrom (512, blockMs, 1, false) + playingFrom (512, 2 * blockMs, 1), { run, standBy, run } },
        { "not following: a stop goes on measuring", notFollowing, playingFrom (0, 0.0, 1) + playingFrom (512, blockMs, 1, false) + playingFrom (512, 2 * blockMs, 1), { run, run, run } },
        { "a host that stops calling while stopped: back elsewhere after a pause, restart", following, playingFrom (0, 0.0, 2) + playingFrom (480000, 5000.0, 1), { run, run, restart } },
        { "a seek while playing goes on", following, playingFrom (0, 0.0, 2) + playingFrom (960000, 2 * blockMs, 2), { run, run, run, run } },
        { "a loop jumps back and goes on", following, playingFrom (96000, 0.0, 2) + playingFrom (0, 2 * blockMs, 1), { run, run, run } },
        { "a late block at the same place (a dropout) goes on", following, playingFrom (0, 0.0, 2) + playingFrom (1024, 3000.0, 1), { run, run, run } },
        { "paused by the user while the host plays", pausedByUser, playingFrom (0, 0.0, 2), { paused, paused } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scenario);
        ASSERT_EQ (c.blocks.size(), c.expected.size());
        TransportFollower follower;

        for (size_t i = 0; i < c.blocks.size(); ++i)
        {
            const auto& block = c.blocks[i];
            juce::Optional<juce::AudioPlayHead::PositionInfo> position;

            if (block.sample >= 0)
            {
                juce::AudioPlayHead::PositionInfo info;
                info.setIsPlaying (block.playing);
                info.setTimeInSamples (block.sample);
                position = info;
            }

            const auto decision = follower.onBlock (position, block.sample != noPlayHead, blockSize, rate, block.atMs, c.settings);
            EXPECT_EQ (decision.running, c.expected[i].running) << "block " << i;
            EXPECT_EQ (decision.restart, c.expected[i].restart) << "block " << i;
            EXPECT_EQ (decision.state, c.expected[i].state) << "block " << i;
        }
    }
}
