#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ostrel
{

/**
    One line of the debug log as a producer left it, for the writer thread to turn into text.

    A recorded entry (record) keeps pointers and numbers only: the category, a printf format and up
    to maxArguments arguments (integers, floating point, or texts), formatted by the writer later;
    recording one costs a few stores, so the audio thread can leave a breadcrumb on every block.
    Its category, format and texts must therefore live as long as the process (string literals).
    A text entry (copyText) copies its texts instead, cut to their fields, for texts that do not.
*/
class DebugLogEntry
{
public:
    static constexpr int maxArguments = 6;

    /** A category keeps at most categorySize - 1 bytes, a message messageSize - 1. */
    static constexpr size_t categorySize = 32;
    static constexpr size_t messageSize = 256;

    /** The buffer formatLine needs: "[category] message\n" and its terminator. */
    static constexpr size_t lineCapacity = categorySize + messageSize + 4;

    /** Any thread, real-time safe: copies both texts (null reads as empty), cut to their fields. */
    void copyText (const char* category, const char* message) noexcept;

    /** Any thread, real-time safe: keeps the pointers and the arguments, formatting nothing. */
    template <typename... Args>
    void record (const char* staticCategory, const char* staticFormat, Args... args) noexcept
    {
        static_assert (sizeof...(Args) <= maxArguments, "a recorded entry holds at most maxArguments arguments");
        recordedCategory = staticCategory;
        format = staticFormat != nullptr ? staticFormat : "";
        numArguments = 0;
        (addArgument (args), ...);
    }

    /** Whoever holds the entry: its category as given (a copied one cut to its field). */
    const char* getCategory() const noexcept;

    /** Whoever holds the entry: writes the message and a terminator into message (messageSize
        bytes), formatting a recorded entry's arguments now. Returns the length without the terminator. */
    size_t formatMessage (char* message) const noexcept;

    /** Whoever holds the entry (the writer thread): writes "[category] message\n" and a terminator
        into line (lineCapacity bytes), cut as formatMessage cuts it. Returns the length without the terminator. */
    size_t formatLine (char* line) const noexcept;

private:
    struct Argument
    {
        enum class Kind : std::uint8_t
        {
            signedInteger,
            unsignedInteger,
            floating,
            text
        };

        Kind kind = Kind::signedInteger;

        union
        {
            long long signedValue = 0;
            unsigned long long unsignedValue;
            double floatingValue;
            const char* textValue;
        };
    };

    template <typename T>
    void addArgument (T value) noexcept
    {
        auto& argument = arguments[numArguments++];

        if constexpr (std::is_floating_point_v<T>)
        {
            argument.kind = Argument::Kind::floating;
            argument.floatingValue = (double) value;
        }
        else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        {
            argument.kind = Argument::Kind::signedInteger;
            argument.signedValue = (long long) value;
        }
        else if constexpr (std::is_integral_v<T>)
        {
            argument.kind = Argument::Kind::unsignedInteger;
            argument.unsignedValue = (unsigned long long) value;
        }
        else
        {
            static_assert (std::is_same_v<T, const char*> || std::is_same_v<T, char*>,
                           "a recorded entry takes integers, floating point and texts that live as long as the process");
            argument.kind = Argument::Kind::text;
            argument.textValue = value;
        }
    }

    // Recorded entries: the pointers as given. Text entries: format is null and the texts are copied.
    const char* recordedCategory = nullptr;
    const char* format = nullptr;
    Argument arguments[maxArguments];
    int numArguments = 0;

    char category[categorySize] {};
    char message[messageSize] {};
};

} // namespace ostrel
