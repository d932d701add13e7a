"""The scan: finds the files not measured yet, measures them in batches on a Dask cluster and writes a
shard per batch as each finishes."""

import logging
import os
import subprocess
import sys
import time
from collections import defaultdict

from . import batch as batch_module
from .media import file_stamp, find_media
from .shards import ShardStore, batch_name


def _changed(line, version):
    stamp = file_stamp(line["file"])
    if stamp is None:
        return False  # gone: its last measurement stays in the catalogue
    measured = (line.get("fileSize"), line.get("fileModifiedNs"))
    return measured != (stamp["fileSize"], stamp["fileModifiedNs"]) or (version is not None and line.get("toolVersion") != version)


def files_to_measure(files, known, rescan_changed, version):
    """The files without a measurement, and with rescan_changed those changed since theirs (or measured
    by another version of the tool)."""
    return [f for f in files if f not in known or (rescan_changed and _changed(known[f], version))]


def batches_of(files, size):
    return [files[i : i + size] for i in range(0, len(files), size)]


def _jobs_by_worker(client):
    """korvane-analyse's --jobs for each worker: its host's cores shared among the threads of the
    workers on that host, so a host runs as many files at once as it has cores."""
    workers = client.scheduler_info()["workers"]
    cores = client.run(os.cpu_count)
    threads_on_host = defaultdict(int)
    for info in workers.values():
        threads_on_host[info["host"]] += info["nthreads"]
    return {address: max(1, (cores.get(address) or 1) // max(1, threads_on_host[info["host"]])) for address, info in workers.items()}


class Progress:
    """One line on a terminal: files done, files per second and time left."""

    def __init__(self, total, stream):
        self.total, self.done, self.stream = total, 0, stream
        self.started = time.monotonic()
        self.live = stream.isatty()

    def rate(self):
        elapsed = time.monotonic() - self.started
        return self.done / elapsed if elapsed > 0 else 0.0

    def advance(self, count):
        self.done += count
        if self.live:
            rate = self.rate()
            left = f", about {(self.total - self.done) / rate:.0f} s left" if rate > 0 else ""
            self.stream.write(f"\rscan: {self.done}/{self.total} files, {rate:.1f} files/s{left}\033[K")
            self.stream.flush()

    def finish(self):
        if self.live:
            self.stream.write("\r\033[K")
        elapsed = time.monotonic() - self.started
        self.stream.write(f"scan: {self.done} files measured in {elapsed:.1f} s ({self.rate():.1f} files/s)\n")


def _client(scheduler, workers):
    import dask
    from distributed import Client, LocalCluster

    if scheduler:
        return Client(scheduler), None
    # The tasks wait on korvane-analyse; the workers' own sampling profiler would cost more than they do.
    dask.config.set({"distributed.worker.profile.enabled": False})
    cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster


def scan(roots, out_dir, tool_args, analyse, scheduler=None, workers=None, batch_size=200, rescan_changed=False,
         retries=3, stream=sys.stderr):
    """Returns the exit code: 0 every batch measured, 1 some could not be (the next run measures them)."""
    import cloudpickle

    import korvane_catalogue

    store = ShardStore(out_dir)
    store.create()

    problems = []
    files = find_media(roots, problems.append)
    for problem in problems:
        stream.write(f"korvane-catalogue: {problem}\n")

    try:
        version = batch_module.tool_version(analyse)
    except (OSError, subprocess.CalledProcessError):
        version = None  # not on this machine: the workers' own is used

    todo = files_to_measure(files, store.latest(), rescan_changed, version)
    batches = batches_of(todo, batch_size)
    stream.write(f"scan: {len(files)} files found, {len(todo)} to measure in {len(batches)} batches\n")
    if not batches:
        return 0

    # The workers need only Python, Dask and korvane-analyse: this package travels with the tasks.
    cloudpickle.register_pickle_by_value(korvane_catalogue)

    client, cluster = _client(scheduler, workers)
    failed = 0
    try:
        from distributed import as_completed

        jobs = _jobs_by_worker(client)
        names = [batch_name(b) for b in batches]
        futures = client.map(batch_module.measure_batch, batches, analyse=analyse, tool_args=tool_args,
                             jobs_by_worker=jobs, key=names, retries=retries, pure=False)
        name_of = {f.key: (name, len(b)) for f, name, b in zip(futures, names, batches)}
        progress = Progress(len(todo), stream)
        for future in as_completed(futures):
            name, count = name_of[future.key]
            try:
                store.write(name, future.result())
            except Exception as error:  # noqa: BLE001 - a batch that fails is retried by the next run
                failed += 1
                stream.write(f"korvane-catalogue: batch {name} ({count} files) failed: {error}\n")
            progress.advance(count)
        progress.finish()
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if failed:
        stream.write(f"korvane-catalogue: {failed} batches failed; run the scan again to measure them\n")
    return 1 if failed else 0
