#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ostrel
{

/** One stack frame of a crash report. */
struct CrashStackFrame
{
    juce::String function; ///< at most 80 characters
    juce::String filename; ///< at most 80 characters
    int lineNumber = 0;
    bool inApp = false; ///< the frame belongs to the plug-in's own code
};

/** One crash report reduced to what the prompt shows and the telemetry client sends. */
struct CrashInfo
{
    juce::String exceptionType;
    juce::String message;
    std::vector<CrashStackFrame> frames; ///< innermost first, at most 20
    juce::String fingerprint;            ///< lower-case hex of a 64-bit hash, for grouping
    juce::File reportFolder;             ///< where the ".sent" and ".skip" markers go
    juce::String summary;                ///< one line for the user, at most 120 characters

    /** When the report folder was last modified (ms since 1970): a window that closes while the
        report is still undecided stores a launch time before it, so it is offered again. */
    juce::int64 reportTimeMs = 0;

    juce::String topFrameFunction() const { return frames.empty() ? juce::String() : frames.front().function; }
};

struct CrashDetectionResult
{
    bool hasCrash = false;
    CrashInfo info;
};

} // namespace ostrel
