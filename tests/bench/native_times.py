#!/usr/bin/env python3
"""Times the native checker on each kind of input, ROUNDS times over, from
the shell's side: one line per run, "INDEX SECONDS PEAK_BYTES EXIT_CODE",
INDEX the kind's place in KINDS (for checker_report.py).
    native_times.py ZBCHECK ROUNDS FOLDER "KIND..." """
import os
import subprocess
import sys
import time

if len(sys.argv) != 5:
    sys.exit(__doc__)
program, rounds, folder, kinds = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split()
for _ in range(rounds):
    for index, kind in enumerate(kinds):
        start = time.perf_counter()
        child = subprocess.Popen([program, "--format=gcc", f"{folder}/{kind}.zb"],
                                 stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
        print(index, seconds, usage.ru_maxrss * 1024, os.waitstatus_to_exitcode(status))
