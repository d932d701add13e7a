#!/usr/bin/python3
"""Throughput of korvane-catalogue on a local cluster beside korvane-analyse --jobs on the same files,
in one run: files per second for each and their ratio.

  bench/catalogue_bench.py ANALYSE [--files N] [--seconds S] [--workers W] [--rounds R] [--folder DIR]
"""

import argparse
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.realpath(__file__))
CATALOGUE = os.path.join(HERE, "..", "tools", "catalogue", "korvane-catalogue")
RATE = 48000
# Paths per korvane-analyse command line, well inside the system's limit on arguments.
PATHS_PER_RUN = 1000


def write_programme(path, seconds, seed):
    """Stereo 16-bit tones over noise at a level of its own, so files differ and some fail the target."""
    generator = random.Random(seed)
    level = 10 ** (generator.uniform(-40, -3) / 20)
    frequency = generator.uniform(100, 5000)
    step = 2 * math.pi * frequency / RATE
    frames = bytearray()
    for i in range(int(seconds * RATE)):
        value = level * (0.8 * math.sin(step * i) + 0.2 * generator.uniform(-1, 1))
        sample = int(max(-1.0, min(1.0, value)) * 32767)
        frames += struct.pack("<hh", sample, sample)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


def make_library(folder, count, seconds):
    """count files, made from 20 distinct programmes copied (making each takes far longer than measuring it)."""
    sources = []
    for seed in range(min(count, 20)):
        path = os.path.join(folder, f"source-{seed}.wav")
        write_programme(path, seconds, seed)
        sources.append(path)
    library = os.path.join(folder, "library")
    files = []
    for i in range(count):
        sub = os.path.join(library, f"folder-{i // 500:03d}")
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, f"file-{i:06d}.wav")
        shutil.copyfile(sources[i % len(sources)], path)
        files.append(path)
    return library, files


def timed(command, **kwargs):
    started = time.monotonic()
    subprocess.run(command, check=False, stdout=subprocess.DEVNULL, **kwargs)
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("analyse")
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--rounds", type=int, default=2, help="runs of each, alternately; the fastest counts")
    parser.add_argument("--folder", help="where the files are made (default: a temporary folder)")
    options = parser.parse_args()

    folder = options.folder or tempfile.mkdtemp(prefix="korvane-catalogue-bench-")
    os.makedirs(folder, exist_ok=True)
    print(f"making {options.files} files of {options.seconds:g} s in {folder}", file=sys.stderr)
    library, files = make_library(folder, options.files, options.seconds)

    jobs = str(options.workers)
    out = os.path.join(folder, "catalogue")

    def analyse():
        return sum(timed([options.analyse, "--quiet", "--jobs", jobs, "--target", "streaming", "--", *files[i : i + PATHS_PER_RUN]])
                   for i in range(0, len(files), PATHS_PER_RUN))

    def catalogue():
        shutil.rmtree(out, ignore_errors=True)
        return timed([CATALOGUE, "scan", library, "--out", out, "--target", "streaming", "--workers", jobs, "--analyse", options.analyse],
                     stderr=subprocess.DEVNULL)

    # Each is run --rounds times, alternately, and the faster run counts: a machine's load comes and goes.
    analyse_seconds, catalogue_seconds = math.inf, math.inf
    for _ in range(options.rounds):
        analyse_seconds = min(analyse_seconds, analyse())
        catalogue_seconds = min(catalogue_seconds, catalogue())

    print(f"{'':34}{'seconds':>10}{'files/s':>10}")
    print(f"{'korvane-analyse --jobs ' + jobs:34}{analyse_seconds:10.1f}{options.files / analyse_seconds:10.1f}")
    print(f"{'korvane-catalogue, ' + jobs + ' local workers':34}{catalogue_seconds:10.1f}{options.files / catalogue_seconds:10.1f}")
    print(f"catalogue / analyse throughput: {analyse_seconds / catalogue_seconds:.2f}")
    if not options.folder:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
