#!/usr/bin/env python3
"""The first preview of a small note, from the panel toggle to the note's text in the page, with
the web engine not yet started, and the memory of the process tree with the preview open.

Runs bench/preview_first_show (build/bin by default) once per measurement under Xvfb with a fresh
home folder, the variants interleaved run by run:

  cold      the preview opens in an application whose web engine never started
  prewarm   the application parked a preview view after start-up (what it does when the last
            session showed the preview), then the preview opens
  large     as cold, with a note of about 1 MiB (not in the default variants)

Reported as the median with min-max over the runs:

  shown       toggle -> the note's text is in the page
  view        toggle -> the preview has its web view
  page        toggle -> the preview's page loaded (its frame, before the note's text)
  again       the preview closed and opened again -> the note's text is in a new page, or the
              reopened preview applied its update to the page it kept
  stale       the preview closed and opened again -> the closed preview's page, as it was left,
              first answered a script (how busy the renderer was at the reopen; "again" used
              to stop there, on the closed preview's page)
  procs       processes in the tree with the preview open (web-engine helpers included)
  RSS / PSS   of the tree once settled (3 s after the preview showed, then until its processes
              are idle); idle = before the toggle
  renderer    RSS of the largest web-engine helper (the page's renderer), settled

Usage (from the repository folder):

  cmake --build build --target preview_first_show
  python3 bench/preview/preview_first_show.py --runs 11
  python3 bench/preview/preview_first_show.py --runs 5 --variants large
  python3 bench/preview/preview_first_show.py --probe before/preview_first_show,build/bin/preview_first_show
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "startup"))
from startup_bench import (app_environment, cpu_ticks, memory_kib, process_tree,  # noqa: E402
                           start_xvfb, summary)

QUIET_WINDOW = 0.5


def wait_quiet(pid, limit=20.0):
    """Waits until the tree used at most one clock tick in QUIET_WINDOW."""
    end = time.monotonic() + limit
    last = cpu_ticks(process_tree(pid))
    while time.monotonic() < end:
        time.sleep(QUIET_WINDOW)
        now = cpu_ticks(process_tree(pid))
        if now - last <= 1:
            return
        last = now


def read_line(proc):
    line = proc.stdout.readline().decode().strip()
    if not line:
        raise RuntimeError("the probe ended: " + proc.stderr.read().decode()[-2000:])
    return line


def run_once(probe, display, variant):
    home = tempfile.mkdtemp(prefix="tulm-preview-bench-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    env = app_environment(display, home, runtime)
    args = [probe] + {"prewarm": ["--prewarm"], "large": ["--large"]}.get(variant, [])
    proc = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        if read_line(proc) != "ready":
            raise RuntimeError("the probe did not get ready")
        wait_quiet(proc.pid)
        idle_rss, idle_pss = memory_kib(process_tree(proc.pid))
        proc.stdin.write(b"go\n")
        proc.stdin.flush()
        words = read_line(proc).split()
        if words[0] != "shown":
            raise RuntimeError("the preview did not show: " + " ".join(words))
        result = {"shown": float(words[1]), "view": float(words[3]), "page": float(words[5])}
        time.sleep(3.0)
        # A large note keeps the renderer busy (layout, highlighting) past the first show.
        wait_quiet(proc.pid, limit=60.0)
        tree = process_tree(proc.pid)
        result["procs"] = len(tree)
        rss, pss = memory_kib(tree)
        helpers = [memory_kib([pid])[0] for pid in tree if pid != proc.pid]
        result.update(rss=rss / 1024, pss=pss / 1024, idle_rss=idle_rss / 1024,
                      idle_pss=idle_pss / 1024, renderer=max(helpers, default=0) / 1024)
        proc.stdin.write(b"again\n")
        proc.stdin.flush()
        words = read_line(proc).split()
        result["again"] = float(words[1]) if words[0] == "again" else None
        result["stale"] = float(words[3]) if words[0] == "again" and float(words[3]) >= 0 else None
        proc.stdin.write(b"end\n")
        proc.stdin.flush()
        proc.wait(timeout=30)
        return result
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)


def main():
    repo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--probe", default=os.path.join(repo, "build", "bin", "preview_first_show"),
                        help="the probe; several, comma-separated, run interleaved run by run "
                             "(a build before and after a change)")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--variants", default="cold,prewarm")
    args = parser.parse_args()
    variants = args.variants.split(",")
    probes = [p for p in args.probe.split(",") if p]
    xvfb, display = start_xvfb()
    results = {(p, v): [] for p in probes for v in variants}
    try:
        for run in range(args.runs):
            for probe in probes:
                for variant in variants:
                    results[(probe, variant)].append(run_once(probe, display, variant))
                    print(f"run {run + 1} {probe} {variant}: {results[(probe, variant)][-1]}",
                          file=sys.stderr)
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"preview first show, {args.runs} runs per variant, interleaved")
    for probe in probes:
        if len(probes) > 1:
            print(probe)
        for variant in variants:
            rows = results[(probe, variant)]
            col = lambda key: [r[key] for r in rows]  # noqa: E731
            print(f"  {variant:8s} shown {summary(col('shown'), 'ms', 0)}, "
                  f"view {summary(col('view'), 'ms', 0)}, page {summary(col('page'), 'ms', 0)}, "
                  f"again {summary(col('again'), 'ms', 0)} (stale {summary(col('stale'), 'ms', 0)})")
            print(f"  {'':8s} procs {summary(col('procs'), '', 0)}, "
                  f"RSS {summary(col('rss'), 'MiB', 0)}, PSS {summary(col('pss'), 'MiB', 0)}, "
                  f"renderer RSS {summary(col('renderer'), 'MiB', 0)}, "
                  f"idle RSS {summary(col('idle_rss'), 'MiB', 0)}")


if __name__ == "__main__":
    main()
