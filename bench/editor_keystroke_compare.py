#!/usr/bin/env python3
"""Interleaved runs of two builds of the editor benchmarks (before/after), run by run.

  python3 bench/editor_keystroke_compare.py --runs 5 \
      --before build/bin/markdown_editor_bench_before --after build/bin/markdown_editor_bench \
      --filter 'Keystroke/1048576|TypingMemory'

Prints, per benchmark and counter, the median with min and max over the runs of each build.
Both programs must sit in a build's bin folder (they load the core from there).
"""

import argparse
import json
import statistics
import subprocess
import tempfile


def run(program, bench_filter):
    with tempfile.TemporaryDirectory() as home:
        out = subprocess.run([program, f"--benchmark_filter={bench_filter}", "--benchmark_format=json"],
                             capture_output=True, text=True, env={"HOME": home, "PATH": "/usr/bin:/bin",
                                                                   "QT_QPA_PLATFORM": "offscreen"},
                             check=True).stdout
    counters = {}
    for b in json.loads(out)["benchmarks"]:
        for key, value in b.items():
            if key.endswith("_ms") or key.endswith("_MB"):
                counters[(b["name"], key)] = value
    return counters


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--filter", default="Keystroke")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    results = {"before": [], "after": []}
    for _ in range(args.runs):
        for label in ("before", "after"):
            results[label].append(run(getattr(args, label), args.filter))
    keys = sorted(set().union(*[r.keys() for rs in results.values() for r in rs]))
    for key in keys:
        line = [f"{key[0]:40s} {key[1]:10s}"]
        for label in ("before", "after"):
            values = [r[key] for r in results[label] if key in r]
            if values:
                line.append(f"{label} {statistics.median(values):8.2f} ({min(values):.2f}-{max(values):.2f}, n={len(values)})")
        print("  ".join(line))


if __name__ == "__main__":
    main()
