/*
 * Computes a 64-bit hash of a byte string and formats it as a crash's grouping key. cityHash64
 * picks one of four routines by length (up to 16, 17 to 32, 33 to 64, longer), and each reads the
 * input through load64 and load32 and mixes it with rotate, shiftMix and hashLen16. Inputs over 64
 * bytes are folded in 64-byte blocks through two weakHashLen32WithSeeds pairs. None of the
 * routines keeps state between calls.
 */
#include "services/CrashFingerprint.h"

#include <utility>

namespace ostrel
{
namespace
{
using u64 = std::uint64_t;
using u32 = std::uint32_t;

constexpr u64 k0 = 0xc3a5c85c97cb3127ULL;
constexpr u64 k1 = 0xb492b66fbe98f273ULL;
constexpr u64 k2 = 0x9ae16a3b2f90404fULL;
constexpr u64 k3 = 0xc949d7c7509e6557ULL;
constexpr u64 kMul = 0x9ddfea08eb382d69ULL;

// Assembles eight bytes little-endian, whatever the host's byte order: bytes 01 02 … 08 give
// 0x0807060504030201.
u64 load64 (const char* p) noexcept
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    u64 v = 0;

    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];

    return v;
}

u32 load32 (const char* p) noexcept
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return (u32) b[0] | ((u32) b[1] << 8) | ((u32) b[2] << 16) | ((u32) b[3] << 24);
}

// The zero case is kept apart because shifting a 64-bit value by 64 is undefined in C++.
u64 rotate (u64 v, int shift) noexcept
{
    return shift == 0 ? v : ((v >> shift) | (v << (64 - shift)));
}

u64 shiftMix (u64 v) noexcept
{
    return v ^ (v >> 47);
}

u64 hashLen16 (u64 u, u64 v) noexcept
{
    auto a = (u ^ v) * kMul;
    a ^= a >> 47;
    auto b = (v ^ a) * kMul;
    b ^= b >> 47;
    return b * kMul;
}

// For 1 to 3 bytes, the first, middle and last byte are mixed together: with one byte all three
// are the same byte, and with three bytes the middle one is at index 1. An empty input returns k2
// unchanged.
u64 hashLen0to16 (const char* s, u64 len) noexcept
{
    // For 9 to 16 bytes, the two eight-byte reads overlap, so every byte is read without going
    // past the end.
    if (len > 8)
    {
        const auto a = load64 (s);
        const auto b = load64 (s + len - 8);
        return hashLen16 (a, rotate (b + len, (int) len)) ^ b;
    }

    if (len >= 4)
    {
        const auto a = load32 (s);
        const auto b = load32 (s + len - 4);
        // The shift stays in 32 bits (it wraps), as in the platform's hash.
        return hashLen16 (len + (u32) (a << 3), b);
    }

    if (len > 0)
    {
        const auto a = (unsigned char) s[0];
        const auto b = (unsigned char) s[len >> 1];
        const auto c = (unsigned char) s[len - 1];
        const auto y = (u32) a + ((u32) b << 8);
        const auto z = (u32) len + ((u32) c << 2);
        return shiftMix (y * k2 ^ z * k3) * k2;
    }

    return k2;
}

// Needs at least 16 bytes: the last two reads start at len - 8 and len - 16 and overlap the first
// two when len is under 32.
u64 hashLen17to32 (const char* s, u64 len) noexcept
{
    const auto a = load64 (s) * k1;
    const auto b = load64 (s + 8);
    const auto c = load64 (s + len - 8) * k2;
    const auto d = load64 (s + len - 16) * k0;
    return hashLen16 (rotate (a - b, 43) + rotate (c, 30) + d, a + rotate (b ^ k3, 20) - c + len);
}

std::pair<u64, u64> weakHashLen32WithSeeds (u64 w, u64 x, u64 y, u64 z, u64 a, u64 b) noexcept
{
    a += w;
    b = rotate (b + a + z, 21);
    const auto c = a;
    a += x;
    a += y;
    b += rotate (a, 44);
    return { a + z, b + c };
}

std::pair<u64, u64> weakHashLen32WithSeeds (const char* s, u64 a, u64 b) noexcept
{
    return weakHashLen32WithSeeds (load64 (s), load64 (s + 8), load64 (s + 16), load64 (s + 24), a, b);
}

// Reads 32 bytes from each end, overlapping when len is under 64, and merges the two halves.
u64 hashLen33to64 (const char* s, u64 len) noexcept
{
    auto z = load64 (s + 24);
    auto a = load64 (s) + (len + load64 (s + len - 16)) * k0;
    auto b = rotate (a + z, 52);
    auto c = rotate (a, 37);
    a += load64 (s + 8);
    c += rotate (a, 7);
    a += load64 (s + 16);
    const auto vf = a + z;
    const auto vs = b + rotate (a, 31) + c;
    a = load64 (s + 16) + load64 (s + len - 32);
    z += load64 (s + len - 8);
    b = rotate (a + z, 52);
    c = rotate (a, 37);
    a += load64 (s + len - 24);
    c += rotate (a, 7);
    a += load64 (s + len - 16);
    const auto wf = a + z;
    const auto ws = b + rotate (a, 31) + c;
    const auto r = shiftMix ((vf + ws) * k2 + (wf + vs) * k0);
    return shiftMix (r * k0 + vs) * k2;
}
} // namespace

std::uint64_t cityHash64 (const char* s, std::size_t length) noexcept
{
    auto len = (u64) length;

    if (len <= 16)
        return hashLen0to16 (s, len);

    if (len <= 32)
        return hashLen17to32 (s, len);

    if (len <= 64)
        return hashLen33to64 (s, len);

    // Longer texts: 64-byte blocks from the start, seeded with the last 64 bytes.
    auto x = load64 (s + len - 40);
    auto y = load64 (s + len - 16) + load64 (s + len - 56);
    auto z = hashLen16 (load64 (s + len - 48) + len, load64 (s + len - 24));
    auto v = weakHashLen32WithSeeds (s + len - 64, len, z);
    auto w = weakHashLen32WithSeeds (s + len - 32, y + k1, x);
    x = x * k1 + load64 (s);
    // Rounds len - 1 down to a multiple of 64 to count the blocks to fold: 100 bytes give 64 (one
    // block), 128 give 64, and 129 give 128 (two blocks). The last 64 bytes are already in the
    // seeds.
    len = (len - 1) & ~(u64) 63;

    do
    {
        x = rotate (x + y + v.first + load64 (s + 8), 37) * k1;
        y = rotate (y + v.second + load64 (s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + load64 (s + 40);
        z = rotate (z + w.first, 33) * k1;
        v = weakHashLen32WithSeeds (s, v.second * k1, x + w.first);
        w = weakHashLen32WithSeeds (s + 32, z + w.second, y + load64 (s + 16));
        std::swap (z, x);
        s += 64;
        len -= 64;
    } while (len != 0);

    return hashLen16 (hashLen16 (v.first, w.first) + shiftMix (y) * k1 + z, hashLen16 (v.second, w.second) + x);
}

juce::String crashFingerprint (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    // The byte count leaves out the terminating zero, so only the text itself is hashed.
    const auto hash = cityHash64 (utf8, text.getNumBytesAsUTF8());
    return juce::String::toHexString ((juce::int64) hash);
}

} // namespace ostrel
