"""Measuring one batch of files on a worker with korvane-analyse."""

import ctypes
import functools
import json
import os
import signal
import subprocess
import time

from .media import file_stamp

# korvane-analyse's exit codes that are results: 0 all measured (and passed), 1 a file could not be
# measured (its line says why), 3 a file missed its target.
RESULT_CODES = (0, 1, 3)
# Stopped by SIGINT or SIGTERM: the batch was interrupted, not measured, and runs again.
INTERRUPTED_CODES = (130, 143)


class BatchInterrupted(RuntimeError):
    pass


def _die_with_parent():
    # A worker that is lost takes its korvane-analyse with it instead of leaving it to run unseen.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


@functools.lru_cache(maxsize=None)
def tool_version(analyse):
    done = subprocess.run([analyse, "--version"], capture_output=True, text=True, check=True)
    return done.stdout.strip().rpartition(" ")[2]


def _tool_environment():
    # The nanny sets glibc's trim threshold low for its Python workers; inherited, it makes the tool's
    # allocator give memory back on nearly every free, which costs it twice its time in system calls.
    return {name: value for name, value in os.environ.items() if name != "MALLOC_TRIM_THRESHOLD_"}


def _run(analyse, jobs, tool_args, paths):
    command = [analyse, "--quiet", "--jobs", str(jobs), *tool_args, "--", *paths]
    return subprocess.run(command, capture_output=True, text=True, errors="surrogateescape", env=_tool_environment(),
                          preexec_fn=_die_with_parent)


def _lines_of(done, paths):
    """The tool's lines for the paths, in their order, or None when its output does not hold one per
    path (one file gives one object, perhaps over several lines, or only a line on stderr)."""
    if len(paths) == 1:
        text = done.stdout.strip()
        if not text:
            reason = done.stderr.strip().splitlines()[-1:] or ["no output"]
            return [{"file": paths[0], "error": reason[0].removeprefix("korvane-analyse: ")}]
        try:
            return [json.loads(text)]
        except ValueError:
            return None
    try:
        lines = [json.loads(text) for text in done.stdout.splitlines() if text.strip()]
    except ValueError:
        return None
    return lines if len(lines) == len(paths) else None


def _measure(analyse, jobs, tool_args, paths):
    done = _run(analyse, jobs, tool_args, paths)
    if done.returncode in INTERRUPTED_CODES:
        raise BatchInterrupted(f"korvane-analyse was stopped (exit code {done.returncode})")
    if done.returncode in RESULT_CODES:
        lines = _lines_of(done, paths)
        if lines is not None:
            return lines
    if len(paths) > 1:
        # One file brought the tool down (or garbled its output): measure each alone, so only that
        # file is reported as an error.
        return [line for path in paths for line in _measure(analyse, 1, tool_args, [path])]
    return [{"file": paths[0], "error": f"korvane-analyse failed on this file (exit code {done.returncode})"}]


def _jobs_here(jobs_by_worker):
    try:
        from distributed import get_worker

        worker = get_worker()
    except (ImportError, ValueError):
        return max(1, os.cpu_count() or 1)
    # A worker that joined (or was restarted) after the scan began shares its host's cores by its own threads.
    threads = getattr(getattr(worker, "state", None), "nthreads", None) or worker.nthreads
    return jobs_by_worker.get(worker.address) or max(1, (os.cpu_count() or 1) // max(1, threads))


def measure_batch(paths, analyse, tool_args, jobs_by_worker):
    """The catalogue's lines for a batch: korvane-analyse's object for each file, in order, with the
    tool's version, the file's size and modification time as they were before it was measured, and
    when it was measured."""
    stamps = [file_stamp(path) for path in paths]
    version = tool_version(analyse)
    lines = _measure(analyse, _jobs_here(jobs_by_worker), tool_args, paths)
    measured_at = time.time()
    for path, stamp, line in zip(paths, stamps, lines):
        line["file"] = path
        line["toolVersion"] = version
        line.update(stamp or {"fileSize": None, "fileModifiedNs": None})
        line["measuredAt"] = measured_at
    return lines
