"""What the end-to-end tests that drive the real program through the accessibility bus share: a
display and a D-Bus session of their own (their keys reach no other window and they never touch
the desktop's buses), checks that count, and searches of the accessibility tree.

Xvfb is started with -displayfd, so the server picks a free display number itself and names it only
once it answers. It runs with -noreset: by default the server resets whenever its last client
leaves, and a client that connects during the reset is dropped. The accessibility bus launcher
connects and leaves just as the program under test starts, so without it the program failed to
open the display now and then. (xvfb-run -a picks a number by looking for lock files, which races
with other tests starting a server at the same moment and runs the command even when its server
failed.)
"""
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

STAGE_ENV = "OSTREL_ATSPI_STAGE"
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def _launch_server(log):
    """Starts one Xvfb; returns it and the display number it announced, or None if it died first."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                               "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write_end,), preexec_fn=_die_with_parent,
                              stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, (number.decode().strip() if number.endswith(b"\n") else None)


def _answers(display):
    # The same client library path the program takes (xcb under Xlib).
    for _ in range(20):
        if subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return True
        time.sleep(0.25)
    return False


def _start_display():
    log = tempfile.TemporaryFile()
    server, number = _launch_server(log)
    if number is None or not _answers(":" + number):
        server.kill()
        server.wait()
        log.seek(0)
        sys.exit("Xvfb did not start (display %s): %s"
                 % (number, log.read().decode(errors="replace").strip()))
    log.close()
    os.environ["DISPLAY"] = ":" + number


def reexec_in_private_session():
    """Runs the calling script again inside dbus-run-session, on a display of its own. The
    server stays a child of this process (exec keeps it) and ends with it."""
    if os.environ.get(STAGE_ENV):
        return
    os.environ[STAGE_ENV] = "1"
    _start_display()
    os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)


def program_env(work):
    """The environment the program under test runs in: settings and data under work, the
    accessibility bridge on, the X display of this session."""
    env = dict(os.environ)
    env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    env["XDG_DATA_HOME"] = os.path.join(work, "data")
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["QT_ACCESSIBILITY"] = "1"
    env["QT_QPA_PLATFORM"] = "xcb"
    env.pop(STAGE_ENV, None)
    return env


FAILURES = []
PASSES = [0]


def check(condition, what):
    if condition:
        PASSES[0] += 1
    else:
        FAILURES.append(what)
        print("FAILED: " + what, flush=True)
    return condition


def finish():
    print("%d passed, %d failed" % (PASSES[0], len(FAILURES)), flush=True)
    sys.exit(1 if FAILURES else 0)


def wait_for(predicate, timeout=30.0, step=0.1):
    end = time.time() + timeout
    while time.time() < end:
        try:
            value = predicate()
            if value:
                return value
        except Exception:  # the tree changes under us while the window starts
            pass
        time.sleep(step)
    return None


def find(node, predicate, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if predicate(node):
            return node
        for i in range(node.childCount):
            found = find(node.getChildAtIndex(i), predicate, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def find_all(node, predicate, depth=0, out=None):
    out = [] if out is None else out
    if node is None or depth > 40:
        return out
    try:
        if predicate(node):
            out.append(node)
        for i in range(node.childCount):
            find_all(node.getChildAtIndex(i), predicate, depth + 1, out)
    except Exception:
        pass
    return out


def wait_for_app(process, timeout=30.0):
    """The started program's application node on the bus, or None, saying why, when the program
    exited first or never appeared. (Imported here: pyatspi needs the private session bus.)"""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)

    def app_or_exit():
        if process.poll() is not None:
            return "exited"
        if not desktop.childCount:
            return None
        return find(desktop, lambda n: n.getRole() == pyatspi.ROLE_APPLICATION
                    and n.name.lower() == "ostrel")

    found = wait_for(app_or_exit, timeout)
    if found is None:
        print("the program did not appear on the bus within %d s" % timeout, flush=True)
    elif found == "exited":
        print("the program exited with status %s before it appeared on the bus"
              % process.returncode, flush=True)
        return None
    return found
