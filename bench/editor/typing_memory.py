#!/usr/bin/env python3
"""Memory of the running application while typing at the end of a long note, then saving.

Starts the application under Xvfb with a fresh home whose store holds one 1 MiB note (made by
startup_store_gen from the same text the key probe pastes), opens that note from the note list
(the list and the editor shown side by side), goes to its end and waits until the process tree
is quiet. Then, reading the resident memory (VmRSS) of the application's process tree before and
after each phase:

  keys       100 keys typed at the end of the note, each once the window is quiet again
  autosave   waits past the autosave delay until the tree is quiet (the note is saved by itself)
  Ctrl+S     one more key, then Ctrl+S, and waits until the tree is quiet

The application's own process and its children (the web engine's helpers, should any run) are
reported apart. Two builds run interleaved, run by run, when --before is given:

  cp build/bin/tulm-note build/bin/tulm-note-before      # then change and rebuild
  python3 bench/editor/typing_memory.py --runs 5 --before build/bin/tulm-note-before

Both programs must sit in a build's bin folder (they load the core from there). The store comes
from build/bin/startup_store_gen (cmake --build build --target startup_store_gen). Prints each
run and then, per build, the median (min-max) of every phase's growth. After each run the store
is checked to hold the typed text. Needs Xvfb and xdotool. The environment variable
TYPING_MEMORY_ENV ("NAME=value NAME=value") is passed to the application, e.g. to try allocator
settings without a rebuild.
"""

import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, HERE)
from startup_bench import (app_environment, cpu_ticks, policy_version, process_tree,  # noqa: E402
                           start_xvfb, stop_group, POLICY_VERSION_FILE)
from key_to_screen_probe import X, sample_note  # noqa: E402

AUTOSAVE_DELAY = 4.0
QUIET_AFTER_KEY = 0.15
KEY_LIMIT = 5.0
TYPED = "x"


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory_mib(root):
    """(the application's own RSS, its children's RSS) in MiB."""
    children = sum(rss_kib(pid) for pid in process_tree(root) if pid != root)
    return rss_kib(root) / 1024.0, children / 1024.0


def settle_tree(root, limit=60.0, quiet=1.0):
    """Waits until the whole tree used at most one clock tick of CPU in `quiet` seconds."""
    end = time.monotonic() + limit
    last = cpu_ticks(process_tree(root))
    while time.monotonic() < end:
        time.sleep(quiet)
        now = cpu_ticks(process_tree(root))
        if now - last <= 1:
            return True
        last = now
    return False


def make_template(work, generator, note_file):
    template = os.path.join(work, "home-long-note")
    shutil.rmtree(template, ignore_errors=True)
    documents = os.path.join(template, "Documents", "TulmNote")
    os.makedirs(documents)
    subprocess.run([generator, documents, "0", note_file], check=True)
    with open(os.path.join(documents, POLICY_VERSION_FILE), "w") as f:
        f.write(policy_version())
    return template


def stored_text(home):
    db = os.path.join(home, "Documents", "TulmNote", "data", "core.sqlite3")
    with sqlite3.connect(f"file:{db}?mode=ro", uri=True) as c:
        row = c.execute("SELECT b.content FROM note_bodies b JOIN notes n ON n.seq = b.note_seq "
                        "ORDER BY n.updated_ms DESC LIMIT 1").fetchone()
        versions = c.execute("SELECT count(*) FROM note_versions").fetchone()[0]
    return (row[0] if row else ""), versions


class OpenNote:
    """The application on a copy of `template`'s home under its own Xvfb, with the store's only
    note open in the editor beside the list and the editor focused; everything goes on leaving.
    Has proc, env, home, display, window and xdo()."""

    def __init__(self, app, template, extra_env=None, prefix="open-note-"):
        self.work = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.work, "home")
        shutil.copytree(template, self.home)
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.xvfb, self.display = start_xvfb()
        self.env = app_environment(self.display, self.home, runtime)
        self.env.update(extra_env or {})
        self.log = open(os.path.join(self.work, "app.log"), "w")
        self.proc = subprocess.Popen([app], env=self.env, stdout=self.log,
                                     stderr=subprocess.STDOUT, start_new_session=True)

    def xdo(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, check=False,
                              capture_output=True, text=True).stdout

    def __enter__(self):
        try:
            self.window = None
            for candidate in self.xdo("search", "--sync", "--onlyvisible", "--name",
                                      "Tulm Note").split():
                if "Geometry:" in self.xdo("getwindowgeometry", candidate):
                    self.window = int(candidate)
            if self.window is None:
                raise RuntimeError("no window")
            self.xdo("windowsize", self.window, 1300, 950, "windowmove", self.window, 0, 0)
            settle_tree(self.proc.pid)
            self.xdo("windowactivate", "--sync", self.window)
            # The note list's first row (the only note) opens it in the editor beside the list.
            self.xdo("mousemove", "--window", self.window, 160, 150, "click", 1)
            settle_tree(self.proc.pid, limit=120)
            self.xdo("mousemove", "--window", self.window, 800, 500, "click", 1)
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            stop_group(self.proc)
        self.xvfb.terminate()
        self.xvfb.wait()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)


def run_once(app, template, keys, shot, extra_env):
    with OpenNote(app, template, extra_env, prefix="typing-memory-") as opened:
        proc, env, home, window = opened.proc, opened.env, opened.home, opened.window
        xdo = opened.xdo
        # At the end of the text.
        xdo("key", "ctrl+End")
        settle_tree(proc.pid)
        if shot:
            subprocess.run(["import", "-window", "root", shot], env=env, check=False)

        x = X(opened.display)
        x.watch(window)
        code = x.keycode(TYPED)
        phases = []
        before = memory_mib(proc.pid)
        for _ in range(keys):
            x.quiet(QUIET_AFTER_KEY, KEY_LIMIT)
            x.key(code, True)
            x.damage_since(KEY_LIMIT)
            x.key(code, False)
        x.quiet(QUIET_AFTER_KEY, KEY_LIMIT)
        settle_tree(proc.pid, quiet=0.5)
        after_keys = memory_mib(proc.pid)
        phases.append(("keys", before, after_keys))

        time.sleep(AUTOSAVE_DELAY)
        settle_tree(proc.pid)
        after_autosave = memory_mib(proc.pid)
        phases.append(("autosave", after_keys, after_autosave))

        x.key(code, True)
        x.key(code, False)
        x.quiet(QUIET_AFTER_KEY, KEY_LIMIT)
        xdo("key", "ctrl+s")
        settle_tree(proc.pid)
        after_save = memory_mib(proc.pid)
        phases.append(("ctrl+s", after_autosave, after_save))
        if proc.poll() is not None:
            raise RuntimeError(f"the application ended early ({proc.returncode})")
        stop_group(proc)
        text, versions = stored_text(home)
        if not text.endswith(TYPED * (keys + 1)):
            raise RuntimeError(f"the store does not end with the typed text ({versions} versions)")
        return {"before": before, "phases": phases, "versions": versions}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--after", default=os.path.join(ROOT, "build", "bin", "tulm-note"))
    parser.add_argument("--before", help="a second build, run interleaved with --after")
    parser.add_argument("--generator", default=os.path.join(ROOT, "build", "bin",
                                                            "startup_store_gen"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keys", type=int, default=100)
    parser.add_argument("--size", type=int, default=1024 * 1024)
    parser.add_argument("--shot", help="a screenshot of the first run before typing (PNG)")
    args = parser.parse_args()
    extra_env = dict(item.split("=", 1) for item in
                     os.environ.get("TYPING_MEMORY_ENV", "").split() if "=" in item)

    work = tempfile.mkdtemp(prefix="typing-memory-store-")
    builds = [("before", args.before)] if args.before else []
    builds.append(("after", args.after))
    results = {label: [] for label, _ in builds}
    try:
        note_file = os.path.join(work, "long.md")
        with open(note_file, "w") as f:
            f.write(sample_note(args.size))
        template = make_template(work, args.generator, note_file)
        with open("/proc/loadavg") as f:
            print(f"load {' '.join(f.read().split()[:3])}, {args.keys} keys, "
                  f"{args.size} byte note", flush=True)
        for run in range(args.runs):
            for label, app in builds:
                shot = args.shot if run == 0 and label == "after" else None
                r = run_once(app, template, args.keys, shot, extra_env)
                results[label].append(r)
                own, children = r["before"]
                parts = [f"start {own:.1f} (+{children:.1f} children)"]
                for name, a, b in r["phases"]:
                    parts.append(f"{name} {b[0] - a[0]:+.1f}" +
                                 (f" ({b[1] - a[1]:+.1f} children)" if a[1] or b[1] else ""))
                total = r["phases"][-1][2][0] - own
                print(f"run {run + 1} {label}: " + ", ".join(parts) + f", total {total:+.1f} MiB",
                      flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def summary(values):
        return f"{statistics.median(values):+6.1f} ({min(values):+.1f}..{max(values):+.1f})"

    with open("/proc/loadavg") as f:
        print(f"\nMiB of the application's own RSS, median (min..max) of {args.runs} runs, "
              f"load {' '.join(f.read().split()[:3])}")
    for label, _ in builds:
        rs = results[label]
        line = [f"{label:7s}"]
        for i, name in enumerate(("keys", "autosave", "ctrl+s")):
            line.append(f"{name} {summary([r['phases'][i][2][0] - r['phases'][i][1][0] for r in rs])}")
        line.append(f"total {summary([r['phases'][-1][2][0] - r['before'][0] for r in rs])}")
        line.append(f"children {summary([r['phases'][-1][2][1] - r['before'][1] for r in rs])}")
        print("  ".join(line))


if __name__ == "__main__":
    main()
