#!/usr/bin/env python3
"""Every example script in docs/checks.md is exact: under each code's
heading, each indented "Wrong" block gives that code, and each indented
"Right" block checks without a warning. In the blocks "\\0" stands for a NUL
byte and "^Z" for a Ctrl+Z byte.
    docs-examples.py ZBCHECK SOURCE_DIR"""
import os
import re
import subprocess
import sys
import tempfile

zbcheck, source_dir = sys.argv[1], sys.argv[2]
text = open(os.path.join(source_dir, "docs", "checks.md"), encoding="utf-8").read()

examples = []  # (code, "Wrong" or "Right", script bytes)
for section in re.split(r"^### ", text, flags=re.M)[1:]:
    code = section[:5]
    lines = section.split("\n")
    for i, line in enumerate(lines):
        kind = re.match(r"^(Wrong|Right)\b.*:$", line)
        if not kind:
            continue
        block = []
        j = i + 1
        while j < len(lines) and lines[j] == "":
            j += 1
        while j < len(lines) and (lines[j].startswith("    ") or lines[j] == ""):
            block.append(lines[j][4:])
            j += 1
        while block and block[-1] == "":
            block.pop()
        if block:
            script = ("\n".join(block) + "\n").encode("utf-8")
            script = script.replace(b"\\0", b"\0").replace(b"^Z", b"\x1a")
            examples.append((code, kind.group(1), script))

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "example.zb")
    for code, kind, script in examples:
        with open(path, "wb") as f:
            f.write(script)
        out = subprocess.run([zbcheck, "--format=gcc", path], capture_output=True).stdout.decode()
        codes = re.findall(r": (warning|note): .*\[(ZB\d{3})\]$", out, flags=re.M)
        warned = [c for severity, c in codes if severity == "warning"]
        if kind == "Wrong" and code not in [c for _, c in codes]:
            print(f"FAIL: {code} Wrong example does not give {code}: {script!r}\n{out}")
            failures += 1
        if kind == "Right" and warned:
            print(f"FAIL: {code} Right example gives {', '.join(warned)}: {script!r}\n{out}")
            failures += 1
codes_seen = {code for code, _, _ in examples}
if len(examples) < 20 or len(codes_seen) < 15:
    print(f"FAIL: only {len(examples)} examples under {len(codes_seen)} codes found: the parser lost them")
    failures += 1
print(f"checker: {len(examples)} examples of docs/checks.md" + (" as documented" if not failures else f", {failures} wrong"))
sys.exit(1 if failures else 0)
