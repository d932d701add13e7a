/*
 * Keeps the user's settings in memory and in an XML properties file shared by every window and
 * process. Each setter changes the in-memory state under a critical section and sets a bit in
 * changedKeys. flush then takes a flock on a sibling ".lock" file, re-reads the file, merges in
 * what others wrote, and writes only the changed keys. The bits are cleared only after a
 * successful save, so a failed write is retried by the next flush or by the destructor.
 */
#include "services/Preferences.h"

#include "persistence/UserFile.h"
#include "utils/DebugLog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrel
{

namespace
{
// These strings are the stored key names: renaming one makes existing files read as defaults for
// that setting.
const juce::String keyTelemetryEnabled = "telemetry.enabled";
const juce::String keyCrashAutoSend = "crash.autoSend";
const juce::String keyLastLaunchTime = "lastLaunchTimeMs";
const juce::String keyDistinctId = "identity.distinctId";
const juce::String keyColourMode = "spectrogram.colourMode";
const juce::String keyDeliveryTarget = "delivery.target";

// Another process holds the lock only while it re-reads and writes a few lines.
constexpr int lockTimeoutMs = 2000;
// Pause between lock attempts; within the 2000 ms deadline this allows roughly 400 tries.
constexpr int lockRetryMs = 5;

/**
    An exclusive lock on a lock file beside the preferences. flock() locks belong to the open file,
    so two windows in one process exclude each other just as two processes do. The lock file is
    never opened through a link.
*/
class ScopedFileLock
{
public:
    // Creates the lock file with mode 0600 if it is missing. If opening fails, fd stays negative
    // and isLocked returns false.
    explicit ScopedFileLock (const juce::File& lockFile)
        : fd (::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (fd < 0)
            return;

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) lockTimeoutMs;

        // Retries only while the lock is busy or the call was interrupted. Any other error ends
        // the loop at once, with locked false.
        while (! (locked = ::flock (fd, LOCK_EX | LOCK_NB) == 0) && (errno == EWOULDBLOCK || errno == EINTR)
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (lockRetryMs);
    }

    ~ScopedFileLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }

    bool isLocked() const noexcept { return locked; }

private:
    const int fd;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileLock)
};

std::unique_ptr<juce::PropertiesFile> openPropertiesFile (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Korvane";
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saved explicitly, under the file lock, by the write that changed something.
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile> (UserFile::checkedPropertiesFile (file, UserFile::maxSettingsBytes), options);
}

bool readBool (const juce::PropertiesFile& props, const juce::String& key, bool defaultValue)
{
    // Only a leading integer counts: "true" reads as false.
    return props.containsKey (key) ? props.getBoolValue (key, defaultValue) : defaultValue;
}

// An empty or missing value gives the default, and any other text is parsed by the framework's
// integer conversion.
juce::int64 readInt64 (const juce::PropertiesFile& props, const juce::String& key, juce::int64 defaultValue)
{
    const auto text = props.getValue (key);
    return text.isNotEmpty() ? text.getLargeIntValue() : defaultValue;
}

juce::String readString (const juce::PropertiesFile& props, const juce::String& key, const juce::String& defaultValue)
{
    return props.containsKey (key) ? props.getValue (key) : defaultValue;
}
} // namespace

juce::String spectrogramColourModeToString (SpectrogramColourMode mode)
{
    switch (mode)
    {
        case SpectrogramColourMode::heat:
            return "heat";
        case SpectrogramColourMode::midnight:
            return "midnight";
        case SpectrogramColourMode::classic:
        default:
            return "classic";
    }
}

// Trimmed and case-folded, so " Heat " reads as heat. Unknown or empty text gives classic, the
// same fallback that spectrogramColourModeToString uses.
SpectrogramColourMode spectrogramColourModeFromString (const juce::String& text)
{
    const auto word = text.trim().toLowerCase();

    if (word == "heat")
        return SpectrogramColourMode::heat;

    if (word == "midnight")
        return SpectrogramColourMode::midnight;

    return SpectrogramColourMode::classic;
}

Preferences::Preferences()
    : Preferences (resolvePreferencesFile())
{
}

Preferences::Preferences (juce::File preferencesFile)
    : file (std::move (preferencesFile))
{
    load();
}

// The result is dropped here: flush has already logged any failure.
Preferences::~Preferences()
{
    (void) flush();
}

juce::File Preferences::resolvePreferencesFile()
{
    // On macOS this is Library itself, not Library/Application Support.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Halvorn Labs")
        .getChildFile ("Korvane")
        .getChildFile ("preferences.properties");
}

// Needs exactly 36 characters, with dashes at indices 8, 13, 18 and 23 and hex digits of either
// case elsewhere, e.g. "0f8a3c2e-1b4d-4e6f-9a0b-123456789abc".
bool Preferences::isDashedUuid (const juce::String& text)
{
    if (text.length() != 36)
        return false;

    for (int i = 0; i < 36; ++i)
    {
        const auto isDashPosition = i == 8 || i == 13 || i == 18 || i == 23;

        if (isDashPosition ? text[i] != '-' : juce::CharacterFunctions::getHexDigitValue (text[i]) < 0)
            return false;
    }

    return true;
}

void Preferences::load()
{
    const juce::ScopedLock sl (lock);
    applyFile (*openPropertiesFile (file));
}

// Callers hold lock: load takes it directly, and writeToFile runs inside flush. With an unreadable
// file, every field keeps PreferencesState's defaults.
void Preferences::applyFile (const juce::PropertiesFile& props)
{
    // A damaged file has been moved aside and reads as missing.
    PreferencesState fromFile;

    if (props.isValidFile())
    {
        fromFile.telemetryEnabled = readBool (props, keyTelemetryEnabled, true);
        fromFile.crashAutoSend = readBool (props, keyCrashAutoSend, false);
        fromFile.lastLaunchTimeMs = readInt64 (props, keyLastLaunchTime, 0);
        fromFile.distinctId = readString (props, keyDistinctId, {});
        fromFile.spectrogramColourMode = spectrogramColourModeFromString (readString (props, keyColourMode, "classic"));
        // The round trip through DeliveryTarget normalises the stored text, so text that fromText
        // does not accept is not kept as written.
        fromFile.deliveryTarget = DeliveryTarget::toText (DeliveryTarget::fromText (readString (props, keyDeliveryTarget, {})));
    }

    // An id of the wrong shape is cleared, so ensureDistinctId will generate a new one.
    if (! isDashedUuid (fromFile.distinctId))
        fromFile.distinctId.clear();

    // Unwritten changes of this instance win over the file.
    const auto take = [this] (Key key, auto PreferencesState::*field, const auto& value) {
        if ((changedKeys & key) == 0)
            state.*field = value;
    };
    take (telemetryKey, &PreferencesState::telemetryEnabled, fromFile.telemetryEnabled);
    take (crashAutoSendKey, &PreferencesState::crashAutoSend, fromFile.crashAutoSend);
    take (lastLaunchKey, &PreferencesState::lastLaunchTimeMs, fromFile.lastLaunchTimeMs);
    take (distinctIdKey, &PreferencesState::distinctId, fromFile.distinctId);
    take (colourModeKey, &PreferencesState::spectrogramColourMode, fromFile.spectrogramColourMode);
    take (deliveryTargetKey, &PreferencesState::deliveryTarget, fromFile.deliveryTarget);
}

PreferencesState Preferences::getState() const
{
    const juce::ScopedLock sl (lock);
    return state;
}

bool Preferences::isTelemetryEnabled() const
{
    return getState().telemetryEnabled;
}

bool Preferences::isCrashAutoSendEnabled() const
{
    return getState().crashAutoSend;
}

juce::int64 Preferences::getLastLaunchTimeMs() const
{
    return getState().lastLaunchTimeMs;
}

juce::String Preferences::getDistinctId() const
{
    return getState().distinctId;
}

SpectrogramColourMode Preferences::getSpectrogramColourMode() const
{
    return getState().spectrogramColourMode;
}

std::optional<DeliveryTarget> Preferences::getDeliveryTarget() const
{
    return DeliveryTarget::fromText (getState().deliveryTarget);
}

// Setting a field to the value it already has changes nothing and does not flush. The lock is
// released before flush, which takes it again.
template <typename Value>
juce::Result Preferences::set (Value PreferencesState::*field, Value value, Key key, bool flushNow)
{
    {
        const juce::ScopedLock sl (lock);

        if (state.*field == value)
            return juce::Result::ok();

        state.*field = value;
        changedKeys |= key;
    }

    return flushNow ? flush() : juce::Result::ok();
}

juce::Result Preferences::setTelemetryEnabled (bool enabled, bool flushNow)
{
    return set (&PreferencesState::telemetryEnabled, enabled, telemetryKey, flushNow);
}

juce::Result Preferences::setCrashAutoSend (bool enabled, bool flushNow)
{
    return set (&PreferencesState::crashAutoSend, enabled, crashAutoSendKey, flushNow);
}

juce::Result Preferences::setLastLaunchTimeMs (juce::int64 timeMs, bool flushNow)
{
    return set (&PreferencesState::lastLaunchTimeMs, timeMs, lastLaunchKey, flushNow);
}

juce::Result Preferences::setSpectrogramColourMode (SpectrogramColourMode mode, bool flushNow)
{
    return set (&PreferencesState::spectrogramColourMode, mode, colourModeKey, flushNow);
}

juce::Result Preferences::setDeliveryTarget (const std::optional<DeliveryTarget>& target, bool flushNow)
{
    return set (&PreferencesState::deliveryTarget, DeliveryTarget::toText (target), deliveryTargetKey, flushNow);
}

// Creates an id only while telemetry is enabled and none exists. An existing id is never replaced.
juce::Result Preferences::ensureDistinctId (bool flushNow)
{
    {
        const juce::ScopedLock sl (lock);

        if (! state.telemetryEnabled || state.distinctId.isNotEmpty())
            return juce::Result::ok();

        state.distinctId = juce::Uuid().toDashedString();
        changedKeys |= distinctIdKey;
    }

    return flushNow ? flush() : juce::Result::ok();
}

juce::Result Preferences::flush()
{
    const juce::ScopedLock sl (lock);

    // With nothing pending, the file is not touched at all.
    if (changedKeys == 0)
        return juce::Result::ok();

    // The changes stay pending, so the next write (at the latest when the window closes) tries again.
    const auto result = writeToFile();

    if (result.failed())
        DebugLog::get().logf ("Preferences", "%s: %s", result.getErrorMessage().toRawUTF8(), file.getFullPathName().toRawUTF8());

    return result;
}

// Runs with lock held by flush, so state and changedKeys cannot change during the merge.
juce::Result Preferences::writeToFile()
{
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("Could not create the preferences folder");

    // The lock file sits beside the preferences, e.g. "preferences.properties.lock".
    const ScopedFileLock fileLock (file.getSiblingFile (file.getFileName() + ".lock"));

    if (! fileLock.isLocked())
        return juce::Result::fail ("Could not lock the preferences file");

    // Re-read under the lock: what other windows wrote since stays, only our changes go in.
    auto props = openPropertiesFile (file);

    // A damaged file that could not be moved aside, or one damaged between the check and the read, is
    // never written over: the changes stay pending.
    if (! props->isValidFile() || props->getFile() != file)
        return juce::Result::fail ("Could not read the preferences file");

    // Pulls in values that other windows saved for every key this instance has not changed.
    applyFile (*props);

    // Only keys with a changed bit are written; other keys keep what the file holds.
    if ((changedKeys & telemetryKey) != 0)
        props->setValue (keyTelemetryEnabled, state.telemetryEnabled);
    if ((changedKeys & crashAutoSendKey) != 0)
        props->setValue (keyCrashAutoSend, state.crashAutoSend);
    if ((changedKeys & lastLaunchKey) != 0)
        props->setValue (keyLastLaunchTime, juce::String (state.lastLaunchTimeMs));
    if ((changedKeys & distinctIdKey) != 0)
        props->setValue (keyDistinctId, state.distinctId);
    if ((changedKeys & colourModeKey) != 0)
        props->setValue (keyColourMode, spectrogramColourModeToString (state.spectrogramColourMode));
    if ((changedKeys & deliveryTargetKey) != 0)
        props->setValue (keyDeliveryTarget, state.deliveryTarget);

    if (! props->saveIfNeeded())
        return juce::Result::fail ("Could not write the preferences file");

    // Cleared only after a successful save. Every failure path above returns first and leaves the
    // changes pending.
    changedKeys = 0;
    return juce::Result::ok();
}

} // namespace ostrel
