#!/usr/bin/env python3
"""Drives the narrow window's main road in a loop under Xvfb and reports interface stalls.

The path: open a note from the list, paste an image, open the preview page, go back to the
note (with --text-size, change the editor text size from the palette there), back to the list,
then the next note. A development build logs every stall of the
interface thread over 200 ms with the stack it was stuck in ("[UiStallWatchdog]" lines); this
script counts them and keeps the log. Run it with busy cores beside it to see the path under
load (--burn N starts N busy loops for the length of the run).

Usage (from the repository folder, with a development build in build/):

  python3 bench/mainroad/narrow_road_loop.py --loops 20 --image big.png --burn 6

Needs Xvfb, xdotool and xclip. The positions of the controls are those of a 480 x 860 window
in English; --shots DIR saves a screenshot after every step to check them.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
from startup_bench import app_environment, policy_version  # noqa: E402

WIDTH, HEIGHT = 480, 860
BACK = (24, 30)           # the app bar's back button on the note and preview pages
FIRST_ROW_Y = 190         # the first row of the narrow list
ROW_STEP = 104            # the rows' height
STALL_MARK = "[UiStallWatchdog]"


def xdo(env, *args):
    subprocess.run(["xdotool", *map(str, args)], env=env, check=False)


def shot(env, folder, name):
    if folder:
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")],
                       env=env, check=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default=os.path.join(ROOT, "build", "bin", "tulm-note"))
    parser.add_argument("--loops", type=int, default=10)
    parser.add_argument("--image", required=True, help="the image pasted on every loop")
    parser.add_argument("--mime", default="image/png")
    parser.add_argument("--burn", type=int, default=0, help="busy loops beside the run")
    parser.add_argument("--pause", type=float, default=1.0, help="seconds between steps")
    parser.add_argument("--shots", help="folder for a screenshot after every step")
    parser.add_argument("--display", default=":87")
    parser.add_argument("--text-size", action="store_true",
                        help="also change the editor text size from the palette on every loop")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="narrow-road-")
    home = os.path.join(work, "home")
    documents = os.path.join(home, "Documents", "TulmNote")
    os.makedirs(documents)
    with open(os.path.join(documents, "current_policy_version.txt"), "w") as f:
        f.write(policy_version())
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)

    xvfb = subprocess.Popen(["Xvfb", args.display, "-screen", "0", "1280x1000x24"],
                            stderr=subprocess.DEVNULL)
    burners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
               for _ in range(args.burn)]
    env = app_environment(args.display, home, runtime)
    log_path = os.path.join(work, "app.log")
    log = open(log_path, "w")
    time.sleep(1)
    app = subprocess.Popen([args.app], env=env, stdout=log, stderr=subprocess.STDOUT,
                           start_new_session=True)
    clip = None
    try:
        time.sleep(6)
        # Without a window manager activation fails and would end the chain before the resize.
        xdo(env, "search", "--sync", "--onlyvisible", "--name", "Tulm Note",
            "windowsize", WIDTH, HEIGHT, "windowmove", 0, 0)
        xdo(env, "search", "--onlyvisible", "--name", "Tulm Note", "windowactivate")
        time.sleep(2)
        # Notes to walk through.
        for i in range(3):
            xdo(env, "key", "ctrl+n")
            time.sleep(args.pause)
            xdo(env, "type", f"# Road {i}\n\nSome text for note {i}.\n")
            time.sleep(args.pause)
            xdo(env, "mousemove", *BACK, "click", 1)
            time.sleep(args.pause)
        shot(env, args.shots, "list")
        with open(args.image, "rb") as image:
            clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", args.mime, "-i"],
                                    stdin=image, env=env)
        for loop in range(args.loops):
            row = loop % 3
            steps = [
                ("open", lambda: xdo(env, "mousemove", 200, FIRST_ROW_Y + row * ROW_STEP,
                                     "click", 1)),
                ("paste", lambda: (xdo(env, "key", "ctrl+End"), xdo(env, "key", "ctrl+v"))),
                ("preview", lambda: (xdo(env, "key", "ctrl+shift+p"), time.sleep(0.5),
                                     xdo(env, "type", "preview"), time.sleep(0.3),
                                     xdo(env, "key", "Return"))),
                ("back-to-note", lambda: xdo(env, "mousemove", *BACK, "click", 1)),
                ("text-size", lambda: (xdo(env, "key", "ctrl+shift+p"), time.sleep(0.5),
                                       xdo(env, "type", "text size"), time.sleep(0.3),
                                       xdo(env, "key", "Return"), time.sleep(0.5),
                                       xdo(env, "key", "Right" if loop % 2 else "Left"),
                                       xdo(env, "key", "space"), time.sleep(0.6),
                                       xdo(env, "key", "Escape"))),
                ("back-to-list", lambda: xdo(env, "mousemove", *BACK, "click", 1)),
            ]
            for name, step in steps:
                if name == "text-size" and not args.text_size:
                    continue
                step()
                time.sleep(args.pause)
                shot(env, args.shots, f"{loop:03d}-{name}")
            print(f"loop {loop + 1}/{args.loops}", file=sys.stderr, flush=True)
    finally:
        if clip:
            clip.kill()
        os.killpg(app.pid, signal.SIGTERM)
        try:
            app.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(app.pid, signal.SIGKILL)
        for burner in burners:
            burner.kill()
        xvfb.terminate()
        log.close()
    stalls = [line.rstrip() for line in open(log_path, errors="replace") if STALL_MARK in line]
    print(f"{len(stalls)} stall lines; log: {log_path}")
    for line in stalls:
        print(line)


if __name__ == "__main__":
    main()
