#!/usr/bin/python3
"""The kill campaign against the window: the real `ostrel` program imports a card with a backup
and delete-after, driven through the accessibility bus (every photo selected with Ctrl+A, the
Import button pressed by its name), and is killed with SIGKILL at a random moment of the import.
After every kill every promise of an import is checked (ostrel_import_check: complete copies
under final names, true catalog rows, true journal stages, no source gone without its verified
copies); after a few kills a rerun is left to finish, which must complete every file once.

Only kills that land while the import's journal job is open count: a kill before the job or
after its completion is checked just as well but is not counted.

Run: /usr/bin/python3 import_window_kill_test.py OSTREL OSTREL_CLI OSTREL_IMPORT_CHECK
         [--kills N] [--per-round K] [--files F] [--size BYTES] [--seed S]
Prints the figures and "N passed, N failed"; exits non-zero on any broken promise. With
OSTREL_KILL_TRACE set, each step of driving the window is traced on standard error.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from atspi_support import (check, find, find_all, finish, program_env, reexec_in_private_session,  # noqa: E402
                           wait_for)

reexec_in_private_session()

import pyatspi  # noqa: E402  (needs the private session bus set up above)


def wait_for_app(process, timeout=30.0):
    """This process's application node on the bus (a killed one's may linger for a moment), or
    None when the process exited first or never appeared."""
    desktop = pyatspi.Registry.getDesktop(0)

    def ours():
        if process.poll() is not None:
            return "exited"
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            try:
                if child is not None and child.get_process_id() == process.pid:
                    return child
            except Exception:
                continue
        return None

    found = wait_for(ours, timeout, 0.05)
    return None if found in (None, "exited") else found


def log(text):
    if os.environ.get("OSTREL_KILL_TRACE"):
        print("%.3f %s" % (time.time(), text), file=sys.stderr, flush=True)


def press_ctrl_a():
    control_l = 37  # Control_L in the X server's default keymap
    pyatspi.Registry.generateKeyboardEvent(control_l, None, pyatspi.KEY_PRESS)
    time.sleep(0.05)
    pyatspi.Registry.generateKeyboardEvent(ord("a"), None, pyatspi.KEY_SYM)
    time.sleep(0.05)
    pyatspi.Registry.generateKeyboardEvent(control_l, None, pyatspi.KEY_RELEASE)


class Campaign:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.random = random.Random(args.seed)
        self.template = os.path.join(work, "template")
        self.names = []
        self.kills = 0
        self.early = 0       # killed before the import's job existed
        self.ended_first = 0  # the job was complete before the kill
        self.rounds = 0
        self.violations = []
        self.run_seconds = 1.0

    # ---- the world -------------------------------------------------------------------------
    def make_template(self):
        os.makedirs(self.template)
        for i in range(self.args.files):
            name = "DSC_%04d.%s" % (1000 + i, "JPG" if i % 3 == 2 else "NEF")
            size = self.args.size // (1 + i % 3)
            block = hashlib.sha256(b"%d-%d" % (self.args.seed, i)).digest()
            with open(os.path.join(self.template, name), "wb") as f:
                f.write(block * (size // 32) + os.urandom(64))
            stamp = 1709805600 + 60 * i
            os.utime(os.path.join(self.template, name), (stamp, stamp))
            self.names.append(name)

    def start_round(self):
        self.round = os.path.join(self.work, "round")
        shutil.rmtree(self.round, ignore_errors=True)
        self.card = os.path.join(self.round, "card", "DCIM", "100TEST")
        self.dest = os.path.join(self.round, "photos")
        self.backup = os.path.join(self.round, "backup")
        for folder in (self.card, self.dest, self.backup):
            os.makedirs(folder)
        # Hard links: a deleted source keeps its bytes in the template.
        for name in self.names:
            os.link(os.path.join(self.template, name), os.path.join(self.card, name))
        self.env = program_env(self.round)
        self.data = os.path.join(self.round, "data", "Halvorn", "Ostrel")
        card_root = os.path.join(self.round, "card")
        for key, kind, value in [
                ("AppLanguage", "string", "en-US"),
                ("ImportSourcePaths", "string", '"%s"' % card_root),
                ("LastDeviceId", "string", card_root),
                ("IncludeSubfolders", "bool", "true"),
                ("ImportDestinationPaths", "string", '"%s"' % self.dest),
                ("ImportDestinationPath", "string", self.dest),
                ("BackupPaths", "string", '"%s"' % self.backup),
                ("BackupPath", "string", self.backup),
                ("BackupEnabled", "bool", "true"),
                ("DeleteAfterCopy", "bool", "true")]:
            subprocess.run([self.args.cli, "settings", "set", key, kind, value], env=self.env,
                           check=True, stdout=subprocess.DEVNULL)

    def jobs(self):
        """(job_id, completed) of every journal job, oldest first."""
        path = os.path.join(self.data, "import-journal.db")
        if not os.path.exists(path):
            return []
        db = sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5)
        try:
            return db.execute("SELECT job_id, completed_at IS NOT NULL FROM import_jobs "
                              "ORDER BY created_at, rowid").fetchall()
        except sqlite3.Error:
            return []
        finally:
            db.close()

    def check_promises(self, completed, when):
        argv = [self.args.checker] + (["--completed"] if completed else []) + [
            self.template, self.card, os.path.join(self.data, "import-catalog.db"),
            os.path.join(self.data, "import-journal.db"), self.dest, self.backup]
        result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in result.stdout.splitlines():
            self.violations.append("%s (round %d, %s)" % (line, self.rounds, when))
        if result.returncode not in (0, 1):
            self.violations.append("the checker failed with %d (%s)" % (result.returncode, when))

    # ---- the program ---------------------------------------------------------------------------
    def start_import(self):
        """Starts the program and presses Import with every photo on the card selected; returns
        the program's process once the click was made, or None (the process stopped) when there
        is nothing left to import or the window could not be driven."""
        remaining = set(n for n in self.names if os.path.exists(os.path.join(self.card, n)))
        # A session of its own, so that its decoder processes go with it (see stop).
        process = subprocess.Popen([self.args.app], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        log("started %d" % process.pid)
        app = wait_for_app(process)
        log("on the bus: %s" % (app is not None))
        if app is None:
            self.violations.append("the program did not appear on the accessibility bus")
        if app is None or not remaining:
            self.stop(process)
            return None, remaining

        def photo_tiles():
            found = find_all(app, lambda n: n.name in remaining and n.getRole() != pyatspi.ROLE_LABEL)
            return found if len(found) >= len(remaining) else None

        tiles = wait_for(photo_tiles, 30, 0.05)
        log("tiles: %s" % (tiles is not None and len(tiles)))
        if tiles is None:
            self.violations.append("the gallery did not show the card's %d photos" % len(remaining))
            self.stop(process)
            return None, remaining
        extents = tiles[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2,
                                            extents.y + extents.height // 2, "b1c")
        time.sleep(0.2)
        press_ctrl_a()
        wait_for(lambda: all(t.getState().contains(pyatspi.STATE_CHECKED) for t in photo_tiles() or []),
                 10, 0.05)
        button = wait_for(lambda: (lambda b: b if b is not None and b.getState().contains(
            pyatspi.STATE_ENABLED) else None)(find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                                   and n.name == "Import")), 10, 0.05)
        if button is None:
            self.violations.append("the Import button was not there, enabled")
            self.stop(process)
            return None, remaining
        button.queryAction().doAction(0)
        log("import pressed")
        return process, remaining

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        Campaign.end_session(process)

    @staticmethod
    def end_session(process):
        """The rest of the program's session (its decoder workers), once the program is gone."""
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def run_to_the_end(self, when):
        """One run left to finish: the import completes and its job closes; then the program
        goes."""
        before = len(self.jobs())
        process, remaining = self.start_import()
        if process is None:
            return None
        started = time.time()  # from the click, as the kills are timed
        done = wait_for(lambda: (lambda jobs: len(jobs) > before and jobs[-1][1])(self.jobs()),
                        300, 0.02)
        seconds = time.time() - started
        if not done:
            self.violations.append("the import did not complete (%s)" % when)
        self.stop(process)
        return seconds

    def kill_once(self):
        """One run killed at a random moment; True when the kill landed while its job was open."""
        before = len(self.jobs())
        process, remaining = self.start_import()
        if process is None:
            return None  # nothing left on the card: the round is over
        delay = self.random.uniform(0, self.run_seconds)
        time.sleep(delay)
        process.send_signal(signal.SIGKILL)
        process.wait()
        self.end_session(process)
        jobs = self.jobs()
        if len(jobs) <= before:
            self.early += 1
            landed = False
        elif jobs[-1][1]:
            self.ended_first += 1
            landed = False
        else:
            self.kills += 1
            landed = True
        self.check_promises(False, "after a kill %.3f s into the import" % delay)
        return landed

    def run(self):
        started = time.time()
        self.make_template()
        # How long one import takes here: the kills land anywhere within it.
        self.start_round()
        seconds = self.run_to_the_end("the calibration run")
        self.run_seconds = max(0.05, seconds or 1.0)
        self.check_promises(True, "after the calibration run")
        attempts = 0
        while self.kills < self.args.kills and attempts < 20 * self.args.kills:
            self.start_round()
            for _ in range(self.args.per_round):
                if self.kills >= self.args.kills:
                    break
                attempts += 1
                if self.kill_once() is None:
                    break
            self.run_to_the_end("the final rerun")
            self.check_promises(True, "after the final rerun")
            self.rounds += 1
        self.seconds = time.time() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("cli")
    parser.add_argument("checker")
    parser.add_argument("--kills", type=int, default=6)
    parser.add_argument("--per-round", type=int, default=3)
    parser.add_argument("--files", type=int, default=10)
    parser.add_argument("--size", type=int, default=6 << 20)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ostrel-window-kill-")
    try:
        campaign = Campaign(args, work)
        campaign.run()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("window kill campaign: kills=%d (early=%d ended_first=%d) rounds=%d run_seconds=%.2f "
          "violations=%d seconds=%.1f cpus=%d"
          % (campaign.kills, campaign.early, campaign.ended_first, campaign.rounds,
             campaign.run_seconds, len(campaign.violations), campaign.seconds, os.cpu_count()),
          flush=True)
    for line in campaign.violations[:20]:
        print("  " + line, flush=True)
    check(campaign.kills >= args.kills, "%d kills landed mid-import (wanted %d)" % (campaign.kills, args.kills))
    check(campaign.rounds >= 1, "at least one round ended with a finished rerun")
    check(not campaign.violations, "no promise broken")


if __name__ == "__main__":
    main()
    finish()
