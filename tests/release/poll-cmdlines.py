#!/usr/bin/env python3
"""Watches every process's command line for a secret, for the release tests.

    poll-cmdlines.py SECRET_FILE SEEN_FILE STOP_FILE

Until STOP_FILE exists (or its parent is gone), reads /proc/*/cmdline over
and over; each command line that holds the secret (the first line of
SECRET_FILE, kept off this program's own command line) is written to
SEEN_FILE once."""
import os, sys, time

secret_file, seen_file, stop_file = sys.argv[1:4]
with open(secret_file, "rb") as f:
    secret = f.readline().rstrip(b"\n")
parent = os.getppid()
seen = set()
me = str(os.getpid())
while not os.path.exists(stop_file) and os.getppid() == parent:
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid == me:
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                line = f.read()
        except OSError:
            continue
        if secret in line and line not in seen:
            seen.add(line)
            with open(seen_file, "ab") as out:
                out.write(line.replace(b"\0", b" ") + b"\n")
    time.sleep(0.002)
