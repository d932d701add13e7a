#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace ostrel::test
{

/** Seeded input damage for the bad-input loops: random bytes, or a valid document with a few
    bytes flipped, cut, duplicated or replaced by JSON/XML punctuation.
*/
inline std::string randomBytes (juce::Random& random, int maxLength)
{
    std::string bytes (static_cast<size_t> (random.nextInt (maxLength + 1)), '\0');

    for (auto& b : bytes)
        b = static_cast<char> (random.nextInt (256));

    return bytes;
}

inline std::string mutate (const std::string& seed, juce::Random& random)
{
    static constexpr char punctuation[] = "{}[]\"':,.-+eE0123456789<>/=! \\";
    auto text = seed;
    const auto edits = 1 + random.nextInt (8);

    for (int i = 0; i < edits && ! text.empty(); ++i)
    {
        const auto at = static_cast<size_t> (random.nextInt (static_cast<int> (text.size())));

        switch (random.nextInt (5))
        {
            case 0:
                text[at] = static_cast<char> (random.nextInt (256));
                break;
            case 1:
                text[at] = punctuation[random.nextInt (static_cast<int> (sizeof (punctuation) - 1))];
                break;
            case 2:
                text.erase (at, static_cast<size_t> (random.nextInt (16)));
                break;
            case 3:
                text.insert (at, text.substr (at, static_cast<size_t> (random.nextInt (64))));
                break;
            default:
                text.resize (at);
                break;
        }
    }

    return text;
}

} // namespace ostrel::test
