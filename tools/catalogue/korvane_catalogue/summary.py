"""The catalogue's summary: every file's newest measurement in one sorted JSON Lines file and a CSV,
the counts that pass and fail the target and why, how loudness and true peak are spread, and the
files farthest from the target, printed and drawn."""

import csv
import json
import math
import os
from collections import Counter

from .shards import ShardStore

CSV_COLUMNS = ["file", "error", "integratedLufs", "loudnessRange", "maxTruePeakDb", "maxMomentaryLufs", "maxShortTermLufs",
               "clippingSeconds", "target", "pass", "reasons", "toolVersion", "fileSize", "fileModifiedNs"]
WORST_SHOWN = 10


def reasons_of(line):
    """Why a file fails its target, in the words korvane-analyse's table uses; empty when it passes or
    was judged against none."""
    if "error" in line:
        return ["could not be measured"]
    verdict = line.get("verdict")
    if not isinstance(verdict, dict):
        return []
    if verdict.get("measurable") is False:
        return ["not measurable"]
    reasons = []
    for failure in verdict.get("failures", []):
        if failure.get("rule") == "integratedLufs":
            reasons.append("too loud" if failure.get("gainDb", 0) < 0 else "too quiet")
        else:
            reasons.append("true peak over")
    return reasons


def distance_from_target(line):
    """How far a failing file is from its target: the largest gain change a rule asks for."""
    if "error" in line or line.get("verdict", {}).get("measurable") is False:
        return math.inf
    return max((abs(f.get("gainDb", 0)) for f in line.get("verdict", {}).get("failures", [])), default=0.0)


def _figure(line, key):
    value = line.get("summary", {}).get(key)
    return value if isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value) else None


def _csv_row(line):
    verdict = line.get("verdict") if isinstance(line.get("verdict"), dict) else {}
    row = {"file": line["file"], "error": line.get("error", ""), "target": verdict.get("target", ""),
           "pass": "" if not verdict else ("yes" if verdict.get("pass") else "no"), "reasons": "; ".join(reasons_of(line)),
           "toolVersion": line.get("toolVersion", ""), "fileSize": line.get("fileSize", ""), "fileModifiedNs": line.get("fileModifiedNs", "")}
    for key in CSV_COLUMNS[2:8]:
        value = _figure(line, key)
        row[key] = "" if value is None else f"{value:.2f}"
    return row


def _histogram(values, width=1.0):
    bins = Counter(math.floor(v / width) * width for v in values)
    return sorted(bins.items())


def _write_aside(path, write):
    aside = path + ".part"
    with open(aside, "w", encoding="utf-8", errors="surrogateescape", newline="") as out:
        write(out)
        out.flush()
        os.fsync(out.fileno())
    os.replace(aside, path)


def _draw(path, lines, counts):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import MaxNLocator

    integrated = [v for v in (_figure(l, "integratedLufs") for l in lines) if v is not None]
    peaks = [v for v in (_figure(l, "maxTruePeakDb") for l in lines) if v is not None]
    figure, (verdicts, loudness, peak) = plt.subplots(1, 3, figsize=(15, 4.5), dpi=100)
    labels = list(counts)
    verdicts.barh(labels, [counts[k] for k in labels], color="#4a90d9")
    verdicts.invert_yaxis()
    verdicts.set_title("Files")
    verdicts.set_xlabel("files")
    verdicts.xaxis.set_major_locator(MaxNLocator(integer=True))
    for axes, values, title, unit in ((loudness, integrated, "Integrated loudness", "LUFS"), (peak, peaks, "Maximum true peak", "dBTP")):
        if values:
            # The printed table's 1 dB (1 LU) steps.
            edges = range(math.floor(min(values)), math.floor(max(values)) + 2)
            axes.hist(values, bins=list(edges), color="#4a90d9")
        axes.yaxis.set_major_locator(MaxNLocator(integer=True))
        axes.set_title(title)
        axes.set_xlabel(unit)
        axes.set_ylabel("files")
    figure.tight_layout()
    figure.savefig(path + ".part.png")
    plt.close(figure)
    os.replace(path + ".part.png", path)


def summarise(out_dir, stream):
    """Writes catalogue.jsonl, catalogue.csv and catalogue.png into out_dir and prints the summary.
    Returns the exit code: 1 when the folder holds no shards."""
    store = ShardStore(out_dir)
    newest = store.latest()
    if not store.names():
        stream.write(f"korvane-catalogue: no shards in {os.path.abspath(out_dir)}; run a scan first\n")
        return 1
    lines = [newest[f] for f in sorted(newest)]

    base = os.path.join(os.path.abspath(out_dir), "catalogue")
    _write_aside(base + ".jsonl", lambda out: out.writelines(json.dumps(l, ensure_ascii=False) + "\n" for l in lines))

    def write_csv(out):
        writer = csv.DictWriter(out, fieldnames=CSV_COLUMNS)
        writer.writeheader()
        writer.writerows(_csv_row(l) for l in lines)

    _write_aside(base + ".csv", write_csv)

    errors = sum("error" in l for l in lines)
    judged = [l for l in lines if isinstance(l.get("verdict"), dict) and "error" not in l]
    passed = sum(bool(l["verdict"].get("pass")) for l in judged)
    counts = {"measured": len(lines) - errors, "could not be measured": errors}
    if judged:
        counts["pass"] = passed
        counts.update(Counter(r for l in judged for r in set(reasons_of(l))))

    stream.write(f"catalogue: {len(lines)} files, {len(lines) - errors} measured, {errors} could not be measured\n")
    if judged:
        targets = sorted({l["verdict"].get("target", "") for l in judged})
        stream.write(f"target {', '.join(targets)}: {passed} pass, {len(judged) - passed} fail\n")
        for reason, count in Counter(r for l in judged for r in set(reasons_of(l))).most_common():
            stream.write(f"  {reason}: {count}\n")

    for key, title, unit, step in (("integratedLufs", "integrated loudness", "LUFS", "LU"), ("maxTruePeakDb", "maximum true peak", "dBTP", "dB")):
        values = [v for v in (_figure(l, key) for l in lines) if v is not None]
        if not values:
            continue
        stream.write(f"{title} ({unit}), files per 1 {step} step:\n")
        widest = max(count for _, count in _histogram(values))
        for start, count in _histogram(values):
            stream.write(f"  {start:6.0f} … {start + 1:6.0f}  {count:6d}  {'#' * max(1, round(40 * count / widest))}\n")

    failing = sorted((l for l in lines if reasons_of(l)), key=lambda l: (-distance_from_target(l), l["file"]))
    if failing:
        stream.write(f"farthest from the target (of {len(failing)}), integrated LUFS and max true peak dBTP:\n")
        for line in failing[:WORST_SHOWN]:
            figures = [_figure(line, "integratedLufs"), _figure(line, "maxTruePeakDb")]
            shown = "  ".join("    --" if v is None else f"{v:6.1f}" for v in figures)
            stream.write(f"  {shown}  {'; '.join(reasons_of(line))}  {line['file']}\n")

    _draw(base + ".png", lines, counts)
    stream.write(f"wrote {base}.jsonl, {base}.csv and {base}.png\n")
    return 0
