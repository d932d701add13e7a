#include "FileReplacement.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool syncPath (const juce::File& file, int flags)
{
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto synced = ::fsync (fd) == 0;
    return ::close (fd) == 0 && synced;
}
} // namespace

FileReplacement::FileReplacement (const juce::File& originalToReplace)
    : original (originalToReplace)
    , replacement (originalToReplace.getSiblingFile (".korvane-" + juce::String::toHexString (juce::Random().nextInt64()) + "-" + originalToReplace.getFileName()))
{
}

FileReplacement::~FileReplacement()
{
    if (! committed)
        replacement.deleteFile();
}

juce::String FileReplacement::checkWritable (const juce::File& file)
{
    struct stat info;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return "not a file";

    // Permissions say no even to a user (root) whom the system would let write.
    if ((info.st_mode & S_IWUSR) == 0)
        return "it is read-only";

    return {};
}

juce::String FileReplacement::commit()
{
    const auto path = original.getFullPathName();
    struct stat info;

    if (::stat (path.toRawUTF8(), &info) != 0)
        return "cannot read the permissions of " + path;

    const auto written = replacement.getFullPathName().toRawUTF8();

    // The owner may not be ours to give (only root may); the permissions always are.
    [[maybe_unused]] const auto owned = ::chown (written, info.st_uid, info.st_gid);

    if (::chmod (written, info.st_mode & 07777) != 0 || ! syncPath (replacement, O_RDONLY))
        return "cannot write beside " + path;

    if (::rename (written, path.toRawUTF8()) != 0)
        return "cannot replace " + path + ": " + juce::String (std::strerror (errno));

    committed = true;

    if (! syncPath (original.getParentDirectory(), O_RDONLY | O_DIRECTORY))
        return "replaced " + path + " but could not sync its folder";

    return {};
}
