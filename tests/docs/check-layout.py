#!/usr/bin/env python3
"""Holds the tree to the layout of ARCHITECTURE.md: every file that git
tracks or would track (untracked files not ignored count, so a new file
fails before it is committed) must be named in the first column of a table
under "## Layout", or lie below a folder named there (a name ending in
"/"); and every name there must be in the tree. Exits 77 (skipped) in a
tree without git.
    check-layout.py SOURCE_DIR"""
import os
import re
import subprocess
import sys

root = sys.argv[1]
try:
    listed = subprocess.run(
        ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True).stdout
except (OSError, subprocess.CalledProcessError) as e:
    print("check-layout: no git tree here, skipped (%s)" % e)
    sys.exit(77)
files = sorted({f for f in listed.decode().split("\0")
                if f and os.path.lexists(os.path.join(root, f))})

text = open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8").read()
section = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", text, re.M | re.S)
if not section:
    sys.exit("check-layout: ARCHITECTURE.md has no \"## Layout\" section")
names = []
for row in section.group(1).splitlines():
    cells = row.split("|")
    if len(cells) < 3 or row.startswith("|---") or cells[1].strip() == "path":
        continue
    names += re.findall(r"`([^`]+)`", cells[1])
if not names:
    sys.exit("check-layout: the Layout section names no path")

folders = [n for n in names if n.endswith("/")]
named = {n for n in names if not n.endswith("/")}
unlisted = [f for f in files if f not in named and not any(f.startswith(d) for d in folders)]
stale = [n for n in names
         if not (any(f.startswith(n) for f in files) if n.endswith("/") else n in files)]

for f in unlisted:
    print("check-layout: %s is named by no row of ARCHITECTURE.md's layout, nor below a folder there" % f)
for n in stale:
    print("check-layout: ARCHITECTURE.md's layout names %s, which is not in the tree" % n)
if unlisted or stale:
    sys.exit(1)
print("check-layout: %d files, %d names, %d of them folders: all in the layout"
      % (len(files), len(names), len(folders)))
