#include "services/CrashDetector.h"

#include "persistence/SafeParse.h"
#include "persistence/UserFile.h"
#include "services/CrashFingerprint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel
{
namespace
{
juce::String trimAndTruncate (const juce::String& text, int maxLength)
{
    const auto trimmedText = text.trim();

    if (trimmedText.length() <= maxLength)
        return trimmedText;

    return trimmedText.substring (0, maxLength - 3) + "...";
}

CrashStackFrame frameFromString (const juce::String& line)
{
    CrashStackFrame frame;
    const auto s = trimAndTruncate (line, CrashDetector::maxFrameTextLength);
    const auto colon = s.lastIndexOfChar (':');

    if (colon <= 0)
    {
        frame.function = s;
        return frame;
    }

    frame.filename = trimAndTruncate (s.substring (0, colon), CrashDetector::maxFrameTextLength);
    frame.function = trimAndTruncate (s.substring (colon + 1), CrashDetector::maxFrameTextLength);
    return frame;
}

// The framework's text-to-number conversions overflow on long runs of digits, so text from a report
// is read here: optional blanks and sign, then at most 18 digits (no digits reads as 0).
std::optional<juce::int64> integerFromText (const juce::String& text)
{
    auto p = text.trimStart().getCharPointer();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    juce::int64 value = 0;

    for (int digits = 0; p.isDigit(); ++p)
    {
        if (++digits > 18)
            return {};

        value = value * 10 + (*p - '0');
    }

    return negative ? -value : value;
}

/** A line number, or nothing when the value is not a finite number within int range. */
std::optional<int> lineNumberFrom (const juce::var& value)
{
    constexpr auto lowest = (double) std::numeric_limits<int>::min();
    constexpr auto highest = (double) std::numeric_limits<int>::max();

    std::optional<double> number;

    if (value.isInt() || value.isBool())
        return (int) value;

    if (value.isInt64())
        number = (double) (juce::int64) value;
    else if (value.isDouble())
        number = (double) value;
    else if (value.isString())
    {
        const auto parsed = integerFromText (value.toString());

        if (! parsed.has_value())
            return {};

        number = (double) *parsed;
    }
    else
        return 0; // an object, array or null names no line

    if (! std::isfinite (*number) || *number < lowest || *number > highest)
        return {};

    return (int) *number;
}

bool boolFrom (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;

    const auto text = value.toString().trim();
    return text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes") || integerFromText (text).value_or (1) != 0;
}

/** Text of a string, number or boolean; an object or array has none. */
juce::String textOf (const juce::var& value)
{
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return value.toString();

    return {};
}

/** The first of the keys that holds text. */
juce::String firstText (const juce::DynamicObject& object, std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
        if (const auto text = textOf (object.getProperty (key)); text.isNotEmpty())
            return text;

    return {};
}

const juce::Array<juce::var>* framesOfStacktrace (const juce::var& stacktrace)
{
    if (auto* object = stacktrace.getDynamicObject())
        return object->getProperty ("frames").getArray();

    return nullptr;
}

bool writeMarker (const CrashInfo& info, const char* name)
{
    const auto& folder = info.reportFolder;

    if (! folder.isDirectory() || folder.isSymbolicLink())
        return false;

    return folder.getChildFile (name).replaceWithText ({});
}
} // namespace

CrashDetector::CrashDetector (juce::int64 since, juce::String version, juce::File root)
    : sinceMs (since)
    , appVersion (std::move (version))
    , reportsRoot (std::move (root))
{
}

juce::File CrashDetector::crashReportsRoot()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Halvorn Labs").getChildFile ("CrashReports");
}

bool CrashDetector::hasMarker (const juce::File& reportFolder)
{
    return reportFolder.getChildFile (".sent").exists() || reportFolder.getChildFile (".skip").exists();
}

juce::String CrashDetector::filenameFromPath (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
}

juce::String CrashDetector::truncate (const juce::String& text, int maxLength)
{
    return trimAndTruncate (text, maxLength);
}

CrashDetectionResult CrashDetector::detectPendingCrash() const
{
    if (! reportsRoot.isDirectory())
        return {};

    std::vector<CrashCandidate> candidates;

    for (const auto& folder : reportsRoot.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        // A linked folder could lead the markers anywhere on the disk.
        if (folder.getFileName().startsWithChar ('.') || folder.isSymbolicLink())
            continue;

        if (hasMarker (folder))
            continue;

        const auto modifiedMs = folder.getLastModificationTime().toMilliseconds();

        if (sinceMs <= 0 || sinceMs < modifiedMs)
            candidates.push_back ({ folder, modifiedMs });
    }

    if (candidates.empty())
        return {};

    const auto newest = std::max_element (candidates.begin(), candidates.end(), [] (const auto& a, const auto& b) {
        return a.modifiedMs < b.modifiedMs;
    });
    return parseCrash (*newest);
}

CrashDetectionResult CrashDetector::parseCrash (const CrashCandidate& candidate) const
{
    CrashDetectionResult result;
    result.hasCrash = true;

    const auto finish = [&] (CrashInfo info) {
        info.reportTimeMs = candidate.modifiedMs;
        result.info = std::move (info);
        return result;
    };

    for (const auto* name : kMetadataCandidates)
    {
        const auto text = UserFile::readText (candidate.folder.getChildFile (name), maxJsonBytes);

        if (! text.has_value())
            continue;

        const auto json = SafeParse::parseJson (*text);

        if (json.isVoid())
            continue;

        if (auto info = buildCrashInfoFromJson (json, candidate.folder))
            return finish (std::move (*info));
    }

    for (const auto* name : kStackCandidates)
        if (const auto text = UserFile::readText (candidate.folder.getChildFile (name), maxStackBytes, UserFile::cutAtLastLine))
            return finish (makeNativeCrash (*text, candidate.folder));

    return finish (makeUnknownCrash (candidate.folder));
}

CrashInfo CrashDetector::makeNativeCrash (const juce::String& stackText, const juce::File& folder) const
{
    CrashInfo info;
    info.exceptionType = "NativeCrash";
    info.reportFolder = folder;
    info.message = trimAndTruncate (stackText.upToFirstOccurrenceOf ("\n", false, false), maxSummaryLength);
    info.summary = trimAndTruncate (info.message.isNotEmpty() ? info.message : info.exceptionType, maxSummaryLength);

    juce::StringArray lines;
    lines.addLines (stackText);

    for (int i = 0; i < juce::jmin (maxFrames, lines.size()); ++i)
        info.frames.push_back (frameFromString (lines[i]));

    info.fingerprint = crashFingerprint (info.exceptionType + "|" + info.topFrameFunction() + "|" + appVersion);
    return info;
}

CrashInfo CrashDetector::makeUnknownCrash (const juce::File& folder) const
{
    CrashInfo info;
    info.exceptionType = "UnknownCrash";
    info.message = "Crash detected without metadata";
    info.summary = "Crash detected (no metadata)";
    info.reportFolder = folder;
    info.fingerprint = crashFingerprint (info.summary + appVersion);
    return info;
}

std::optional<CrashInfo> CrashDetector::buildCrashInfoFromJson (const juce::var& json, const juce::File& folder) const
{
    CrashInfo info;
    info.reportFolder = folder;

    if (auto* object = json.getDynamicObject())
    {
        if (! applyObjectRules (info, *object))
            return {};
    }
    else if (auto* array = json.getArray())
    {
        for (const auto& element : *array)
            if (auto* elementObject = element.getDynamicObject())
                if (! applyObjectRules (info, *elementObject))
                    return {};
    }

    if (info.exceptionType.isEmpty())
        info.exceptionType = "UnknownException";

    if (info.message.isEmpty())
        info.message = "Crash without message";

    if (info.frames.empty())
    {
        CrashStackFrame frame;
        frame.function = info.exceptionType;
        frame.inApp = true;
        info.frames.push_back (frame);
    }

    info.summary = trimAndTruncate (info.exceptionType + ": " + info.message, maxSummaryLength);
    info.fingerprint = crashFingerprint (info.exceptionType + "|" + info.topFrameFunction() + "|" + appVersion);
    return info;
}

bool CrashDetector::applyObjectRules (CrashInfo& info, const juce::DynamicObject& object) const
{
    if (info.exceptionType.isEmpty())
        info.exceptionType = firstText (object, { "exception_type", "type", "signal" });

    if (info.message.isEmpty())
        info.message = firstText (object, { "message", "value", "reason" });

    if (auto* exception = object.getProperty ("exception").getDynamicObject())
    {
        if (info.exceptionType.isEmpty())
            info.exceptionType = firstText (*exception, { "type" });

        if (info.message.isEmpty())
            info.message = firstText (*exception, { "value", "message" });

        const auto* frames = exception->getProperty ("frames").getArray();

        if (! populateFramesFromArray (info, frames != nullptr ? frames : framesOfStacktrace (exception->getProperty ("stacktrace"))))
            return false;
    }

    if (info.frames.empty() && ! populateFramesFromArray (info, object.getProperty ("frames").getArray()))
        return false;

    if (info.frames.empty() && ! populateFramesFromArray (info, framesOfStacktrace (object.getProperty ("stacktrace"))))
        return false;

    return true;
}

bool CrashDetector::populateFramesFromArray (CrashInfo& info, const juce::Array<juce::var>* frames) const
{
    if (frames == nullptr)
        return true;

    const auto count = juce::jmin (maxFrames, frames->size());

    for (int i = 0; i < count && (int) info.frames.size() < maxFrames; ++i)
    {
        const auto& element = frames->getReference (i);
        CrashStackFrame frame;

        if (auto* object = element.getDynamicObject())
        {
            frame.function = trimAndTruncate (textOf (object->getProperty ("function")), maxFrameTextLength);

            if (frame.function.isEmpty() && object->hasProperty ("symbol"))
                frame.function = trimAndTruncate (textOf (object->getProperty ("symbol")), maxFrameTextLength);

            auto fileText = textOf (object->getProperty ("filename"));

            if (fileText.isEmpty() && object->hasProperty ("file"))
                fileText = textOf (object->getProperty ("file"));

            frame.filename = trimAndTruncate (filenameFromPath (fileText), maxFrameTextLength);

            const auto lineKey = object->hasProperty ("lineno") ? "lineno" : "line";
            const auto line = lineNumberFrom (object->getProperty (lineKey));

            if (! line.has_value())
                return false;

            frame.lineNumber = *line;

            if (object->hasProperty ("in_app"))
                frame.inApp = boolFrom (object->getProperty ("in_app"));
            else if (object->hasProperty ("inApp"))
                frame.inApp = boolFrom (object->getProperty ("inApp"));
            else
                frame.inApp = i == 0;

            if (frame.function.isEmpty())
                frame.function = trimAndTruncate (frame.filename, maxFrameTextLength);
        }
        else if (element.isString())
        {
            frame = frameFromString (element.toString());
            frame.inApp = i == 0;
        }
        else
        {
            continue;
        }

        if (frame.function.isNotEmpty())
            info.frames.push_back (frame);
    }

    return true;
}

bool CrashDetector::markSent (const CrashInfo& info)
{
    return writeMarker (info, ".sent");
}

bool CrashDetector::markSkipped (const CrashInfo& info)
{
    return writeMarker (info, ".skip");
}

} // namespace ostrel
