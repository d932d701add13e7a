// Per-user property files are checked before the framework reads them: a damaged one is moved aside,
// never deleted, with one warning in the debug log.

#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "persistence/SafeParse.h"
#include "persistence/UserFile.h"
#include "support/CapturedLog.h"

using ostrel::SafeParse;
using ostrel::UserFile;

namespace
{
constexpr juce::int64 maxBytes = 4096;

juce::String properties (const juce::String& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** Byte for byte; the framework's comparison hands empty blocks' null data to memcmp. */
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end());
}

/** A properties document whose one value holds an XML element nested depth deep. */
juce::String nestedValue (int depth)
{
    return properties ("<VALUE name=\"deep\">" + juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth) + "</VALUE>\n");
}
} // namespace

TEST (UserFile, PropertyFilesTheFrameworkCannotReadSafelyAreMovedAside)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool kept;
    };

    const char binaryMagic[] = { 'P', 'R', 'O', 'P', '\x7f', '\x7f', '\x7f', '\x7f' };
    const char illFormedUtf8[] = "<PROPERTIES><VALUE name=\"a\" val=\"\xc3\x28\"/></PROPERTIES>";

    const Case cases[] = {
        { "as written", bytesOf (properties ("<VALUE name=\"crash.autoSend\" val=\"1\"/>\n")), true },
        { "an XML value within the depth limit", bytesOf (nestedValue (SafeParse::maxNestingDepth - 2)), true },
        { "a text value with a few angle brackets", bytesOf (properties ("<VALUE name=\"m\" val=\"a &lt; b &lt; c\"/>\n")), true },
        { "nested 40 000 deep", bytesOf (nestedValue (40000)), false },
        { "a value the framework would parse too deeply when saving",
          bytesOf (properties ("<VALUE name=\"m\" val=\"" + juce::String::repeatedString ("&lt;a&gt;", SafeParse::maxNestingDepth + 1) + "\"/>\n")), false },
        { "the framework's binary format", juce::MemoryBlock (binaryMagic, sizeof (binaryMagic)), false },
        { "larger than the limit", bytesOf (properties ("<VALUE name=\"big\" val=\"" + juce::String::repeatedString ("x", (int) maxBytes) + "\"/>\n")), false },
        { "ill-formed UTF-8", juce::MemoryBlock (illFormedUtf8, sizeof (illFormedUtf8) - 1), false },
        { "another root element", bytesOf ("<SETTINGS/>"), false },
        { "cut short", bytesOf ("<PROPERTIES><VALUE name=\"a\" val=\"1\""), false },
        { "empty", {}, false },
    };

    ostrel::test::CapturedLog log;

    for (const auto& c : cases)
    {
        const ostrel::test::TempFolder folder;
        const auto file = folder.file ("preferences.properties");
        // The framework deletes a file it is asked to replace with nothing.
        ASSERT_TRUE (c.bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        const auto checked = UserFile::checkedPropertiesFile (file, maxBytes);
        const auto aside = folder.file ("preferences.properties.damaged");
        const auto warnings = log.drain ("UserFile");

        // Either way the framework reads what it is given: the untouched file, or none (the defaults).
        EXPECT_EQ (checked, file) << c.name;
        juce::PropertiesFile read (checked, {});
        EXPECT_TRUE (read.isValidFile()) << c.name;
        EXPECT_EQ (read.getAllProperties().size(), c.kept ? 1 : 0) << c.name;

        juce::MemoryBlock left;

        if (c.kept)
        {
            EXPECT_TRUE (file.loadFileAsData (left) && sameBytes (left, c.bytes)) << c.name;
            EXPECT_FALSE (aside.exists()) << c.name;
            EXPECT_TRUE (warnings.isEmpty()) << c.name;
        }
        else
        {
            EXPECT_FALSE (file.exists()) << c.name;
            EXPECT_TRUE (aside.loadFileAsData (left) && sameBytes (left, c.bytes)) << c.name;
            ASSERT_EQ (warnings.size(), 1) << c.name;
            EXPECT_TRUE (warnings[0].contains ("preferences.properties.damaged")) << warnings[0];
        }
    }
}

TEST (UserFile, AMissingFileIsLeftMissingAndEarlierDamageIsKept)
{
    const ostrel::test::TempFolder folder;
    const auto file = folder.file ("Korvane.settings");

    EXPECT_EQ (UserFile::checkedPropertiesFile (file, maxBytes), file);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Damaged twice: the second copy goes to a free name beside the first.
    for (const auto* text : { "first", "second" })
    {
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_EQ (UserFile::checkedPropertiesFile (file, maxBytes), file);
    }

    EXPECT_EQ (folder.file ("Korvane.settings.damaged").loadFileAsString(), "first");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles, "*.damaged"), 2);
    EXPECT_FALSE (file.exists());
}

TEST (UserFile, ADamagedFileThatCannotBeMovedIsNeitherReadNorWritten)
{
    // A name so long that no name beside it with ".damaged" added can exist.
    const ostrel::test::TempFolder folder;
    const auto file = folder.file (juce::String::repeatedString ("k", 250));
    // Written in place: the framework's replace would write a sibling whose name is longer still.
    ASSERT_TRUE (file.appendText (nestedValue (40000)));

    ostrel::test::CapturedLog log;
    EXPECT_EQ (UserFile::checkedPropertiesFile (file, maxBytes), juce::File());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (log.drain ("UserFile").size(), 1);
}
