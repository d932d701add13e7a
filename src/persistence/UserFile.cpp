#include "persistence/UserFile.h"

#include "persistence/SafeParse.h"
#include "utils/DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace ostrel
{

namespace
{
constexpr auto propertiesTag = "PROPERTIES";
constexpr auto valueTag = "VALUE";
constexpr auto valueAttribute = "val";

/** Why the framework could not safely read a property file with this text, or null when it can. */
const char* propertiesProblem (const std::optional<juce::String>& text)
{
    if (! text.has_value())
        return "unreadable, too large or not UTF-8";

    const auto xml = SafeParse::parseXml (*text);

    if (xml == nullptr || ! xml->hasTagName (propertiesTag))
        return "not a properties document, or nested too deeply";

    // Saving parses every value as XML again, to store XML values as elements: a value holding more
    // tags than the nesting limit could nest that deep.
    for (const auto* value : xml->getChildWithTagNameIterator (valueTag))
    {
        int tags = 0;

        for (auto p = value->getStringAttribute (valueAttribute).getCharPointer(); ! p.isEmpty(); ++p)
            tags += *p == '<' ? 1 : 0;

        if (tags > SafeParse::maxNestingDepth)
            return "a value nested too deeply";
    }

    return nullptr;
}
} // namespace

std::optional<juce::String> UserFile::readText (const juce::File& file, juce::int64 maxBytes, int flags)
{
    const auto cut = (flags & cutAtLastLine) != 0;

    // Non-blocking, so a pipe in its place cannot hold the caller up on open.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | ((flags & followLinks) != 0 ? 0 : O_NOFOLLOW));

    if (fd < 0)
        return {};

    std::string bytes;
    struct stat info
    {
    };

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (cut || info.st_size <= maxBytes))
    {
        bytes.resize ((size_t) maxBytes + 1);
        size_t length = 0;

        while (length < bytes.size())
        {
            const auto n = ::read (fd, bytes.data() + length, bytes.size() - length);

            if (n <= 0)
                break;

            length += (size_t) n;
        }

        bytes.resize (length);
    }

    ::close (fd);

    if (bytes.size() > (size_t) maxBytes)
    {
        if (! cut)
            return {}; // it grew after the size check

        bytes.resize ((size_t) maxBytes);

        // Never end inside a line, where a multi-byte character may have been cut.
        if (const auto lastLineEnd = bytes.rfind ('\n'); lastLineEnd != std::string::npos)
            bytes.resize (lastLineEnd + 1);
    }

    if (bytes.empty() || ! SafeParse::isValidUtf8 (bytes.data(), bytes.size()))
        return {};

    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

juce::File UserFile::checkedPropertiesFile (const juce::File& file, juce::int64 maxBytes)
{
    if (! file.exists())
        return file;

    const auto* problem = propertiesProblem (readText (file, maxBytes, followLinks));

    if (problem == nullptr || setAside (file, problem))
        return file;

    return {};
}

bool UserFile::setAside (const juce::File& file, const char* reason)
{
    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling();
    const auto moved = file.moveFileTo (aside);

    // The Standalone reads its settings before its plug-in, which otherwise starts the log, exists.
    DebugLog::get().initialise();

    if (moved)
        DebugLog::get().logf ("UserFile", "%s: %s; kept as %s, defaults used", file.getFileName().toRawUTF8(), reason, aside.getFileName().toRawUTF8());
    else
        DebugLog::get().logf ("UserFile", "%s: %s, and it could not be moved aside; defaults used, nothing saved", file.getFileName().toRawUTF8(), reason);

    return moved;
}

} // namespace ostrel
