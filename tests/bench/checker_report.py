#!/usr/bin/env python3
"""The checker's benchmark table: zbcheck.exe under Wine against Zembra.exe's
scan of the same prose file in the same rounds, the native zbcheck beside
it, and the rate on each kind of line against the prose rate. Prints,
judges nothing.

  checker_report.py DIR PROSE_BYTES KIND_BYTES
    (DIR holds checker.txt, checker-kinds.txt and checker-native.txt)
"""
import os
import statistics
import sys

out, prose_bytes, kind_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
KINDS = ["dashes", "funcs", "quotes", "nuls"]


def runs(name):
    result = {}
    with open(os.path.join(out, name)) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 4:
                result.setdefault(int(fields[0]), []).append((float(fields[1]), int(fields[3])))
    return result


pair = runs("checker.txt")
kinds = runs("checker-kinds.txt")
native = runs("checker-native.txt")
median = lambda rs: statistics.median(r[0] for r in rs)
mbs = lambda size, s: f"{size / s / 1e6:.1f} MB/s"

engine, checker = median(pair[0]), median(pair[1])
ratio = statistics.median(c[0] / e[0] for e, c in zip(pair[0], pair[1]))
prose_rate = prose_bytes / checker
native_prose_rate = prose_bytes / median(native[0])
rows = [
    (f"prose, {prose_bytes // 1000000} MB", f"{checker:.2f} s, {mbs(prose_bytes, checker)}",
     f"Zembra.exe {engine:.2f} s, {mbs(prose_bytes, engine)}", f"{ratio:.2f}",
     "ratio <= 2", f"{median(native[0]):.2f} s, {mbs(prose_bytes, median(native[0]))}"),
]
for i, kind in enumerate(KINDS):
    seconds = median(kinds[i])
    native_seconds = median(native[i + 1])
    rows.append((f"{kind}, {kind_bytes // 1000000} MB", mbs(kind_bytes, seconds), "",
                 f"{kind_bytes / seconds / prose_rate:.2f} of prose", ">= 0.25 of prose",
                 f"{mbs(kind_bytes, native_seconds)}, "
                 f"{kind_bytes / native_seconds / native_prose_rate:.2f} of prose"))
head = ("checker figure", "zbcheck.exe", "engine", "ratio", "goal", "native zbcheck")
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(6)]
for r in [head] + rows:
    print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
codes = {code for table in (pair, kinds) for rs in table.values() for _, code in rs}
if not codes <= {0, 1}:
    print(f"note: exit codes under Wine {sorted(codes)}: a run that did not end with 0 or 1 did not"
          " check the whole file")
