#pragma once

#include "readings/DeliveryTarget.h"
#include "ui/SpectrogramColourMode.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ostrel
{

/** The editor's settings from one run to the next, as one plain value. */
struct PreferencesState
{
    bool telemetryEnabled = true;     ///< the user allows anonymous usage data
    bool crashAutoSend = false;       ///< crash summaries are sent without asking
    juce::int64 lastLaunchTimeMs = 0; ///< when the last window that closed normally was opened
    juce::String distinctId;          ///< anonymous installation id: a dashed version-4 UUID, or empty
    SpectrogramColourMode spectrogramColourMode = SpectrogramColourMode::classic;
    juce::String deliveryTarget; ///< the delivery target chosen last, as DeliveryTarget::toText writes it; empty for none
};

/** "heat", "midnight", or "classic" for anything else. */
juce::String spectrogramColourModeToString (SpectrogramColourMode mode);

/** Lenient: trimmed and lower-cased, "heat" and "midnight" are theirs; any other text is classic. */
SpectrogramColourMode spectrogramColourModeFromString (const juce::String& text);

/**
    The per-user preferences file "preferences.properties" (the framework's XML property file) in
    "Halvorn Labs/Korvane" of the user's application-data folder. Each window holds one.

    Several windows share the file, in one host process or in several (hosts often scan and run
    plug-ins in separate processes). So a write re-reads the file under a lock that holds across
    processes and stores only the keys this instance changed: a window that closes later never
    brings back a value that another window has changed since. A damaged file is moved aside as
    "preferences.properties.damaged" before it is read (UserFile), so the values start from their
    defaults and nothing is ever written over it.

    "telemetry.enabled" is the one switch for usage data: while it is off no usage event may be sent
    and no usage identifier created (ensureDistinctId refuses to make one).

    Message thread; every member takes the instance's lock all the same.
*/
class Preferences
{
public:
    /** Loads the user's preferences file. */
    Preferences();

    /** Loads the given file instead. */
    explicit Preferences (juce::File preferencesFile);

    /** Writes what is still unsaved. */
    ~Preferences();

    /** The user's preferences file; its folder is created on the first write. */
    static juce::File resolvePreferencesFile();

    /** Re-reads the file. Values this instance changed and has not yet written keep their new
        values; all others take the file's, or their defaults when the file is missing or unreadable.
        A stored id that is not a dashed UUID reads as none. */
    void load();

    PreferencesState getState() const;
    bool isTelemetryEnabled() const;
    bool isCrashAutoSendEnabled() const;
    juce::int64 getLastLaunchTimeMs() const;
    juce::String getDistinctId() const;
    SpectrogramColourMode getSpectrogramColourMode() const;
    std::optional<DeliveryTarget> getDeliveryTarget() const;

    /** Each changes one value; setting the value it already has changes and writes nothing. With
        flushNow a change is written at once, and the result says whether that worked. */
    juce::Result setTelemetryEnabled (bool enabled, bool flushNow);
    juce::Result setCrashAutoSend (bool enabled, bool flushNow);
    juce::Result setLastLaunchTimeMs (juce::int64 timeMs, bool flushNow);
    juce::Result setSpectrogramColourMode (SpectrogramColourMode mode, bool flushNow);
    juce::Result setDeliveryTarget (const std::optional<DeliveryTarget>& target, bool flushNow);

    /** While usage data is allowed and there is no id, makes a new random one (dashed version-4
        UUID); an existing id is never replaced. With flushNow a new id is written at once. */
    juce::Result ensureDistinctId (bool flushNow);

    /** Writes the values changed since the last write, if any. */
    juce::Result flush();

    const juce::File& getFile() const noexcept { return file; }

    /** The text of a dashed UUID: 36 characters, hexadecimal digits and dashes at 8, 13, 18, 23. */
    static bool isDashedUuid (const juce::String& text);

private:
    enum Key : int
    {
        telemetryKey = 1 << 0,
        crashAutoSendKey = 1 << 1,
        lastLaunchKey = 1 << 2,
        distinctIdKey = 1 << 3,
        colourModeKey = 1 << 4,
        deliveryTargetKey = 1 << 5
    };

    template <typename Value>
    juce::Result set (Value PreferencesState::*field, Value value, Key key, bool flushNow);

    /** Takes the file's values for every key this instance has not changed since its last write. */
    void applyFile (const juce::PropertiesFile& props);

    /** Re-reads the file under the file lock, then stores the changed keys. */
    juce::Result writeToFile();

    const juce::File file;
    juce::CriticalSection lock;
    PreferencesState state;
    int changedKeys = 0; ///< keys changed since the last write

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preferences)
};

} // namespace ostrel
