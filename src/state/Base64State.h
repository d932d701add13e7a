#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ostrel
{

/**
    A plug-in state as the framework's LV2 wrapper and Standalone keep it: the number of bytes in
    decimal, a dot, then the bytes in the framework's base64 (juce::MemoryBlock::toBase64Encoding).
    juce::MemoryBlock::fromBase64Encoding allocates whatever the number claims before it reads a
    character: a negative one throws std::bad_alloc, 2147483647 costs gigabytes. So saved text is
    decoded here instead. Any thread.
*/
struct Base64State
{
    /** The longest text decode takes: the largest state the processor restores, encoded. */
    static size_t maxTextBytes();

    /** The bytes, or nothing unless the text (up to size bytes or its first zero byte) is a number
        from 1 to SessionStateCodec::maxBlobBytes, a dot, and exactly the characters that many
        bytes encode to. */
    static std::optional<juce::MemoryBlock> decode (const char* text, size_t size);
};

} // namespace ostrel
