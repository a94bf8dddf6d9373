#!/usr/bin/env python3
"""Peak memory and time of every hostile input, each run in a process of its own.

    python3 bench/hostile/hostile_bench.py --after build/bin/hostile_input_case \
        [--before OTHER/build/bin/hostile_input_case] [--runs 3] [--timeout 30] [--cases image.]

With --before, the two builds run in turn (before, after, before, after, ...) so drift of a
shared machine touches both alike. Each figure is the median of the runs with min and max:
the time until the call answered (or until the run was ended: killed at the time bound, or
aborted), and the process's peak resident memory as the kernel accounted it. A run is held to
--memory-limit MB of address space, so a runaway one fails instead of starving the machine.
Large image files are written once per call into a shared folder (and removed at the end), so
no run's time bound is spent making its input.
"""

import argparse
import json
import os
import resource
import shutil
import signal
import statistics
import subprocess
import tempfile
import time


def run_once(binary, case, timeout, memory_limit_mb, fixtures):
    scratch = tempfile.mkdtemp(prefix="tulm-hostile-")

    def limit():
        limit_bytes = memory_limit_mb << 20
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))

    started = time.monotonic()
    env = dict(os.environ, TULM_HOSTILE_FIXTURES=fixtures)
    proc = subprocess.Popen([binary, case, scratch], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, preexec_fn=limit, env=env)
    status = None
    rusage = None
    while True:
        pid, status, rusage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - started > timeout:
            proc.kill()
            _, status, rusage = os.wait4(proc.pid, 0)
            status = "killed"
            break
        time.sleep(0.02)
    elapsed_ms = (time.monotonic() - started) * 1000.0
    output = proc.stdout.read().decode(errors="replace")
    shutil.rmtree(scratch, ignore_errors=True)
    peak_mb = rusage.ru_maxrss / 1024.0
    if status == "killed":
        return {"ms": elapsed_ms, "peak": peak_mb, "outcome": f"killed at {timeout} s"}
    if os.WIFSIGNALED(status):
        name = signal.Signals(os.WTERMSIG(status)).name
        return {"ms": elapsed_ms, "peak": peak_mb, "outcome": f"process died ({name})"}
    try:
        line = json.loads(output.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"ms": elapsed_ms, "peak": peak_mb,
                "outcome": f"exit {os.WEXITSTATUS(status)} without a result"}
    return {"ms": line["answered_ms"], "peak": peak_mb, "outcome": line["outcome"]}


def summary(runs, key):
    values = [r[key] for r in runs]
    return f"{statistics.median(values):.0f} ({min(values):.0f}-{max(values):.0f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--after", required=True)
    parser.add_argument("--before")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--timeout", type=float, default=30.0)
    parser.add_argument("--memory-limit", type=int, default=4096, help="MB of address space")
    parser.add_argument("--cases", default="", help="only cases whose name contains this")
    args = parser.parse_args()

    names = subprocess.run([args.after, "--list"], capture_output=True, text=True,
                           check=True).stdout.split()
    names = [n for n in names if args.cases in n]
    builds = [("before", args.before)] if args.before else []
    builds.append(("after", args.after))
    print(f"runs per build: {args.runs}, time bound {args.timeout:.0f} s, "
          f"address space bound {args.memory_limit} MB; median (min-max)")
    fixtures = tempfile.mkdtemp(prefix="tulm-hostile-fixtures-")
    for name in names:
        # The first run makes a large input unbounded in time; it is not counted.
        if name.startswith("image.png"):
            run_once(args.after, name, 3600, args.memory_limit, fixtures)
        results = {label: [] for label, _ in builds}
        for _ in range(args.runs):
            for label, binary in builds:
                results[label].append(run_once(binary, name, args.timeout, args.memory_limit,
                                               fixtures))
        print(name)
        for label, _ in builds:
            runs = results[label]
            outcomes = sorted({r["outcome"] for r in runs})
            print(f"  {label:6} answered ms {summary(runs, 'ms'):>22}   peak MB "
                  f"{summary(runs, 'peak'):>18}   {' | '.join(outcomes)}", flush=True)
    shutil.rmtree(fixtures, ignore_errors=True)


if __name__ == "__main__":
    main()
