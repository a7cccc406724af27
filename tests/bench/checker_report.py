#!/usr/bin/env python3
"""The checker's benchmark table: for each kind of input, Zembra.exe's scan
and zbcheck.exe's check of the same file under Wine in alternating pairs,
the checker's rate against its prose rate, the native zbcheck beside them,
and the peak working set. Prints, judges nothing.

  checker_report.py DIR KIND_BYTES KIND...
    (DIR holds checker-KIND.txt, checker-memory.txt and checker-native.txt)
"""
import os
import statistics
import sys

out, kind_bytes, kinds = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
NAMES = {
    "prose": "prose comments, CR LF",
    "dashes510": "510-byte lines of dashes",
    "dashes64k": "64 KiB lines of dashes",
    "quotes": "many quoted strings",
    "misses": "near misses on long lines, each a finding",
    "findings": "a finding on every short line",
}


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


def median_seconds(rs):
    return statistics.median(r[0] for r in rs)


def rate(seconds):
    return f"{kind_bytes / seconds / 1e6:.1f} MB/s"


def mib(n):
    return f"{n / (1 << 20):.2f} MiB"


native = runs("checker-native.txt")
memory = runs("checker-memory.txt")
small_peak = memory[0][0][1]
pairs = {kind: runs(f"checker-{kind}.txt") for kind in kinds}
prose_seconds = median_seconds(pairs["prose"][1]) if "prose" in kinds else None
native_prose = median_seconds(native[kinds.index("prose")]) if "prose" in kinds else None
codes = set()
head = ("checker figure, %d MB each" % (kind_bytes // 1000000), "Zembra.exe", "zbcheck.exe",
        "ratio", "of prose", "native zbcheck", "peak working set")
rows = []
for i, kind in enumerate(kinds):
    engine, checker = pairs[kind][0], pairs[kind][1]
    ratio = statistics.median(c[0] / e[0] for e, c in zip(engine, checker))
    seconds = median_seconds(checker)
    native_seconds = median_seconds(native[i])
    peak = memory[i + 1][0][1]
    codes |= {c[2] for c in checker}
    rows.append((NAMES.get(kind, kind), rate(median_seconds(engine)), rate(seconds), f"{ratio:.2f}",
                 f"{prose_seconds / seconds:.2f}" if prose_seconds else "",
                 f"{rate(native_seconds)}, {native_prose / native_seconds:.2f} of prose"
                 if native_prose else rate(native_seconds),
                 f"{mib(peak)}, {(peak - small_peak) / (1 << 20):+.2f}"))
rows.append(("goal", "", "", "<= 2", ">= 0.25", "", "within 1 MiB of 1 KiB's"))
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
for r in [head] + rows:
    print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
print(f"zbcheck.exe's peak working set on a 1 KiB script: {mib(small_peak)}; native peak "
      f"resident set at most {mib(max(r[1] for rs in native.values() for r in rs))}")
codes |= {r[2] for rs in native.values() for r in rs}
if not codes <= {0, 1}:
    print(f"note: exit codes {sorted(codes)}: a run that did not end with 0 or 1 did not"
          " check the whole file")
