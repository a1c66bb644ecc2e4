#!/usr/bin/python3
"""End to end: a hostile card in the real `ostrel` window, read through the accessibility bus.

The card (written by make_hostile_card: truncated and random JPEGs, 60000 x 60000 progressive
headers, a scan bomb, raw files with looping or huge directories and previews past their end,
random, truncated and ftyp-only videos, a shared-cache thumbnail with a huge header, and a pipe,
links and a device named *.JPG) is the window's source. The test walks every tile with the
keyboard, so each file is shown on its tile and in the large preview, and checks: the window
stays alive and answering; every damaged or oversized picture's tile says "cannot be shown" in its
accessible description; the good pictures show (their pixels, grabbed from the screen); the
files that are not pictures are not listed. A sampler reads the peak resident memory of the window
and of each decoder worker while it runs; the bounds are stated below.

Run: /usr/bin/python3 hostile_card_atspi_test.py OSTREL OSTREL_CLI MAKE_HOSTILE_CARD
Prints "N passed, N failed" and the peaks, and exits non-zero on failure.
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_support import check, find, finish, program_env, reexec_in_private_session, wait_for, wait_for_app  # noqa: E402

reexec_in_private_session()

import pyatspi  # noqa: E402  (needs the private session bus set up above)

WINDOW_PEAK_BOUND_MIB = 512   # the window's own peak resident memory
WORKER_PEAK_BOUND_MIB = 512   # any one decoder worker's
TOTAL_BOUND_MIB = 1024        # the window and all its workers at any one moment
CANNOT_SHOW = "Невозможно показать"


def status_kib(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def children(pid):
    # A child belongs to the thread that started it: the pool's threads start the workers.
    out, readable = [], False
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                    out += [int(p) for p in f.read().split()]
                    readable = True
            except FileNotFoundError:
                pass  # a thread that has just ended, or a kernel without these files
    except OSError:
        pass
    if not readable:
        out = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                            out.append(int(entry))
                except (OSError, ValueError, IndexError):
                    pass
    return out


class Sampler(threading.Thread):
    """Peak resident memory of the window, of each worker and of all together, every 20 ms."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.stop = pid, False
        self.window_peak = self.worker_peak = self.total_peak = 0
        self.workers_seen = set()

    def run(self):
        while not self.stop:
            self.window_peak = max(self.window_peak, status_kib(self.pid, "VmHWM"))
            total = status_kib(self.pid, "VmRSS")
            for child in children(self.pid):
                self.workers_seen.add(child)
                self.worker_peak = max(self.worker_peak, status_kib(child, "VmHWM"))
                total += status_kib(child, "VmRSS")
            self.total_peak = max(self.total_peak, total)
            time.sleep(0.02)


def green_share(env, box):
    shot = os.path.join(env["XDG_CONFIG_HOME"], "..", "tile.ppm")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                    "%dx%d" % (box.width, box.height), "-i",
                    "%s+%d,%d" % (env["DISPLAY"], box.x, box.y), "-frames:v", "1", shot],
                   env=env, check=True)
    data = open(shot, "rb").read()
    header = re.match(rb"P6\s+\d+\s+\d+\s+\d+\s", data)
    pixels = data[header.end():]
    green = sum(1 for i in range(0, len(pixels) - 2, 3)
                if pixels[i + 1] > 150 and pixels[i] < 100 and pixels[i + 2] < 100)
    return green / max(1, len(pixels) // 3)


def main():
    app_path, cli_path, maker = sys.argv[1], sys.argv[2], sys.argv[3]
    work = tempfile.mkdtemp(prefix="ostrel-hostile-")
    env = program_env(work)
    env["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    card = os.path.join(work, "card", "DCIM", "100TEST")
    made = subprocess.run([maker, card, os.path.join(env["XDG_CACHE_HOME"], "thumbnails")],
                          check=True, stdout=subprocess.PIPE, text=True).stdout
    expect = dict(line.split() for line in made.splitlines())
    listed = [name for name, e in expect.items() if e != "not-listed"]  # newest first
    source = os.path.join(work, "card")
    settings = [("ImportSourcePaths", "string", '"%s"' % source),
                ("LastDeviceId", "string", source),
                ("IncludeSubfolders", "bool", "true"),
                ("FilterVideo", "bool", "true"),
                ("AppLanguage", "string", "ru-RU")]
    for key, kind, value in settings:
        subprocess.run([cli_path, "settings", "set", key, kind, value], env=env, check=True)

    program = subprocess.Popen([app_path], env=env)
    sampler = Sampler(program.pid)
    sampler.start()
    try:
        app = wait_for_app(program)
        check(app is not None, "the program appears on the accessibility bus")
        if app is None:
            return
        strip = wait_for(lambda: find(app, lambda n: n.name == "Лента снимков"
                                      and n.childCount == len(listed)), 30)
        check(strip is not None, "the filmstrip holds one tile per regular file (%d)" % len(listed))
        if strip is None:
            return
        names = [strip.getChildAtIndex(i).name for i in range(strip.childCount)]
        check(names == listed, "tiles newest first, no pipe, link or device: %s" % names)

        def tile(i):
            return strip.getChildAtIndex(i)

        box = tile(0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")
        time.sleep(0.5)
        for i, name in enumerate(names):
            if i > 0:
                pyatspi.Registry.generateKeyboardEvent(0xFF53, None, pyatspi.KEY_SYM)  # Right
            check(program.poll() is None, "the window is alive at %s" % name)
            e = expect[name]
            if e == "cannot-show":
                said = wait_for(lambda: tile(i).description == CANNOT_SHOW, 20)
                check(said, "%s says it cannot be shown (%r)" % (name, tile(i).description))
            elif e == "shown":
                extents = tile(i).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                check(wait_for(lambda: green_share(env, extents) > 0.3, 20),
                      "%s shows its picture" % name)
                check(tile(i).description == "", "%s has no mark" % name)
            else:
                time.sleep(0.5)  # its tile and preview get their chance to go wrong
                check(tile(i).description == "", "%s keeps its placeholder" % name)
        time.sleep(1.0)

        def count_label():
            node = find(app, lambda n: n.getRole() == pyatspi.ROLE_LABEL and n.name.startswith("Снимков:"))
            return node.name if node is not None else None

        check(program.poll() is None, "the window is alive at the end")
        check(wait_for(lambda: count_label() == "Снимков: %d" % len(listed), 10),
              "the window still answers on the bus: %r" % count_label())
    finally:
        sampler.stop = True
        sampler.join()
        mib = lambda kib: kib / 1024.0  # noqa: E731
        print("peak RSS: window %.0f MiB, largest worker %.0f MiB, window + workers %.0f MiB "
              "(%d workers seen); bounds %d / %d / %d MiB"
              % (mib(sampler.window_peak), mib(sampler.worker_peak), mib(sampler.total_peak),
                 len(sampler.workers_seen), WINDOW_PEAK_BOUND_MIB, WORKER_PEAK_BOUND_MIB,
                 TOTAL_BOUND_MIB), flush=True)
        check(0 < sampler.window_peak < WINDOW_PEAK_BOUND_MIB * 1024, "window peak under its bound")
        check(sampler.worker_peak < WORKER_PEAK_BOUND_MIB * 1024, "worker peak under its bound")
        check(sampler.total_peak < TOTAL_BOUND_MIB * 1024, "window and workers under the total bound")
        program.terminate()
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            program.kill()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
    finish()
