#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace ostrel
{

/** Any thread. The 64-bit CityHash variant that LLVM's libc++ uses as std::hash of a string on
    64-bit targets, so a fingerprint computed here equals the one the platform's C++ library gives
    for the same bytes. Words are read little-endian, as on every target the plug-in ships for. */
std::uint64_t cityHash64 (const char* data, std::size_t length) noexcept;

/** Any thread. The grouping key of a crash: cityHash64 of the text's UTF-8 bytes, in lower-case
    hexadecimal without leading zeros. */
juce::String crashFingerprint (const juce::String& text);

} // namespace ostrel
