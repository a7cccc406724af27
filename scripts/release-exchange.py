#!/usr/bin/env python3
"""Puts the folder STAGED in the place of DIST in one step: renameat2 with
RENAME_EXCHANGE when DIST exists (STAGED then holds the old DIST), else
RENAME_NOREPLACE. Either the whole new folder is there or the old one is:
a crash at any moment leaves no half. Linux 3.15 and a local file system;
elsewhere it fails and changes nothing.
    release-exchange.py STAGED DIST"""
import ctypes
import os
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__)
staged, dist = sys.argv[1], sys.argv[2]
libc = ctypes.CDLL(None, use_errno=True)
libc.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
AT_FDCWD, RENAME_NOREPLACE, RENAME_EXCHANGE = -100, 1, 2
flags = RENAME_EXCHANGE if os.path.lexists(dist) else RENAME_NOREPLACE
if libc.renameat2(AT_FDCWD, os.fsencode(staged), AT_FDCWD, os.fsencode(dist), flags) != 0:
    sys.exit("release: renameat2(%s, %s): %s" % (staged, dist, os.strerror(ctypes.get_errno())))
