#!/usr/bin/env python3
"""The man page beside the native zbcheck says what its --help says: made
from it again it is the same, every option of --help is an entry of its
OPTIONS as man shows them, and groff reads it without a warning.
    man.py ZBCHECK ZBCHECK_1 SOURCE_DIR"""
import os
import re
import subprocess
import sys
import tempfile

zbcheck, page_path, source = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
page = open(page_path, encoding="utf-8").read()
shown = re.search(r'"zbcheck ([^"]*)"', page)
with tempfile.TemporaryDirectory() as tmp:
    again = os.path.join(tmp, "zbcheck.1")
    subprocess.run([sys.executable, os.path.join(source, "scripts", "zbcheck-man.py"),
                    shown.group(1) if shown else "?", zbcheck, again], check=True)
    if open(again, encoding="utf-8").read() != page:
        failures.append(f"{page_path} is not what zbcheck --help makes")
help_text = subprocess.run([zbcheck, "--help"], capture_output=True, text=True).stdout
shown_page = subprocess.run(["man", "-l", page_path], capture_output=True, text=True,
                            env={**os.environ, "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""}).stdout
shown_page = re.sub(r".\x08", "", shown_page)
options = shown_page.split("OPTIONS", 1)[-1]
for line in help_text.splitlines():
    m = re.match(r"  (-[^\s,]*(?:, -\S+)?)\s", line)
    if m and not re.search(r"^ {7}" + re.escape(m.group(1)) + r"( |$)", options, re.M):
        failures.append(f"{m.group(1)} is not an entry of the man page's OPTIONS")
if "EXIT STATUS" not in shown_page or "ENVIRONMENT" not in shown_page:
    failures.append("the man page lacks EXIT STATUS or ENVIRONMENT")
warnings = subprocess.run(["groff", "-man", "-ww", "-z", page_path], capture_output=True, text=True).stderr
if warnings:
    failures.append(f"groff warns: {warnings[:300]}")
for f in failures:
    print("FAIL: " + f)
print("man: zbcheck.1 as --help says" + (" as expected" if not failures else f", {len(failures)} wrong"))
sys.exit(1 if failures else 0)
