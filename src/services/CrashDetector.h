#pragma once

#include "services/CrashInfo.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace ostrel
{

/**
    Finds the newest crash report, left by an outside crash reporter, that appeared since the last
    normal run of the window and has no ".sent" or ".skip" marker, and reduces it to a CrashInfo.

    The report files are untrusted: only regular files are read (never through a symbolic link,
    never a device or pipe), within size caps, and JSON is checked for depth and number size
    before it is parsed. A file that fails any check counts as unreadable and the next candidate
    file is tried; a folder without any readable file still yields an "UnknownCrash" record.

    Message thread (construction of the window and its prompt's buttons); no state beyond the
    constructor's arguments.
*/
class CrashDetector
{
public:
    struct CrashCandidate
    {
        juce::File folder;
        juce::int64 modifiedMs = 0;
    };

    static constexpr int maxFrames = 20;
    static constexpr int maxFrameTextLength = 80;
    static constexpr int maxSummaryLength = 120;
    static constexpr juce::int64 maxJsonBytes = 256 * 1024; ///< a larger metadata file is refused
    static constexpr juce::int64 maxStackBytes = 64 * 1024; ///< only this much of a stack file is read

    static constexpr const char* kMetadataCandidates[] = { "summary.json", "exception.json", "exception_summary.json",
                                                           "metadata.json", "crash.json", "report.json" };
    static constexpr const char* kStackCandidates[] = { "stack.txt", "stacktrace.txt", "stack.log" };

    /** sinceMs: the last normal launch (ms since 1970; 0 or less accepts every report). The reports
        root defaults to crashReportsRoot(); tests give a folder of their own. */
    CrashDetector (juce::int64 sinceMs, juce::String appVersion, juce::File reportsRoot = crashReportsRoot());

    /** Documents/Halvorn Labs/CrashReports of the current user. */
    static juce::File crashReportsRoot();

    CrashDetectionResult detectPendingCrash() const;
    CrashDetectionResult parseCrash (const CrashCandidate& candidate) const;

    /** Empty when the JSON holds a line number that is not a finite number within int range. */
    std::optional<CrashInfo> buildCrashInfoFromJson (const juce::var& json, const juce::File& folder) const;

    /** Appends the frames of a JSON array, up to maxFrames in all; false for an unreadable line number. */
    bool populateFramesFromArray (CrashInfo& info, const juce::Array<juce::var>* frames) const;

    /** Trims white space, then cuts to maxLength characters ending in "...". */
    static juce::String truncate (const juce::String& text, int maxLength);

    /** True when the folder holds a ".sent" or ".skip" marker. */
    static bool hasMarker (const juce::File& reportFolder);

    /** What follows the last slash or backslash. */
    static juce::String filenameFromPath (const juce::String& path);

    /** Write the empty ".sent" / ".skip" marker into the report folder; false when the folder is
        gone (it is never re-created) or the marker cannot be written. */
    static bool markSent (const CrashInfo& info);
    static bool markSkipped (const CrashInfo& info);

private:
    bool applyObjectRules (CrashInfo& info, const juce::DynamicObject& object) const;
    CrashInfo makeNativeCrash (const juce::String& stackText, const juce::File& folder) const;
    CrashInfo makeUnknownCrash (const juce::File& folder) const;

    juce::int64 sinceMs;
    juce::String appVersion;
    juce::File reportsRoot;
};

} // namespace ostrel
