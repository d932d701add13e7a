"""The catalogue's folder: one JSON Lines shard per batch, each written aside and renamed into place,
so a shard that exists is complete."""

import hashlib
import json
import os
import tempfile

SHARD_FOLDER = "shards"
SHARD_SUFFIX = ".jsonl"


def batch_name(paths):
    """A batch's shard is named by the files in it, so the same batch always finds its own shard."""
    digest = hashlib.sha256("\n".join(paths).encode("utf-8", "surrogateescape")).hexdigest()
    return "batch-" + digest[:20]


class ShardStore:
    def __init__(self, out_dir):
        self.folder = os.path.join(os.path.abspath(out_dir), SHARD_FOLDER)

    def create(self):
        os.makedirs(self.folder, exist_ok=True)

    def path_of(self, name):
        return os.path.join(self.folder, name + SHARD_SUFFIX)

    def names(self):
        """The complete shards, by name."""
        try:
            entries = os.listdir(self.folder)
        except FileNotFoundError:
            return []
        return sorted(e[: -len(SHARD_SUFFIX)] for e in entries if e.endswith(SHARD_SUFFIX) and not e.startswith("."))

    def read(self, name):
        """The lines of a shard as objects; a line that does not parse is skipped (a shard is only
        ever renamed into place whole, so that is damage from outside)."""
        lines = []
        with open(self.path_of(name), encoding="utf-8", errors="surrogateescape") as shard:
            for text in shard:
                try:
                    line = json.loads(text)
                except ValueError:
                    continue
                if isinstance(line, dict) and isinstance(line.get("file"), str):
                    lines.append(line)
        return lines

    def latest(self):
        """Each file's newest measurement over every complete shard, by file."""
        newest = {}
        for name in self.names():
            for line in self.read(name):
                known = newest.get(line["file"])
                if known is None or line.get("measuredAt", 0) >= known.get("measuredAt", 0):
                    newest[line["file"]] = line
        return newest

    def write(self, name, lines):
        """Writes a shard aside, syncs it and renames it into place: a shard is whole or absent."""
        self.create()
        handle, aside = tempfile.mkstemp(prefix="." + name + ".", suffix=".part", dir=self.folder)
        try:
            with os.fdopen(handle, "w", encoding="utf-8", errors="surrogateescape") as shard:
                for line in lines:
                    shard.write(json.dumps(line, ensure_ascii=False) + "\n")
                shard.flush()
                os.fsync(shard.fileno())
            os.replace(aside, self.path_of(name))
        except BaseException:
            try:
                os.unlink(aside)
            except FileNotFoundError:
                pass
            raise
