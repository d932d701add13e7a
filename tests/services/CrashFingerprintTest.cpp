// The crash fingerprint: the platform C++ library's 64-bit string hash, written out by hand.

#include <gtest/gtest.h>

#include "services/CrashFingerprint.h"

#include <string>

namespace
{
/** Bytes i * 37 + 11 (mod 256): every byte value turns up, the high ones included. */
std::string pattern (size_t length)
{
    std::string s;

    for (size_t i = 0; i < length; ++i)
        s += static_cast<char> ((i * 37 + 11) & 0xff);

    return s;
}
} // namespace

// Expected values printed once by std::hash<std::string> of LLVM's libc++ 14 (Debian's clang and
// libc++-dev, x86-64, -stdlib=libc++); the project does not depend on those packages.
TEST (CrashFingerprint, EqualsThePlatformStringHashInEveryLengthBranch)
{
    const std::pair<size_t, const char*> vectors[] = {
        // 1 to 3 bytes
        { 1, "43648e8f1e3d715" },
        { 2, "b0fc551ca99c7e3b" },
        { 3, "a2c53c985be56a2f" },
        // 4 to 8 bytes
        { 4, "c0ccb73df4ce436b" },
        { 5, "d24ced5a6d113591" },
        { 7, "f21e314b3867bf74" },
        { 8, "95a374bd4e1833ad" },
        // 9 to 16 bytes
        { 9, "281e9dea0fbe631e" },
        { 15, "20ae8c43c566c708" },
        { 16, "3292ee8642e63927" },
        // 17 to 32 bytes
        { 17, "3040ae7626e452e2" },
        { 24, "2cb938ac4656d500" },
        { 31, "b9e7afb4f03ec431" },
        { 32, "e1eae5f14516be5b" },
        // 33 to 64 bytes
        { 33, "869c25f9273946f7" },
        { 40, "ecaffd4a02befc2d" },
        { 63, "f9c3a6e6208f6338" },
        { 64, "2e9e4ab8a3138fd3" },
        // over 64 bytes: one, two and many 64-byte blocks
        { 65, "5709ecef010a51e4" },
        { 100, "4dc654eb06ddae0b" },
        { 127, "ecd6ea5dfa196e8c" },
        { 128, "a9e79ad8f1c9f5a7" },
        { 129, "6bb7bad48ee8ebe7" },
        { 200, "c859bc06968237c1" },
        { 1000, "a9b12bac5693383e" },
    };

    for (const auto& [length, expected] : vectors)
    {
        const auto bytes = pattern (length);
        EXPECT_EQ (juce::String::toHexString ((juce::int64) ostrel::cityHash64 (bytes.data(), bytes.size())), expected) << length << " bytes";
    }
}

TEST (CrashFingerprint, HashesUtf8TextInLowerCaseHexWithoutLeadingZeros)
{
    const std::pair<juce::String, const char*> vectors[] = {
        { "", "9ae16a3b2f90404f" },
        { "a", "2420662cd003acfa" },
        { "ab", "17f0a30ff3cc3f3e" },
        { "abc", "3a912f483a4ece31" },
        { "NativeCrash|main|2.2.0", "ae60b783d8e98ec6" },
        { "UnknownException|UnknownException|2.2.0", "95fc94d3025b4e2" }, // 15 digits: no leading zero
        { "Crash detected (no metadata)2.2.0", "6495d87495cf7cfa" },
        { "EXC_BAD_ACCESS|juce::AudioBuffer<float>::getSample|2.2.0", "81390f60a161f63b" },
        { juce::String::fromUTF8 ("Ausnahme|Gr\xc3\xb6\xc3\x9f"
                                  "e|2.2.0"),
          "7194d18540b8add8" }, // hashed as UTF-8 bytes
    };

    for (const auto& [text, expected] : vectors)
        EXPECT_EQ (ostrel::crashFingerprint (text), expected) << text;
}
