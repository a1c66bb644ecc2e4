#!/usr/bin/env python3
"""Runs a command and prints what it and its children read and wrote.

A reaped child's I/O counters are added to its parent's, so the difference of this process's
/proc/self/io before and after the command is exactly the command's own I/O.
Output (stderr): one line "io rchar=.. wchar=.. read_bytes=.. write_bytes=.. seconds=.."."""
import subprocess
import sys
import time


def counters():
    values = {}
    with open("/proc/self/io") as f:
        for line in f:
            key, value = line.split(":")
            values[key.strip()] = int(value)
    return values


before = counters()
start = time.monotonic()
result = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
seconds = time.monotonic() - start
after = counters()
fields = ["rchar", "wchar", "read_bytes", "write_bytes"]
print("io " + " ".join(f"{k}={after[k] - before[k]}" for k in fields) + f" seconds={seconds:.3f}",
      file=sys.stderr)
sys.exit(result.returncode)
