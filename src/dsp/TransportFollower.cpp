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
    hasPrevious = wasPlaying = false;
    expectedSample = -1;
    lastBlockMs = 0.0;
}

TransportFollower::Decision TransportFollower::onBlock (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples,
                                                        double sampleRate, double nowMs, const Settings& settings) noexcept
{
    const auto following = settings.followTransport && position.hasValue();
    const auto playing = position.hasValue() && position->getIsPlaying();
    const auto sample = position.hasValue() ? position->getTimeInSamples().orFallback (-1) : -1;

    const auto blockMs = 1000.0 * numSamples / juce::jmax (1.0, sampleRate);
    const auto callsStopped = hasPrevious && nowMs - lastBlockMs > juce::jmax (minCallGapMs, callGapBlocks * blockMs);
    const auto timelineMoved = sample >= 0 && expectedSample >= 0 && sample != expectedSample;
    const auto startedPlaying = playing && (! wasPlaying || (callsStopped && timelineMoved));

    Decision decision;
    decision.running = settings.running && (! following || playing);
    decision.restart = following && settings.restartOnPlay && startedPlaying && hasPrevious;
    decision.state = ! settings.running ? State::paused : decision.running ? State::running
                                                                           : State::stopped;

    hasPrevious = true;
    wasPlaying = playing;
    expectedSample = sample >= 0 ? sample + numSamples : -1;
    lastBlockMs = nowMs;
    return decision;
}

} // namespace ostrel
