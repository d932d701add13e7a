#include "state/Base64State.h"

#include "state/SessionStateCodec.h"

#include <cstring>

namespace ostrel
{

namespace
{
// The framework's alphabet, not the usual one.
constexpr auto base64Characters = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
constexpr size_t maxSizeDigits = 8;
static_assert (SessionStateCodec::maxBlobBytes < 100000000, "the largest size must fit maxSizeDigits");

size_t encodedLength (size_t numBytes)
{
    return (numBytes * 8 + 5) / 6;
}
} // namespace

size_t Base64State::maxTextBytes()
{
    return maxSizeDigits + 1 + encodedLength (SessionStateCodec::maxBlobBytes);
}

std::optional<juce::MemoryBlock> Base64State::decode (const char* text, size_t size)
{
    if (text == nullptr)
        return {};

    const auto length = strnlen (text, juce::jmin (size, maxTextBytes() + 1));
    const auto* dot = static_cast<const char*> (std::memchr (text, '.', length));

    if (length > maxTextBytes() || dot == nullptr || dot == text || (size_t) (dot - text) > maxSizeDigits)
        return {};

    size_t numBytes = 0;

    for (const auto* p = text; p != dot; ++p)
    {
        if (*p < '0' || *p > '9')
            return {};

        numBytes = numBytes * 10 + (size_t) (*p - '0');
    }

    const auto numCharacters = length - (size_t) (dot - text) - 1;

    if (numBytes == 0 || numBytes > SessionStateCodec::maxBlobBytes || numCharacters != encodedLength (numBytes))
        return {};

    for (const auto* p = dot + 1; p != text + length; ++p)
        if (std::strchr (base64Characters, *p) == nullptr)
            return {};

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (juce::String (text, length)))
        return {};

    return block;
}

} // namespace ostrel
