#pragma once

#include <juce_core/juce_core.h>

namespace ostrel
{

/**
    Takes what identifies the user out of texts that leave the machine: the home folder becomes
    "~" and the user's names become "<user>". Crash texts carry both (paths in frames, names in
    messages), and the analytics events promise neither.
*/
class PersonalData
{
public:
    PersonalData (juce::String homeFolder, juce::StringArray userNames);

    /** Any thread. The current user's home folder, logon name and full name. */
    static PersonalData ofThisUser();

    /** Any thread. Every occurrence of the home folder (as a whole path component) and of a user
        name (as a whole word, in any case). */
    juce::String scrub (const juce::String& text) const;

    /** Any thread. Control characters become blanks: the framework's JSON writer escapes some of
        them in a form JSON does not allow. */
    static juce::String blankControlCharacters (const juce::String& text);

private:
    juce::String home;
    juce::StringArray names;
};

} // namespace ostrel
