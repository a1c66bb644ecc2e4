#!/usr/bin/python3
"""End to end: an import through the real `ostrel` program, driven through the accessibility bus
the way assistive technology drives it.

First run: a card folder, a destination and a backup folder are chosen in the settings; the
program starts, every photo is selected with Ctrl+A, the Import button is pressed by its
accessible name, the progress dialog appears and goes, and then every copy and every backup copy
is checked by SHA-256 against its source, with the catalog's rows and the journal's job.
Second run: the same with "delete after import" on another card: while the import runs, each
source file that disappears must already have a verified copy and backup copy in place.

Run: /usr/bin/python3 import_atspi_test.py OSTREL OSTREL_CLI (Debian's python, which has
pyatspi). It re-runs itself on an Xvfb display of its own inside dbus-run-session, so it has a display and a D-Bus
session of its own. Prints "N passed, N failed" and exits non-zero on failure.
"""
import hashlib
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from atspi_support import (check, find, find_all, finish, program_env, reexec_in_private_session,  # noqa: E402
                           wait_for, wait_for_app)

reexec_in_private_session()

import pyatspi  # noqa: E402  (needs the private session bus set up above)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def make_card(root, count, size, seed):
    """count photos of size bytes in root/DCIM/100NIKON, newest last; returns {name: sha256}."""
    folder = os.path.join(root, "DCIM", "100NIKON")
    os.makedirs(folder)
    hashes = {}
    base = 1709805600
    for i in range(count):
        name = "DSC_%04d.%s" % (seed * 100 + i, "NEF" if i % 2 == 0 else "JPG")
        path = os.path.join(folder, name)
        data = hashlib.sha256(b"%d-%d" % (seed, i)).digest() * (size // 32)
        data += os.urandom(64)  # no two files alike
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (base + 60 * i, base + 60 * i))
        hashes[name] = hashlib.sha256(data).hexdigest()
    return folder, hashes


class Program:
    def __init__(self, app_path, env):
        self.process = subprocess.Popen([app_path], env=env)
        self.app = wait_for_app(self.process)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()

    def dialogs(self):
        """The program's top-level dialogs now on the bus."""
        out = []
        for i in range(self.app.childCount):
            child = self.app.getChildAtIndex(i)
            if child is not None and child.getRole() == pyatspi.ROLE_DIALOG:
                out.append(child)
        return out

    def button(self, name):
        return find(self.app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == name)


def press_ctrl_a():
    control_l = 37  # Control_L in the X server's default keymap
    pyatspi.Registry.generateKeyboardEvent(control_l, None, pyatspi.KEY_PRESS)
    time.sleep(0.1)
    pyatspi.Registry.generateKeyboardEvent(ord("a"), None, pyatspi.KEY_SYM)
    time.sleep(0.1)
    pyatspi.Registry.generateKeyboardEvent(control_l, None, pyatspi.KEY_RELEASE)


def import_everything(program, names, title, selected_then=None):
    """Selects every photo with Ctrl+A and presses Import (after calling selected_then, when
    given); True once the progress dialog has appeared and gone again."""
    tiles = wait_for(lambda: (lambda found: found if len(found) >= len(names) else None)(
        find_all(program.app, lambda n: n.name in names and n.getRole() != pyatspi.ROLE_LABEL)))
    if not check(tiles is not None, "the gallery shows the card's %d photos" % len(names)):
        return False
    # Focus the window's gallery with a click on a tile, then select everything with the keys.
    extents = tiles[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2,
                                        extents.y + extents.height // 2, "b1c")
    time.sleep(0.5)
    press_ctrl_a()
    selected = wait_for(lambda: all(t.getState().contains(pyatspi.STATE_CHECKED)
                                    for t in find_all(program.app, lambda n: n.name in names
                                                      and n.getRole() != pyatspi.ROLE_LABEL)), 10)
    check(selected, "Ctrl+A selects every photo")
    if selected_then:
        selected_then()
    button = wait_for(lambda: (lambda b: b if b is not None
                               and b.getState().contains(pyatspi.STATE_ENABLED) else None)(
        program.button("Import")), 10)
    if not check(button is not None, "the Import button is there by its name and enabled"):
        return False
    action = button.queryAction()
    action.doAction(0)
    appeared = wait_for(lambda: any(d.name == title for d in program.dialogs()), 20, 0.02)
    check(appeared, "the progress dialog appears")
    # The bar is a progress bar with a value, not a bare frame.
    values = []

    def bar_value():
        dialog = next((d for d in program.dialogs() if d.name == title), None)
        bar = dialog and find(dialog, lambda n: n.getRole() == pyatspi.ROLE_PROGRESS_BAR)
        if bar is None:
            return None
        values.append(bar.queryValue().currentValue)
        return bar
    bar = wait_for(bar_value, 10, 0.02)
    if check(bar is not None, "the progress dialog's bar is a progress bar"):
        check(bar.queryValue().maximumValue == 100 and bool(bar.name),
              "the bar has a name and a value out of 100: %r" % bar.name)
    gone = wait_for(lambda: not any(d.name == title for d in program.dialogs()), 300, 0.1)
    check(gone, "the progress dialog goes when the import is over")
    check(all(0 <= v <= 100 for v in values), "the bar's values stay within 0..100: %s" % values[:5])
    # Every import ends with a summary in the window, success included.
    summary = wait_for(lambda: find(program.app, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                    and n.name == "Import finished"), 20)
    check(summary is not None, "the window says the import finished")
    check(program.button("Open folder") is not None, "the summary offers to open the folder")
    receipt = find(program.app, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                   and "--manifest" in n.name)
    check(receipt is not None and "ostrel-cli jobs " in receipt.name,
          "the summary says where the receipt is: %r" % (receipt.name if receipt else None))
    return bool(gone)


def journal_jobs(data):
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(data, "import-journal.db"), uri=True)
    try:
        jobs = db.execute("SELECT job_id, completed_at IS NOT NULL, success FROM import_jobs "
                          "ORDER BY created_at").fetchall()
        stages = {job: dict(db.execute("SELECT file_name, stage FROM import_files WHERE job_id=?",
                                       (job,)).fetchall()) for job, _, _ in jobs}
    finally:
        db.close()
    return jobs, stages


def catalog_rows(data):
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(data, "import-catalog.db"), uri=True)
    try:
        return dict(db.execute("SELECT content_sha256, original_path FROM imported_files"))
    finally:
        db.close()


def configure(cli, env, settings):
    for key, kind, value in settings:
        subprocess.run([cli, "settings", "set", key, kind, value], env=env, check=True,
                       stdout=subprocess.DEVNULL)


def main():
    app_path, cli_path = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="ostrel-import-atspi-")
    env = program_env(work)
    data = os.path.join(work, "data", "Halvorn", "Ostrel")
    title = "Importing"  # the progress dialog's title in English

    try:
        # ---- first run: copies and backup copies -----------------------------------------------
        card = os.path.join(work, "card")
        dest = os.path.join(work, "photos")
        backup = os.path.join(work, "backup")
        os.makedirs(dest)
        os.makedirs(backup)
        folder, hashes = make_card(card, 8, 8 * 1024 * 1024, 1)
        configure(cli_path, env, [
            ("AppLanguage", "string", "en-US"),
            ("ImportSourcePaths", "string", '"%s"' % card),
            ("LastDeviceId", "string", card),
            ("IncludeSubfolders", "bool", "true"),
            ("ImportDestinationPaths", "string", '"%s"' % dest),
            ("ImportDestinationPath", "string", dest),
            ("BackupPaths", "string", '"%s"' % backup),
            ("BackupPath", "string", backup),
            ("BackupEnabled", "bool", "true"),
        ])
        program = Program(app_path, env)
        try:
            if check(program.app is not None, "the program appears on the accessibility bus"):
                import_everything(program, set(hashes), title)
                # The job is completed after the dialog has gone.
                check(wait_for(lambda: all(job[1] for job in journal_jobs(data)[0]), 60),
                      "the journal job is completed")
        finally:
            program.stop()
        for name, digest in sorted(hashes.items()):
            copy, spare = os.path.join(dest, name), os.path.join(backup, name)
            check(os.path.isfile(copy) and sha256(copy) == digest, "copy of %s verified" % name)
            check(os.path.isfile(spare) and sha256(spare) == digest, "backup of %s verified" % name)
            check(os.path.isfile(os.path.join(folder, name)), "source %s kept" % name)
        rows = catalog_rows(data)
        check(sorted(rows) == sorted(hashes.values()), "the catalog holds every imported photo")
        check(all(os.path.dirname(path) == dest for path in rows.values()),
              "the catalog points at the copies")
        jobs, stages = journal_jobs(data)
        check(len(jobs) == 1 and jobs[0][1] == 1 and jobs[0][2] == 1,
              "one journal job, completed with success: %s" % jobs)
        if jobs:
            check(stages[jobs[0][0]] == {name: 4 for name in hashes},
                  "every file backed up in the journal: %s" % stages[jobs[0][0]])

        # ---- second run: delete after import on another card ------------------------------------
        card2 = os.path.join(work, "card2")
        dest2 = os.path.join(work, "photos2")
        os.makedirs(dest2)
        folder2, hashes2 = make_card(card2, 6, 8 * 1024 * 1024, 2)
        configure(cli_path, env, [
            ("ImportSourcePaths", "string", '"%s"' % card2),
            ("LastDeviceId", "string", card2),
            ("ImportDestinationPaths", "string", '"%s"' % dest2),
            ("ImportDestinationPath", "string", dest2),
            ("DeleteAfterCopy", "bool", "true"),
        ])
        # Watches the card while the import runs: a source that is gone must have its verified
        # copy and backup copy already.
        seen_present = set()
        gone_checked = {}
        stop = threading.Event()

        def watch():
            while not stop.is_set():
                for name, digest in hashes2.items():
                    if name in gone_checked:
                        continue
                    if os.path.exists(os.path.join(folder2, name)):
                        seen_present.add(name)
                        continue
                    copy, spare = os.path.join(dest2, name), os.path.join(backup, name)
                    try:
                        ok = sha256(copy) == digest and sha256(spare) == digest
                    except OSError:
                        ok = False
                    gone_checked[name] = ok
                time.sleep(0.005)

        watcher = threading.Thread(target=watch)
        watcher.start()
        program = Program(app_path, env)
        try:
            if check(program.app is not None, "the program starts again"):
                import_everything(program, set(hashes2), title)
                check(wait_for(lambda: len(gone_checked) == len(hashes2), 60),
                      "every copied source is deleted")
                check(wait_for(lambda: all(job[1] for job in journal_jobs(data)[0]), 60),
                      "the journal job is completed")
                # The summary tells what followed the copies too.
                deleted = "Deleted from the source: %d files." % len(hashes2)
                said = wait_for(lambda: find(program.app, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                             and n.name == deleted), 20)
                check(said is not None, "the summary says how many files were deleted")
        finally:
            stop.set()
            watcher.join()
            program.stop()
        check(seen_present == set(hashes2), "the sources were there while the import ran")
        check(gone_checked and all(gone_checked.values()),
              "each source went only after its verified copies existed: %s" % gone_checked)
        for name, digest in sorted(hashes2.items()):
            check(os.path.isfile(os.path.join(dest2, name))
                  and sha256(os.path.join(dest2, name)) == digest, "copy of %s verified" % name)
        jobs, stages = journal_jobs(data)
        check(len(jobs) == 2 and jobs[1][1] == 1 and jobs[1][2] == 1,
              "the second job is completed with success: %s" % jobs)
        if len(jobs) == 2:
            check(stages[jobs[1][0]] == {name: 5 for name in hashes2},
                  "every source marked deleted in the journal: %s" % stages[jobs[1][0]])

        # ---- third run: one folder per capture day, renamed files, the plan shown first -----------
        card3 = os.path.join(work, "card3")
        dest3 = os.path.join(work, "photos3")
        os.makedirs(dest3)
        folder3, hashes3 = make_card(card3, 3, 8 * 1024 * 1024, 3)
        days = {}
        for i, name in enumerate(sorted(hashes3)):
            noon = time.mktime((2024, 3, 7 + i, 12, 0, 0, 0, 0, -1))  # no EXIF: the file time dates it
            os.utime(os.path.join(folder3, name), (noon, noon))
            days[name] = "2024_03_%02d" % (7 + i)
        configure(cli_path, env, [
            ("ImportSourcePaths", "string", '"%s"' % card3),
            ("LastDeviceId", "string", card3),
            ("ImportDestinationPaths", "string", '"%s"' % dest3),
            ("ImportDestinationPath", "string", dest3),
            ("DeleteAfterCopy", "bool", "false"),
            ("BackupEnabled", "bool", "false"),
            ("CreateSubfolder", "bool", "true"),
            ("DateFolders", "bool", "true"),
            ("FileRenameTemplate", "string", "{date:YYYYMMDD}_{seq:3}"),
        ])
        program = Program(app_path, env)
        try:
            if check(program.app is not None, "the program starts a third time"):
                def plan_lines():
                    label = find(program.app, lambda n: n.getRole() == pyatspi.ROLE_LABEL
                                 and "2024_03_07" in n.name)
                    return label and label.name

                # The plan follows the selection: read once Ctrl+A has selected everything.
                def plan_shown():
                    lines = wait_for(plan_lines, 20)
                    check(lines is not None and all("%s — new — files: 1" % day in lines
                                                    for day in days.values()),
                          "the Import-to section shows the three new day folders: %r" % lines)
                import_everything(program, set(hashes3), title, plan_shown)
        finally:
            program.stop()
        for i, (name, digest) in enumerate(sorted(hashes3.items())):
            day = days[name]
            copy = os.path.join(dest3, day, "%s_%03d%s" % (day.replace("_", ""), i + 1,
                                                           os.path.splitext(name)[1]))
            check(os.path.isfile(copy) and sha256(copy) == digest,
                  "%s went into %s under its new name" % (name, copy))
    finally:
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
    finish()
