#include "services/PersonalData.h"

#include <algorithm>

namespace ostrel
{
namespace
{
bool isWordCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_';
}

/** Replaces each occurrence of what (in any case when ignoreCase) whose neighbours the predicate
    accepts, in one pass, so a replacement is never searched again. The predicate gets the
    characters before and after the occurrence (0 at either end of the text). */
template <typename Accept>
juce::String replaceEach (const juce::String& text, const juce::String& what, const juce::String& with, bool ignoreCase, Accept accept)
{
    juce::String result;
    int from = 0;

    for (;;)
    {
        const auto at = ignoreCase ? text.indexOfIgnoreCase (from, what) : text.indexOf (from, what);

        if (at < 0)
            break;

        const auto end = at + what.length();

        if (accept (at > 0 ? text[at - 1] : 0, text[end]))
        {
            result << text.substring (from, at) << with;
            from = end;
        }
        else
        {
            result << text.substring (from, at + 1);
            from = at + 1;
        }
    }

    return result + text.substring (from);
}
} // namespace

PersonalData::PersonalData (juce::String homeFolder, juce::StringArray userNames)
    : home (homeFolder.trimCharactersAtEnd ("/\\"))
    , names (std::move (userNames))
{
    names.trim();
    names.removeEmptyStrings();
    names.removeDuplicates (true);

    // Longer names first, so a full name is not broken up by the logon name inside it.
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b) { return a.length() > b.length(); });
}

PersonalData PersonalData::ofThisUser()
{
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(),
             { juce::SystemStats::getLogonName(), juce::SystemStats::getFullUserName() } };
}

juce::String PersonalData::scrub (const juce::String& text) const
{
    auto result = text;

    // A home of "/" (or none) would turn every path into noise and says nothing about the user.
    if (home.length() > 1)
        result = replaceEach (result, home, "~", false, [] (juce::juce_wchar, juce::juce_wchar after) { return ! isWordCharacter (after); });

    for (const auto& name : names)
        result = replaceEach (result, name, "<user>", true, [] (juce::juce_wchar before, juce::juce_wchar after) {
            return ! isWordCharacter (before) && ! isWordCharacter (after);
        });

    return result;
}

juce::String PersonalData::blankControlCharacters (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        result += (*p < ' ' || *p == 127) ? juce::juce_wchar (' ') : *p;

    return result;
}

} // namespace ostrel
