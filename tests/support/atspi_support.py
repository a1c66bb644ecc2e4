"""A display and a D-Bus session of a test's own, for the end-to-end tests that drive the real
program through the accessibility bus: their keys reach no other window and they never touch the
desktop's buses.

Xvfb is started with -displayfd, so the server picks a free display number itself and names it only
once it answers. (xvfb-run -a picks a number by looking for lock files, which races with other
tests starting a server at the same moment and runs the command even when its server failed.)
"""
import ctypes
import os
import signal
import subprocess
import sys

STAGE_ENV = "OSTREL_ATSPI_STAGE"
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _start_display():
    read_end, write_end = os.pipe()
    subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                      "-nolisten", "tcp"],
                     pass_fds=(write_end,), preexec_fn=_die_with_parent,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    os.environ["DISPLAY"] = ":" + number.decode().strip()


def reexec_in_private_session():
    """Runs the calling script again inside dbus-run-session, on a display of its own. The
    server stays a child of this process (exec keeps it) and ends with it."""
    if os.environ.get(STAGE_ENV):
        return
    os.environ[STAGE_ENV] = "1"
    _start_display()
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)
