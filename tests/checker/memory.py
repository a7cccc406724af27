#!/usr/bin/env python3
"""Peak memory of the native zbcheck on an endless stream and on a script
with a million findings, in each output format. Prints the figures, and
fails only beyond a generous fixed bound: the checker streams its input and
keeps at most 1000 findings of a file, so its memory does not grow with
what it reads.
    memory.py ZBCHECK"""
import os
import subprocess
import sys
import tempfile
import time

BOUND_MIB = 16  # the whole process; a few MiB are expected
zbcheck = sys.argv[1]


def hwm_mib(pid):
    """The peak resident size of the process's present image (VmHWM)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise SystemExit("FAIL: no VmHWM in /proc")


def peak(args, stdin, seconds=None):
    """Runs zbcheck to its end, or stops it after `seconds`. Returns the
    peak resident size in MiB, the exit status and the run time. A run to
    the end goes through GNU time, whose own small image is all that the
    figure can inherit; a stopped run is read from /proc just before."""
    start = time.monotonic()
    if seconds is None:
        with tempfile.NamedTemporaryFile("r") as report:
            code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", report.name, zbcheck] + args,
                                   stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            mib = int(report.read().split()[-1]) / 1024
        return mib, code, time.monotonic() - start
    proc = subprocess.Popen([zbcheck] + args, stdin=stdin, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    if proc.poll() is not None:
        raise SystemExit(f"FAIL: zbcheck {' '.join(args)} ended on an endless stream")
    mib = hwm_mib(proc.pid)
    proc.kill()
    proc.wait()
    return mib, None, time.monotonic() - start


failures = 0
rows = []
with tempfile.TemporaryDirectory() as tmp:
    many = os.path.join(tmp, "million.zb")
    with open(many, "wb") as f:
        f.write(b"Func console\n" * 1_000_000)
    for form in ("text", "gcc", "json"):
        with open(many, "rb") as f:
            mib, code, seconds = peak([f"--format={form}", many], f)
        rows.append((f"1,000,000 findings (13 MB), {form}", mib, seconds))
        if code != 1:
            print(f"FAIL: a million findings, {form}: exit code {code}, expected 1")
            failures += 1
    for name, producer in (("/dev/zero", None), ("endless \"Func console\" lines", [b"yes", b"Func console"])):
        for form in ("text", "json"):
            if producer is None:
                with open("/dev/zero", "rb") as zero:
                    mib, _, seconds = peak([f"--format={form}", "-"], zero, seconds=3)
            else:
                yes = subprocess.Popen(producer, stdout=subprocess.PIPE)
                mib, _, seconds = peak([f"--format={form}", "-"], yes.stdout, seconds=3)
                yes.kill()
                yes.wait()
            rows.append((f"{name}, 3 s, {form}", mib, seconds))

for what, mib, seconds in rows:
    verdict = "" if mib <= BOUND_MIB else f"  FAIL: above {BOUND_MIB} MiB"
    failures += mib > BOUND_MIB
    print(f"{what:48} peak {mib:6.2f} MiB  {seconds:5.2f} s{verdict}")
print(f"checker: peak memory within {BOUND_MIB} MiB" if failures == 0 else f"{failures} failures")
sys.exit(1 if failures else 0)
