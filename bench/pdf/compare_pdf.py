#!/usr/bin/env python3
"""Compares builds of pdf_export_bench (or any Google Benchmark program), interleaved.

    compare_pdf.py --bin before=PATH --bin after=PATH [--runs 7] [--filter REGEX]

Each PATH is a copy of the benchmark program from one build (the core is linked into it). Every
run starts each program in turn (A B A B ...), so a machine that speeds up or slows down affects
both alike. Printed per benchmark and build: the median of the runs' times with their min and
max, the number of runs and the median of the run-by-run ratios to the first build.
"""
import argparse
import json
import statistics
import subprocess
import sys


def run(program, bench_filter):
    args = [program, "--benchmark_format=json"]
    if bench_filter:
        args.append("--benchmark_filter=" + bench_filter)
    out = subprocess.run(args, check=True, capture_output=True, text=True)
    figures = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("run_type") == "iteration":
            figures.setdefault(b["run_name"], []).append(b["real_time"])
    return {name: statistics.median(times) for name, times in figures.items()}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--bin", action="append", required=True, help="NAME=PATH, first is the reference")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--filter", default="")
    a = p.parse_args()
    programs = [tuple(x.split("=", 1)) for x in a.bin]
    results = {name: [] for name, _ in programs}
    for r in range(a.runs):
        for name, path in programs:
            results[name].append(run(path, a.filter))
        print(f"run {r + 1} of {a.runs} done", file=sys.stderr)
    reference = programs[0][0]
    print(f"{'benchmark':44} {'build':8} {'median ms':>10} {'min':>9} {'max':>9} {'runs':>5} {'ratio':>6}")
    for bench in results[reference][0]:
        for name, _ in programs:
            times = [figures[bench] for figures in results[name]]
            ratios = [t / ref[bench] for t, ref in zip(times, results[reference])]
            print(f"{bench:44} {name:8} {statistics.median(times):10.1f} {min(times):9.1f} "
                  f"{max(times):9.1f} {len(times):5d} {statistics.median(ratios):6.2f}")


if __name__ == "__main__":
    main()
