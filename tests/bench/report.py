#!/usr/bin/env python3
"""Turns the runner's output into the benchmark table. Prints, judges nothing.

  report.py DIR SCRIPT_BYTES   (DIR holds start.txt, scan.txt, memory-*.txt, size.txt)
"""
import os
import statistics
import sys

out, script_bytes = sys.argv[1], int(sys.argv[2])


def runs(name):
    """{command index: [(seconds, peak bytes, exit code), ...]} in run order."""
    result = {}
    with open(os.path.join(out, name)) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 4:
                result.setdefault(int(fields[0]), []).append(
                    (float(fields[1]), int(fields[2]), int(fields[3])))
    return result


def paired_ratio(a, b):
    """Median of the per-round ratios a/b: each round ran both back to back."""
    return statistics.median(x[0] / y[0] for x, y in zip(a, b))


def median(values):
    return statistics.median(values)


start = runs("start.txt")
scan = runs("scan.txt")
small = runs("memory-small.txt")
big = runs("memory-big.txt")
with open(os.path.join(out, "size.txt")) as f:
    size = int(f.readline())
    dlls = f.readline().split()
    nonsystem = f.readline().split()

ms = lambda s: f"{s * 1000:.1f} ms"
mbs = lambda s: f"{script_bytes / s / 1e6:.1f} MB/s"
mib = lambda b: f"{b / 1048576:.2f} MiB"

rows = []
engine_start, floor_start = median(r[0] for r in start[0]), median(r[0] for r in start[1])
rows.append(("start-up, no directive", ms(engine_start), f"trivial.exe {ms(floor_start)}",
             f"{paired_ratio(start[0], start[1]):.2f}", "ratio <= 1.1"))
engine_scan, floor_scan = median(r[0] for r in scan[0]), median(r[0] for r in scan[1])
rows.append((f"scan {script_bytes >> 20} MiB", mbs(engine_scan), f"fgets_loop.exe {mbs(floor_scan)}",
             f"{paired_ratio(scan[0], scan[1]):.2f}", "ratio <= 1.3"))
peak_small = median(r[1] for r in small[0])
peak_big = max(r[1] for r in big[0])
rows.append(("peak working set, 1 KiB", mib(peak_small), f"trivial.exe {mib(median(r[1] for r in small[1]))}", "", ""))
rows.append((f"peak working set, {script_bytes >> 20} MiB", mib(peak_big), "",
             f"{(peak_big - peak_small) / 1048576:+.2f} MiB", "within 1 MiB"))
rows.append(("size of Zembra.exe", f"{size} bytes", "", "", "<= 49152 bytes"))
short = lambda names: " ".join(n[:-4] if n.lower().endswith(".dll") else n for n in names)
rows.append(("imported DLLs", short(dlls), "", "non-system: " + (short(nonsystem) or "none"),
             "system DLLs only"))

head = ("figure", "Zembra.exe", "floor", "ratio/diff", "goal")
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(5)]
for r in [head] + rows:
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())

codes = {code for table in (start, scan, small, big) for rs in table.values() for _, _, code in rs}
if codes != {0}:
    print(f"note: exit codes seen {sorted(codes)}; a run that did not end with 0 did not scan")
