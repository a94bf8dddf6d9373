#!/usr/bin/env python3
"""Compares builds of the core on the searches and saves of notes_search_bench, interleaved.

    compare_search.py --lib before=DIR --lib after=DIR [--runs 5] [--filter REGEX]
                      [--bench build/bin/notes_search_bench] [--work /tmp/tulm-search-compare]

Each DIR holds a build's libcore_lib_quodo_app.so. The benchmark's base store must exist (run
the benchmark program once with the oldest core: CORE_LIB_NATIVE_LIB_DIR=DIR notes_search_bench).
Each build first gets a prepared copy of the base (upgraded by that build when its store version
is newer); then every run measures each build in turn (A B A B ...), so a machine that speeds up
or slows down affects both alike. Printed per benchmark and build: the median of the runs'
medians with their min and max, the number of runs, and the median of the run-by-run ratios to
the first build.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path


def run(bench, lib, store, bench_filter, extra_env):
    env = dict(os.environ, CORE_LIB_NATIVE_LIB_DIR=str(lib), **extra_env)
    if store:
        env["TULM_SEARCH_BENCH_STORE"] = str(store)
    args = [str(bench), "--benchmark_format=json"]
    if bench_filter:
        args.append("--benchmark_filter=" + bench_filter)
    out = subprocess.run(args, env=env, check=True, capture_output=True, text=True)
    figures = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            figures[b["run_name"]] = (b["real_time"], b.get("rows"))
    return figures


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--lib", action="append", required=True, help="NAME=DIR, first is the reference")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--filter", default="")
    p.add_argument("--bench", default=str(Path(__file__).resolve().parents[2] / "build/bin/notes_search_bench"))
    p.add_argument("--work", default="/tmp/tulm-search-compare")
    a = p.parse_args()
    libs = [tuple(x.split("=", 1)) for x in a.lib]
    extra = {}
    if os.environ.get("TULM_SEARCH_BENCH_BASE"):
        extra["TULM_SEARCH_BENCH_BASE"] = os.environ["TULM_SEARCH_BENCH_BASE"]

    stores = {}
    for name, lib in libs:
        store = Path(a.work) / name
        print(f"preparing the store for {name} ...", file=sys.stderr)
        env = dict(os.environ, CORE_LIB_NATIVE_LIB_DIR=lib, **extra)
        prepared = subprocess.run([a.bench, f"--prepare={store}"], env=env, check=True,
                                  capture_output=True, text=True)
        sys.stderr.write(prepared.stderr)
        stores[name] = store

    results = {name: [] for name, _ in libs}
    for r in range(a.runs):
        for name, lib in libs:
            results[name].append(run(a.bench, lib, stores[name], a.filter, extra))
        print(f"run {r + 1} of {a.runs} done", file=sys.stderr)

    reference = libs[0][0]
    names = list(results[reference][0].keys())
    print(f"{'benchmark':48} {'build':10} {'median ms':>10} {'min':>8} {'max':>8} {'runs':>5} "
          f"{'ratio':>7} {'rows':>5}")
    for bench_name in names:
        for name, _ in libs:
            times = [run_figures[bench_name][0] for run_figures in results[name]]
            rows = results[name][-1][bench_name][1]
            ratios = [t / ref[bench_name][0] for t, ref in
                      zip(times, results[reference])]
            print(f"{bench_name:48} {name:10} {statistics.median(times):10.2f} {min(times):8.2f} "
                  f"{max(times):8.2f} {len(times):5d} {statistics.median(ratios):7.2f} "
                  f"{'' if rows is None else int(rows):>5}")


if __name__ == "__main__":
    main()
