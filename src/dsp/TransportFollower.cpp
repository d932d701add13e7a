#include "dsp/TransportFollower.h"

namespace ostrel
{

namespace
{
// Blocks that stop coming for longer than this, and as many blocks, mean the host stopped calling.
constexpr double minCallGapMs = 250.0;
constexpr double callGapBlocks = 8.0;
} // namespace

void TransportFollower::reset() noexcept
{
    hasPrevious = hasTransport = wasPlaying = false;
    expectedSample = -1;
    lastBlockMs = 0.0;
}

TransportFollower::Decision TransportFollower::onBlock (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, bool hasPlayHead,
                                                        int numSamples, double sampleRate, double nowMs, const Settings& settings) noexcept
{
    // Without news the transport is as last told: where the last block ended, playing or stopped.
    const auto told = position.hasValue();
    const auto known = told || (hasPlayHead && hasTransport);
    const auto playing = told ? position->getIsPlaying() : known && wasPlaying;
    const auto sample = told ? position->getTimeInSamples().orFallback (-1) : known ? expectedSample
                                                                                    : -1;
    const auto following = settings.followTransport && known;

    const auto blockMs = 1000.0 * numSamples / juce::jmax (1.0, sampleRate);
    const auto callsStopped = hasPrevious && nowMs - lastBlockMs > juce::jmax (minCallGapMs, callGapBlocks * blockMs);
    const auto timelineMoved = told && sample >= 0 && expectedSample >= 0 && sample != expectedSample;
    const auto startedPlaying = playing && (! wasPlaying || (callsStopped && timelineMoved));

    Decision decision;
    decision.running = settings.running && (! following || playing);
    decision.restart = following && settings.restartOnPlay && startedPlaying && hasPrevious;
    decision.state = ! settings.running ? State::paused : decision.running ? State::running
                                                                           : State::stopped;

    hasPrevious = true;
    hasTransport = known;
    wasPlaying = playing;
    expectedSample = sample >= 0 ? sample + (playing ? numSamples : 0) : -1;
    lastBlockMs = nowMs;
    return decision;
}

const char* TransportFollower::nameOf (State state) noexcept
{
    switch (state)
    {
        case State::paused:
            return "Paused";
        case State::stopped:
            return "Stand-by";
        case State::running:
            break;
    }

    return "Measuring";
}

} // namespace ostrel
