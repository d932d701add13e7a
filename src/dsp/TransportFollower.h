#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace ostrel
{

/**
    Decides, block by block, whether the programme measurement runs and where it starts again. The
    user runs or pauses it; while it follows the host's transport it also stands by whenever the host is
    stopped, and starts again when playback starts from a stop (or goes on, for measuring in parts).
    Without a play head (the Standalone, hosts that give none), or with one that never told a
    transport, it runs whenever the user lets it. Some hosts tell the transport only when it changes
    (LV2 hosts send a position only then): a block without news leaves the transport as it was last
    told, playing on from where the last block ended, or stopped.

    Some hosts stop calling the plug-in while stopped, so a stop may never be seen: blocks that come
    back after a pause longer than a few blocks, from another place in the timeline, count as playback
    starting from a stop. A seek while playing, or a loop, goes on measuring.

    Audio thread only; no allocation, no lock.
*/
class TransportFollower
{
public:
    /** How the user set it up. */
    struct Settings
    {
        bool running = true;         ///< the user's run / pause
        bool followTransport = true; ///< stand by while the host is stopped
        bool restartOnPlay = true;   ///< start again when playback starts (else go on)
    };

    /** What the window shows. */
    enum class State
    {
        running,
        paused,  ///< by the user
        stopped, ///< following a host that is not playing
    };

    struct Decision
    {
        bool running = true;
        bool restart = false; ///< start the programme again before this block
        State state = State::running;
    };

    /** Forgets the transport seen so far (a new rate, a new stream). */
    void reset() noexcept;

    /** The decision for a block of numSamples arriving at nowMs on a monotonic clock, with the
        position the host's play head gave for it (none: no news, or no play head at all). */
    Decision onBlock (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool hasPlayHead, int numSamples,
                      double sampleRate, double nowMs, const Settings& settings) noexcept;

    /** Any thread: "Measuring", "Paused" or "Stand-by", as the window and the log name the state. */
    static const char* nameOf (State state) noexcept;

private:
    bool hasPrevious = false;
    bool hasTransport = false; ///< a host told a transport since the last reset
    bool wasPlaying = false;
    std::int64_t expectedSample = -1; ///< where the timeline would be if it went straight on
    double lastBlockMs = 0.0;
};

} // namespace ostrel
