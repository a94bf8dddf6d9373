#!/usr/bin/env python3
"""Start-up benchmark of the release build under Xvfb.

Starts the application again and again with a fresh home folder whose documents folder holds a
store of 0, 10,000 or 100,000 notes (privacy-policy consent already given) and reports, as the
median with min-max over the runs:

  window mapped     exec -> the main window's MapNotify on the X server
  settled           exec -> the start of the first 0.5 s in which the whole process tree used
                    at most one clock tick of CPU
  first page        exec -> the application's "first note-list page shown" log line
                    ("n/a" while the application does not print it)
  CPU until settled user + system time of the whole process tree (web-engine helpers and ended
                    children included) from exec until settled
  RSS / PSS         of the whole process tree (web-engine helpers included) 5 s after exec
  web engine        in how many runs the web engine's libraries were mapped in the tree by then
                    (a fresh home never showed the preview, so none should be), and when first

With --probe it also measures the first web view of a running application (the path the preview
panel, the publish preview and the in-app browser take): bench/web_view_first_show shows a window,
then a DeferredWebViewHost with a page of the private scheme; reported are the time until the
page loaded, until the tree is quiet again, and the RSS/PSS the web engine added. The probe comes
from a build with benchmarks on (build/ by default).

Usage (from the repository folder):

  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTULM_DEVELOPMENT_BUILD=OFF \\
        -DTULM_BUILD_TESTS=OFF -DTULM_BUILD_BENCH=OFF && cmake --build build-release
  cmake --build build --target startup_store_gen      # any build with benchmarks on
  cmake --build build --target web_view_first_show        # for --probe
  python3 bench/startup/startup_bench.py --runs 15 --probe

Stores are built once into --work (default: a folder in the temporary directory) and copied to a
new home folder for every run. The home has been started once before (the shipped files seeded,
as on every start after the first one of a version); --first-start measures the first start of
a version instead, which seeds them on the interface thread before the window shows. Needs Xvfb;
nothing else outside Python's standard library.
"""

import argparse
import ctypes
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The line the application logs when the note list's first page is on screen. The list is a
# placeholder today, so no run sees it and the column reads "n/a".
FIRST_PAGE_MARKER = "note list: first page shown"
POLICY_VERSION_FILE = "current_policy_version.txt"
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
QUIET_WINDOW = 0.5
MEMORY_AT = 5.0
SETTLE_LIMIT = 20.0
WEB_ENGINE_LIBRARIES = (b"libtulm_web_engine", b"libQt6WebEngineCore")
MAPS_EVERY = 0.1

# ---------------------------------------------------------------------------------------------
# X11 through ctypes: only what is needed to see a top-level window being mapped.

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class XWatcher:
    def __init__(self, display_name):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)
        root = self.x.XDefaultRootWindow(self.display)
        self.x.XSelectInput(self.display, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.display)
        self.fd = self.x.XConnectionNumber(self.display)
        self.event = (ctypes.c_long * 24)()

    def drain(self):
        """Returns the times at which ordinary (not override-redirect) windows were mapped."""
        mapped = []
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(self.event))
            raw = ctypes.string_at(ctypes.addressof(self.event), 56)
            kind = int.from_bytes(raw[0:4], "little")
            override_redirect = int.from_bytes(raw[48:52], "little")
            if kind == MAP_NOTIFY and not override_redirect:
                mapped.append(time.monotonic())
        return mapped


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


# ---------------------------------------------------------------------------------------------
# The process tree, from /proc.

def process_tree(root_pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(b")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
            # utime, stime, and those of the children it has already waited for
            total += int(fields[11]) + int(fields[12]) + int(fields[13]) + int(fields[14])
        except (OSError, IndexError):
            pass
    return total


def memory_kib(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def maps_web_engine(pids):
    for pid in pids:
        try:
            with open(f"/proc/{pid}/maps", "rb") as f:
                maps = f.read()
        except OSError:
            continue
        if any(name in maps for name in WEB_ENGINE_LIBRARIES):
            return True
    return False


def settled_sample(samples, since):
    """The (time, ticks) sample that starts the first QUIET_WINDOW after `since` with at most
    one tick of CPU."""
    for i, (t, ticks) in enumerate(samples):
        if t < since:
            continue
        for later_t, later_ticks in samples[i:]:
            if later_ticks - ticks > 1:
                break
            if later_t - t >= QUIET_WINDOW:
                return t, ticks
    return None


def settled_at(samples, since):
    """The start of the first QUIET_WINDOW after `since` with at most one tick of CPU."""
    sample = settled_sample(samples, since)
    return sample[0] if sample else None


# ---------------------------------------------------------------------------------------------
# Stores and home folders.

def prepare_template(work, generator, notes, seed_with=None, display=None):
    """A home with a store of `notes` notes; with `seed_with` (an application) started once in
    it, so that it is no longer the first start of this version."""
    template = os.path.join(work, f"home-{notes}" + ("-started" if seed_with else ""))
    ready = os.path.join(template, ".ready")
    if os.path.exists(ready):
        return template
    if seed_with:
        unseeded = prepare_template(work, generator, notes)
        shutil.rmtree(template, ignore_errors=True)
        shutil.copytree(unseeded, template)
        os.remove(ready)
        start_once(seed_with, display, template)
        open(ready, "w").close()
        return template
    shutil.rmtree(template, ignore_errors=True)
    documents = os.path.join(template, "Documents", "TulmNote")
    os.makedirs(documents)
    print(f"building a store of {notes} notes ...", file=sys.stderr, flush=True)
    subprocess.run([generator, documents, str(notes)], check=True)
    with open(os.path.join(documents, POLICY_VERSION_FILE), "w") as f:
        f.write(policy_version())
    open(ready, "w").close()
    return template


def policy_version():
    header = os.path.join(os.path.dirname(__file__), "..", "..", "src", "services",
                          "privacy_policy_consent_store.h")
    with open(header) as f:
        for line in f:
            if "kCurrentPolicyVersion" in line and '"' in line:
                return line.split('"')[1]
    raise RuntimeError("policy version not found in " + header)


def stop_group(proc):
    """Ends the application and everything it started (web engine processes included)."""
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def start_once(app, display, home):
    runtime = os.path.join(home, ".runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    proc = subprocess.Popen([app], env=app_environment(display, home, runtime),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    try:
        # Past start-up's deferred work, then until the tree is quiet.
        time.sleep(MEMORY_AT)
        since = time.monotonic()
        samples = []
        while time.monotonic() - since < SETTLE_LIMIT:
            samples.append((time.monotonic(), cpu_ticks(process_tree(proc.pid))))
            if settled_at(samples, since) is not None:
                break
            time.sleep(0.025)
        if proc.poll() is not None:
            raise RuntimeError(f"the application ended early ({proc.returncode})")
    finally:
        stop_group(proc)
    shutil.rmtree(runtime, ignore_errors=True)


def fresh_home(template, work):
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    shutil.copytree(template, home, dirs_exist_ok=True)
    os.remove(os.path.join(home, ".ready"))
    runtime = os.path.join(home, ".runtime")
    os.makedirs(runtime, mode=0o700)
    return home, runtime


# ---------------------------------------------------------------------------------------------
# One run.

def app_environment(display, home, runtime):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QT_", "WAYLAND"))}
    env.update(HOME=home, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))
    return env


def run_once(app, display, home, runtime, watcher):
    env = app_environment(display, home, runtime)
    watcher.drain()
    first_page = []

    started = time.monotonic()
    proc = subprocess.Popen([app], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)

    def read_output():
        for line in iter(proc.stdout.readline, b""):
            if not first_page and FIRST_PAGE_MARKER.encode() in line:
                first_page.append(time.monotonic())

    reader = threading.Thread(target=read_output, daemon=True)
    reader.start()

    mapped = None
    samples = []
    memory = None
    next_sample = started
    engine_at = None
    next_maps = started
    try:
        while True:
            now = time.monotonic()
            if now >= next_sample:
                samples.append((now, cpu_ticks(process_tree(proc.pid))))
                next_sample = now + 0.025
            if engine_at is None and now >= next_maps:
                if maps_web_engine(process_tree(proc.pid)):
                    engine_at = now
                next_maps = now + MAPS_EVERY
            if memory is None and now - started >= MEMORY_AT:
                memory = memory_kib(process_tree(proc.pid))
            if mapped is None:
                ready, _, _ = select.select([watcher.fd], [], [], 0.005)
                times = watcher.drain()
                if times:
                    mapped = times[0]
            else:
                time.sleep(0.01)
            if proc.poll() is not None:
                raise RuntimeError(f"the application ended early ({proc.returncode})")
            quiet = settled_sample(samples, mapped) if mapped else None
            settled = quiet[0] if quiet else None
            if memory is not None and settled is not None:
                break
            if now - started > SETTLE_LIMIT:
                break
        result = {
            "mapped": (mapped - started) if mapped else None,
            "settled": (settled - started) if settled else None,
            "first_page": (first_page[0] - started) if first_page else None,
            "cpu": quiet[1] / CLOCK_TICK if quiet else None,
            "rss": memory[0] / 1024 if memory else None,
            "pss": memory[1] / 1024 if memory else None,
            "engine": (engine_at - started) if engine_at else None,
        }
        return result
    finally:
        stop_group(proc)


def run_probe(probe, display, home, runtime):
    """The first web view of a running application: time until its page loaded, time until the
    tree is quiet again, and the memory the web engine added."""
    env = app_environment(display, home, runtime)
    proc = subprocess.Popen([probe], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        if proc.stdout.readline().strip() != b"ready":
            raise RuntimeError("the probe did not get ready")
        before = memory_kib(process_tree(proc.pid))
        started = time.monotonic()
        proc.stdin.write(b"open\n")
        proc.stdin.flush()
        line = proc.stdout.readline().split()
        if len(line) < 3 or line[0] != b"loaded" or line[2] != b"ok":
            raise RuntimeError(f"the probe's page did not load: {line!r}")
        loaded = int(line[1]) / 1000
        samples = []
        settled = None
        while settled is None and time.monotonic() - started < SETTLE_LIMIT:
            samples.append((time.monotonic(), cpu_ticks(process_tree(proc.pid))))
            settled = settled_at(samples, started)
            time.sleep(0.025)
        after = memory_kib(process_tree(proc.pid))
        return {
            "loaded": loaded,
            "settled": (settled - started) if settled else None,
            "rss": (after[0] - before[0]) / 1024,
            "pss": (after[1] - before[1]) / 1024,
            "rss_total": after[0] / 1024,
        }
    finally:
        stop_group(proc)


# ---------------------------------------------------------------------------------------------

def summary(values, unit, digits):
    present = [v for v in values if v is not None]
    if not present:
        return "n/a"
    text = (f"{statistics.median(present):.{digits}f} {unit} "
            f"({min(present):.{digits}f}-{max(present):.{digits}f})")
    if len(present) < len(values):
        text += f" [{len(values) - len(present)} runs without]"
    return text


def main():
    repo = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--app", default=os.path.join(repo, "build-release", "bin", "tulm-note"),
                        help="the application; several, comma-separated, run interleaved "
                             "run by run (a build before and after a change)")
    parser.add_argument("--generator", default=os.path.join(repo, "build", "bin",
                                                            "startup_store_gen"))
    parser.add_argument("--notes", default="0,10000,100000",
                        help="comma-separated store sizes")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--work", default=os.path.join(tempfile.gettempdir(),
                                                       "tulm-startup-bench"))
    parser.add_argument("--first-start", action="store_true",
                        help="homes never started before (the application seeds its files)")
    parser.add_argument("--probe", nargs="?", const=os.path.join(repo, "build", "bin",
                                                                   "web_view_first_show"),
                        help="also measure the first web view with this probe program")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    xvfb, display = start_xvfb()
    try:
        watcher = XWatcher(display)
        apps = [a for a in args.app.split(",") if a]
        print(f"{', '.join(os.path.relpath(a, repo) for a in apps)}, {args.runs} runs each"
              f"{' (interleaved)' if len(apps) > 1 else ''}, display {display}, "
              f"{'first start' if args.first_start else 'started once before'}")
        for notes in [int(n) for n in args.notes.split(",") if n.strip()]:
            template = prepare_template(args.work, args.generator, notes,
                                        None if args.first_start else apps[0], display)
            results = {app: [] for app in apps}
            for _ in range(args.runs):
                for app in apps:
                    home, runtime = fresh_home(template, args.work)
                    try:
                        results[app].append(run_once(app, display, home, runtime, watcher))
                    finally:
                        shutil.rmtree(home, ignore_errors=True)

            for app in apps:
                def column(key):
                    return [r.get(key) for r in results[app]]

                print(f"\n{notes} notes" + (f", {app}" if len(apps) > 1 else ""))
                print(f"  window mapped   {summary(column('mapped'), 's', 3)}")
                print(f"  settled         {summary(column('settled'), 's', 3)}")
                print(f"  first page      {summary(column('first_page'), 's', 3)}")
                print(f"  CPU to settled  {summary(column('cpu'), 's', 2)}")
                print(f"  RSS at 5 s      {summary(column('rss'), 'MiB', 0)}")
                print(f"  PSS at 5 s      {summary(column('pss'), 'MiB', 0)}")
                engine = [t for t in column('engine') if t is not None]
                print(f"  web engine      mapped in {len(engine)} of {len(column('engine'))} runs"
                      + (f", first at {summary(engine, 's', 3)}" if engine else ""))
            sys.stdout.flush()

        if args.probe:
            template = prepare_template(args.work, args.generator, 0)
            results = []
            for _ in range(args.runs):
                home, runtime = fresh_home(template, args.work)
                try:
                    results.append(run_probe(args.probe, display, home, runtime))
                finally:
                    shutil.rmtree(home, ignore_errors=True)

            def column(key):
                return [r.get(key) for r in results]

            print(f"\nfirst web view ({os.path.relpath(args.probe, repo)})")
            print(f"  page loaded     {summary(column('loaded'), 's', 3)}")
            print(f"  settled         {summary(column('settled'), 's', 3)}")
            print(f"  RSS added       {summary(column('rss'), 'MiB', 0)}")
            print(f"  PSS added       {summary(column('pss'), 'MiB', 0)}")
            print(f"  RSS after       {summary(column('rss_total'), 'MiB', 0)}")
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
