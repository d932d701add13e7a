// Taking what identifies the user out of texts that leave the machine.

#include <gtest/gtest.h>

#include "services/PersonalData.h"

TEST (PersonalData, ReplacesTheHomeFolderAndWholeUserNamesOnly)
{
    const ostrel::PersonalData alice ("/home/alice/", { "alice", "Alice Liddell", "" });

    const std::pair<const char*, const char*> cases[] = {
        { "/home/alice/dev/x.cpp", "~/dev/x.cpp" },
        { "at /home/alice", "at ~" },
        { "/home/alicex/y.cpp", "/home/alicex/y.cpp" }, // another user's folder, and no whole name
        { "user alice failed", "user <user> failed" },
        { "ALICE and Alice Liddell", "<user> and <user>" }, // the full name is not broken up by the logon name
        { "malice in alice_x", "malice in alice_x" },
        { "C:\\Users\\alice\\x", "C:\\Users\\<user>\\x" },
        { "", "" },
    };

    for (const auto& [input, expected] : cases)
        EXPECT_EQ (alice.scrub (input), expected) << input;

    // A home of "/" says nothing about anybody.
    EXPECT_EQ (ostrel::PersonalData ("/", {}).scrub ("/usr/lib/x"), "/usr/lib/x");
    EXPECT_EQ (ostrel::PersonalData::blankControlCharacters ("a\tb\nc\x01"
                                                             "d\x7f"
                                                             "e"),
               "a b c d e");
}
