"""Finding the media files of a catalogue."""

import os

# What korvane-analyse reads, by the names such files carry.
MEDIA_EXTENSIONS = frozenset(
    ".wav .wave .bwf .rf64 .aif .aiff .aifc .flac .mp3 .ogg .oga .opus .aac .m4a .m4b .mp4 .mov "
    ".alac .caf .wv .mkv .mka .mxf".split()
)


def is_media(path):
    return os.path.splitext(path)[1].lower() in MEDIA_EXTENSIONS


def find_media(roots, on_error):
    """Every media file under the roots (a root may be a file), as absolute paths, sorted and
    without duplicates. A folder that cannot be read is reported through on_error and skipped."""
    found = set()
    for root in roots:
        root = os.path.abspath(root)
        if os.path.isfile(root):
            found.add(root)
            continue
        if not os.path.isdir(root):
            on_error(f"{root}: no such file or folder")
            continue
        for folder, subfolders, files in os.walk(root, onerror=lambda e: on_error(f"{e.filename}: {e.strerror}")):
            subfolders.sort()
            for name in files:
                path = os.path.join(folder, name)
                if is_media(name) and os.path.isfile(path):
                    found.add(path)
    return sorted(found)


def file_stamp(path):
    """What tells a later run whether the file changed: its size and modification time, or None."""
    try:
        info = os.stat(path)
    except OSError:
        return None
    return {"fileSize": info.st_size, "fileModifiedNs": info.st_mtime_ns}
