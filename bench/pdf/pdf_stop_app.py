#!/usr/bin/env python3
"""Quitting, and leaving the PDF page, while the application turns a large note into a PDF.

Starts the application under Xvfb with a fresh home whose store holds one note of about 8.3 MB
of inline formulas (made by startup_store_gen), opens it from the note list, runs "PDF & Print"
from the editor's command palette and then either

  quit   sends SIGTERM --stop-after seconds later and measures until the process has ended
  leave  presses Escape (back from the PDF page) --stop-after seconds later, waits --settle
         seconds and reads the application's resident memory (VmRSS)

The resident memory before "PDF & Print" is printed too. Each run prints one line; with --shot a
screenshot of the PDF page is kept. Needs Xvfb and xdotool; the program must sit in a build's bin
folder (it loads the core and typst from there), startup_store_gen beside it.

    python3 bench/pdf/pdf_stop_app.py --app build/bin/tulm-note --runs 3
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
sys.path.insert(0, os.path.join(HERE, "..", "startup"))
sys.path.insert(0, os.path.join(HERE, "..", "editor"))
from typing_memory import OpenNote, rss_kib, settle_tree  # noqa: E402
from typing_memory import make_template as long_note_template  # noqa: E402

FORMULAS = ["$x^{2}+y_{i}$", "$\\frac{a}{b}$", "$\\sqrt{n+1}$", "$\\alpha\\beta\\gamma$",
            "$e^{i\\pi}+1=0$", "$\\sum_{k=1}^{n} k$"]


def formula_note(size):
    lines, total, line = [], 0, 0
    while total < size:
        text = " ".join(FORMULAS[(line * 7 + k) % 6] + " word" for k in range(8))
        text += "\n\n" if line % 6 == 5 else "\n"
        lines.append(text)
        total += len(text)
        line += 1
    return "# Formulas\n\n" + "".join(lines)


def make_template(work, generator, size):
    note = os.path.join(work, "note.md")
    with open(note, "w") as f:
        f.write(formula_note(size))
    return long_note_template(work, generator, note)


def run_once(app, template, mode, stop_after, settle, shot):
    with OpenNote(app, template, prefix="pdf-stop-") as opened:
        proc, xdo = opened.proc, opened.xdo
        settle_tree(proc.pid)
        before = rss_kib(proc.pid) / 1024.0
        xdo("key", "ctrl+shift+p")
        time.sleep(0.5)
        xdo("type", "--delay", "40", "PDF")
        time.sleep(0.5)
        xdo("key", "Return")
        started = time.monotonic()
        time.sleep(stop_after)
        if shot:
            subprocess.run(["import", "-window", "root", shot], env=opened.env, check=False)
        if mode == "quit":
            stopped = time.monotonic()
            os.kill(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                pass
            return {"before_mb": before, "quit_s": time.monotonic() - stopped,
                    "exit": proc.returncode}
        xdo("key", "Escape")
        time.sleep(settle)
        return {"before_mb": before, "after_leave_mb": rss_kib(proc.pid) / 1024.0,
                "since_pdf_s": time.monotonic() - started}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--mode", choices=["quit", "leave"], default="quit")
    parser.add_argument("--stop-after", type=float, default=1.5)
    parser.add_argument("--settle", type=float, default=10.0)
    parser.add_argument("--size", type=int, default=8_300_000)
    parser.add_argument("--shot")
    args = parser.parse_args()
    app = os.path.abspath(args.app)
    generator = os.path.join(os.path.dirname(app), "startup_store_gen")
    work = tempfile.mkdtemp(prefix="pdf-stop-template-")
    try:
        template = make_template(work, generator, args.size)
        for run in range(args.runs):
            result = run_once(app, template, args.mode, args.stop_after, args.settle, args.shot)
            print(f"run {run + 1}: " + " ".join(f"{k}={v:.2f}" if isinstance(v, float)
                                                 else f"{k}={v}" for k, v in result.items()),
                  flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
