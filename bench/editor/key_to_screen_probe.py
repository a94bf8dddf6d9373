#!/usr/bin/env python3
"""Key press to the first repaint reaching the X server, in the running application.

Starts the application under Xvfb with a fresh home, makes a new note, pastes a 1 MiB Markdown
text into it, goes to its end and types. For every key the probe sends the press through XTest
and times until the X server reports the first damage of the application's window that is more
than a caret (XDamage raw rectangles; the caret's blink is a rectangle a few pixels wide), then
releases the key and waits until the window has been quiet for a while (the styling that follows
a keystroke paints again). Resident memory of the process is read before and after the measured
keys, once 100 keys have warmed the editor up.

Two builds run interleaved, run by run, when --before is given:

  cp build/bin/tulm-note build/bin/tulm-note-before      # then change and rebuild
  python3 bench/editor/key_to_screen_probe.py --runs 5 --before build/bin/tulm-note-before

Both programs must sit in a build's bin folder (they load the core from there). Prints, per
build, the median with min and max over the runs of each run's median and 90th percentile and of
the memory added per 100 keys. Needs Xvfb, xdotool and xclip.
"""

import argparse
import ctypes
import os
import random
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
from startup_bench import app_environment, policy_version, start_xvfb  # noqa: E402

X_DAMAGE_REPORT_RAW_RECTANGLES = 0
CARET_WIDTH = 4
QUIET_AFTER_KEY = 0.15
KEY_LIMIT = 5.0
VERBOSE = bool(os.environ.get("KEY_PROBE_VERBOSE"))


def sample_note(size):
    """About `size` bytes of Markdown: headings, paragraphs with inline styles, lists, code."""
    rng = random.Random(7)
    words = ("note markdown editor typing render paint layout block inline strong emphasis link "
             "table fence quote list item code span heading paragraph text quick brown fox").split()
    parts, total, section = [], 0, 0
    while total < size:
        section += 1
        chunk = [f"## Section {section}", ""]
        for _ in range(3):
            line = " ".join(rng.choice(words) for _ in range(18))
            chunk.append(f"{line} **{rng.choice(words)}** *{rng.choice(words)}* "
                         f"`{rng.choice(words)}` [{rng.choice(words)}](https://example.com/{section}).")
            chunk.append("")
        chunk += [f"- {rng.choice(words)} {rng.choice(words)}" for _ in range(4)] + [""]
        chunk += ["```cpp", f"int f{section}(int x) {{ return x * {section}; }}", "```", ""]
        text = "\n".join(chunk) + "\n"
        parts.append(text)
        total += len(text.encode())
    return "".join(parts)[:size]


class X:
    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.d = ctypes.CDLL("libXdamage.so.1")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XPending", "XConnectionNumber", "XFlush", "XSync"):
            getattr(self.x, name).argtypes = [ctypes.c_void_p] + ([ctypes.c_int] if name == "XSync" else [])
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.d.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        self.d.XDamageCreate.restype = ctypes.c_ulong
        self.d.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                             ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.d.XDamageQueryExtension(self.display, ctypes.byref(event_base),
                                            ctypes.byref(error_base)):
            raise RuntimeError("no DAMAGE extension")
        self.damage_notify = event_base.value
        self.fd = self.x.XConnectionNumber(self.display)
        self.event = (ctypes.c_long * 24)()

    def watch(self, window):
        self.d.XDamageCreate(self.display, window, X_DAMAGE_REPORT_RAW_RECTANGLES)
        self.x.XSync(self.display, 0)
        self.damage_since(0)

    def keycode(self, key):
        return self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(key.encode()))

    def key(self, code, down):
        self.t.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x.XFlush(self.display)

    def damage_since(self, timeout):
        """Waits up to `timeout` seconds for damage wider than a caret; its time or None.
        Every pending event is read either way."""
        deadline = time.monotonic() + timeout
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(self.event))
                raw = ctypes.string_at(ctypes.addressof(self.event), 96)
                kind = int.from_bytes(raw[0:4], "little")
                # XDamageNotifyEvent: type, serial, send_event, display, drawable, damage, level,
                # more, timestamp, area {x, y, width, height}.
                if kind == self.damage_notify:
                    width = int.from_bytes(raw[68:70], "little")
                    if VERBOSE:
                        print(f"{time.monotonic():.3f} damage width {width} height "
                              f"{int.from_bytes(raw[70:72], 'little')}", file=sys.stderr)
                    if width > CARET_WIDTH:
                        return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.fd], [], [], left)

    def quiet(self, period, limit):
        """Waits until no damage came for `period` seconds (at most `limit`)."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if self.damage_since(period) is None:
                return


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def settle(pid, limit=30.0):
    """Waits until the process used at most one clock tick of CPU in half a second."""
    end = time.monotonic() + limit
    last = cpu_ticks(pid)
    while time.monotonic() < end:
        time.sleep(0.5)
        now = cpu_ticks(pid)
        if now - last <= 1:
            return
        last = now


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * (len(ordered) - 1) + 0.5))]


def run_once(app, note_file, keys, shots):
    work = tempfile.mkdtemp(prefix="key-probe-")
    home = os.path.join(work, "home")
    documents = os.path.join(home, "Documents", "TulmNote")
    os.makedirs(documents)
    with open(os.path.join(documents, "current_policy_version.txt"), "w") as f:
        f.write(policy_version())
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    xvfb, display = start_xvfb()
    env = app_environment(display, home, runtime)
    log = open(os.path.join(work, "app.log"), "w")
    app_process = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    clip = None

    def xdo(*args):
        return subprocess.run(["xdotool", *map(str, args)], env=env, check=False,
                              capture_output=True, text=True).stdout

    try:
        def main_window():
            # The largest of the application's visible windows.
            best, area = None, -1
            for candidate in xdo("search", "--sync", "--onlyvisible", "--name", "Tulm Note").split():
                geometry = xdo("getwindowgeometry", candidate)
                if "Geometry:" not in geometry:
                    continue
                w, h = geometry.split("Geometry:")[1].split()[0].split("x")
                if int(w) * int(h) > area:
                    best, area = int(candidate), int(w) * int(h)
            if best is None:
                raise RuntimeError("no window")
            return best

        window = main_window()
        xdo("windowsize", window, 1300, 950, "windowmove", window, 0, 0)
        settle(app_process.pid)
        xdo("windowactivate", "--sync", window)
        xdo("key", "ctrl+n")
        settle(app_process.pid)
        clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "text/plain", "-i",
                                 note_file], env=env)
        time.sleep(0.5)
        xdo("key", "ctrl+v")
        settle(app_process.pid)
        xdo("key", "ctrl+End")
        settle(app_process.pid)
        if VERBOSE:
            print("note pasted, typing", file=sys.stderr)
        if shots:
            subprocess.run(["import", "-window", "root", shots], env=env, check=False)

        x = X(display)
        x.watch(main_window())
        code = x.keycode("x")

        def type_keys(count, timed):
            for _ in range(count):
                x.quiet(QUIET_AFTER_KEY, KEY_LIMIT)
                start = time.monotonic()
                if VERBOSE:
                    print(f"{start:.3f} key", file=sys.stderr)
                x.key(code, True)
                shown = x.damage_since(KEY_LIMIT)
                x.key(code, False)
                if timed is not None and shown is not None:
                    timed.append((shown - start) * 1000.0)
            x.quiet(QUIET_AFTER_KEY, KEY_LIMIT)

        type_keys(100, None)  # warm
        before = resident_mib(app_process.pid)
        # A profiler for the measured keys, e.g. "perf record -g -o keys.data -p {pid}".
        profiler = None
        if os.environ.get("KEY_PROBE_PROFILER"):
            profiler = subprocess.Popen(
                os.environ["KEY_PROBE_PROFILER"].format(pid=app_process.pid).split())
            time.sleep(1)
        times = []
        type_keys(keys, times)
        if profiler:
            profiler.send_signal(signal.SIGINT)
            profiler.wait()
        added = (resident_mib(app_process.pid) - before) * 100.0 / keys
        if len(times) < keys * 0.9:
            raise RuntimeError(f"only {len(times)} of {keys} keys reached the screen")
        return {"median_ms": statistics.median(times), "p90_ms": percentile(times, 0.9),
                "added_MiB_per_100": added}
    finally:
        if clip:
            clip.kill()
        os.killpg(app_process.pid, signal.SIGTERM)
        try:
            app_process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(app_process.pid, signal.SIGKILL)
        xvfb.terminate()
        xvfb.wait()
        log.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    # A stopped probe still ends its application and X server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser()
    parser.add_argument("--after", default=os.path.join(ROOT, "build", "bin", "tulm-note"))
    parser.add_argument("--before", help="a second build, run interleaved with --after")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--keys", type=int, default=100)
    parser.add_argument("--size", type=int, default=1024 * 1024)
    parser.add_argument("--shot", help="a screenshot of the first run before typing (PNG)")
    args = parser.parse_args()

    with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as f:
        f.write(sample_note(args.size))
        note_file = f.name
    builds = [("before", args.before)] if args.before else []
    builds.append(("after", args.after))
    results = {label: [] for label, _ in builds}
    try:
        for run in range(args.runs):
            for label, app in builds:
                shot = args.shot if run == 0 and label == "after" else None
                result = run_once(app, note_file, args.keys, shot)
                results[label].append(result)
                print(f"run {run + 1} {label}: " +
                      ", ".join(f"{k} {v:.2f}" for k, v in result.items()), file=sys.stderr,
                      flush=True)
    finally:
        os.unlink(note_file)
    for key in ("median_ms", "p90_ms", "added_MiB_per_100"):
        line = [f"{key:18s}"]
        for label, _ in builds:
            values = [r[key] for r in results[label]]
            line.append(f"{label} {statistics.median(values):7.2f} "
                        f"({min(values):.2f}-{max(values):.2f}, n={len(values)})")
        print("  ".join(line))


if __name__ == "__main__":
    main()
