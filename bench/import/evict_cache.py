#!/usr/bin/env python3
"""Drops the cached pages of every file under the given folders (after a sync), so the next read
comes from the storage device. Used where /proc/sys/vm/drop_caches cannot be written."""
import os
import sys

os.sync()
for root in sys.argv[1:]:
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            try:
                fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
            except OSError:
                continue
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)
