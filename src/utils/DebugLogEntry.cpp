#include "utils/DebugLogEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ostrel
{

namespace
{
template <size_t Size>
void copyTruncated (char (&field)[Size], const char* text) noexcept
{
    const auto length = text != nullptr ? strnlen (text, Size - 1) : 0;

    if (length > 0)
        std::memcpy (field, text, length);

    field[length] = '\0';
}

/** Appends to a bounded text, dropping what does not fit. */
class BoundedText
{
public:
    BoundedText (char* destination, size_t capacity) noexcept
        : text (destination)
        , room (capacity - 1)
    {
        text[0] = '\0';
    }

    void append (const char* source, size_t size) noexcept
    {
        const auto n = std::min (size, room - length);
        std::memcpy (text + length, source, n);
        length += n;
        text[length] = '\0';
    }

    /** Appends one argument through snprintf with a conversion of the caller's making. */
    template <typename Value>
    void appendFormatted (const char* conversion, Value value) noexcept
    {
        // snprintf never writes past the size it is given, and reports what it would have written.
        const auto written = std::snprintf (text + length, room - length + 1, conversion, value);

        if (written > 0)
            length = std::min (length + (size_t) written, room);
    }

    bool isFull() const noexcept { return length == room; }
    size_t size() const noexcept { return length; }

private:
    char* text;
    const size_t room;
    size_t length = 0;
};
} // namespace

void DebugLogEntry::copyText (const char* newCategory, const char* newMessage) noexcept
{
    format = nullptr;
    recordedCategory = nullptr;
    copyTruncated (category, newCategory);
    copyTruncated (message, newMessage);
}

const char* DebugLogEntry::getCategory() const noexcept
{
    if (format == nullptr)
        return category;

    return recordedCategory != nullptr ? recordedCategory : "";
}

size_t DebugLogEntry::formatLine (char* line) const noexcept
{
    BoundedText text (line, lineCapacity);
    const auto* categoryText = getCategory();
    text.append ("[", 1);
    text.append (categoryText, strnlen (categoryText, categorySize - 1));
    text.append ("] ", 2);

    char formatted[messageSize];
    text.append (formatted, formatMessage (formatted));

    text.append ("\n", 1);
    return text.size();
}

size_t DebugLogEntry::formatMessage (char* out) const noexcept
{
    BoundedText text (out, messageSize);

    if (format == nullptr)
    {
        text.append (message, std::strlen (message));
        return text.size();
    }

    int next = 0;

    for (const auto* p = format; *p != '\0' && ! text.isFull();)
    {
        if (*p != '%')
        {
            const auto run = std::strcspn (p, "%");
            text.append (p, run);
            p += run;
            continue;
        }

        // One conversion: %[flags][width][.precision][length]type. Its flags, width and precision are
        // kept; the length is the one the stored argument needs.
        const auto* start = p++;
        p += std::strspn (p, "-+ #0");
        p += std::strspn (p, "0123456789");

        if (*p == '.')
        {
            ++p;
            p += std::strspn (p, "0123456789");
        }

        const auto* lengthModifier = p;
        p += std::strspn (p, "hlLjztq");
        const auto type = *p;

        if (type == '\0')
        {
            text.append (start, (size_t) (p - start)); // a format that ends mid-conversion is written as it stands
            break;
        }

        ++p;

        if (type == '%')
        {
            text.append ("%", 1);
            continue;
        }

        constexpr size_t maxDirective = 24;
        const auto directiveLength = (size_t) (lengthModifier - start);

        if (next >= numArguments || directiveLength > maxDirective || std::strchr ("diuoxXcfFeEgGaAsp", type) == nullptr)
        {
            text.append (start, (size_t) (p - start)); // no argument for it, or a conversion not supported (such as '*' or 'n')
            continue;
        }

        const auto& argument = arguments[next++];
        char conversion[maxDirective + 4];
        std::memcpy (conversion, start, directiveLength);
        auto* typeAt = conversion + directiveLength;
        const auto isInteger = argument.kind == Argument::Kind::signedInteger || argument.kind == Argument::Kind::unsignedInteger;
        const auto asUnsigned = argument.kind == Argument::Kind::signedInteger ? (unsigned long long) argument.signedValue : argument.unsignedValue;
        const auto asSigned = argument.kind == Argument::Kind::signedInteger ? argument.signedValue : (long long) argument.unsignedValue;

        if (isInteger && std::strchr ("di", type) != nullptr)
        {
            std::snprintf (typeAt, 4, "ll%c", type);
            text.appendFormatted (conversion, asSigned);
        }
        else if (isInteger && std::strchr ("uoxX", type) != nullptr)
        {
            std::snprintf (typeAt, 4, "ll%c", type);
            text.appendFormatted (conversion, asUnsigned);
        }
        else if (isInteger && type == 'c')
        {
            std::strcpy (typeAt, "c");
            text.appendFormatted (conversion, (int) asSigned);
        }
        else if (argument.kind == Argument::Kind::floating && std::strchr ("fFeEgGaA", type) != nullptr)
        {
            std::snprintf (typeAt, 4, "%c", type);
            text.appendFormatted (conversion, argument.floatingValue);
        }
        else if (argument.kind == Argument::Kind::text && (type == 's' || type == 'p'))
        {
            std::snprintf (typeAt, 4, "%c", type);

            if (type == 's')
                text.appendFormatted (conversion, argument.textValue != nullptr ? argument.textValue : "(null)");
            else
                text.appendFormatted (conversion, static_cast<const void*> (argument.textValue));
        }
        else
        {
            // An argument of another kind than the conversion asks for is written as what it is.
            switch (argument.kind)
            {
                case Argument::Kind::signedInteger:
                    text.appendFormatted ("%lld", argument.signedValue);
                    break;
                case Argument::Kind::unsignedInteger:
                    text.appendFormatted ("%llu", argument.unsignedValue);
                    break;
                case Argument::Kind::floating:
                    text.appendFormatted ("%g", argument.floatingValue);
                    break;
                case Argument::Kind::text:
                    text.appendFormatted ("%s", argument.textValue != nullptr ? argument.textValue : "(null)");
                    break;
            }
        }
    }

    return text.size();
}

} // namespace ostrel
