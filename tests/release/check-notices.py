#!/usr/bin/env python3
"""Checks THIRD-PARTY-NOTICES.txt against what the shipped programs really
link in: every library member and start-up object that a link map lists
belongs to a component that the notices name for that platform, and none
that they call "Not linked in" is there.

    check-notices.py NOTICES windows|linux MAP...

Prints one line per fault and exits 1 on any."""
import os
import re
import sys

notices_path, platform, maps = sys.argv[1], sys.argv[2], sys.argv[3:]

# File name (archive or object) -> the component the notices name.
COMPONENTS = [
    (r"crt2\.o|libmingw32\.a|libmingwex\.a|libmoldname\.a|lib(msvcrt|kernel32|user32|gdi32|advapi32|"
     r"shell32|ole32|wintrust|crypt32|comctl32|comdlg32|uuid)\.a", "mingw-w64"),
    (r"libgcc\.a|libgcc_eh\.a|crt(begin|end)S?\.o", "libgcc"),
    (r"libssp(_nonshared)?\.a", "libssp"),
    (r"lib(stdc\+\+|supc\+\+)\.a", "libstdc++"),
    (r"libwinpthread\.a|libpthread\.a", "winpthreads" if platform == "windows" else "GNU C Library"),
    (r"libc\.a|libm\.a|(r|S)?crt1\.o|crt[in]\.o", "GNU C Library"),
]
OWN = re.compile(r"^(objects\.a|libzembra_\w+\.a|.*\.obj|.*\.cpp\.o|.*\.res|.*\.rc\.obj)$")

with open(notices_path, encoding="utf-8") as f:
    text = f.read()
heading = {"windows": "Windows programs:", "linux": "Linux program:"}[platform]
block = text.split(heading, 1)[1].split("\n\n", 1)[0]
named, _, not_linked = block.partition("Not linked in:")

faults = []
for path in maps:
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    inputs = set()
    # "Archive member included ..." lists each member as archive(member);
    # LOAD lines list the objects and archives given to the link.
    for line in lines:
        m = re.match(r"^(/\S+?)\((\S+?)\)", line) or re.match(r"^LOAD (/\S+)", line)
        if m:
            inputs.add(os.path.basename(os.path.normpath(m.group(1))))
    members = set()
    for line in lines:
        m = re.match(r"^(/\S+?\.a)\(", line)
        if m:
            members.add(os.path.basename(m.group(1)))
    loaded_objects = {n for n in inputs if n.endswith(".o")}
    for name in sorted(members | loaded_objects):
        if OWN.match(name):
            continue
        component = next((c for pattern, c in COMPONENTS if re.fullmatch(pattern, name)), None)
        if component is None:
            faults.append("%s: links %s, which no component of the notices covers" % (path, name))
        elif component not in named:
            faults.append("%s: links %s (%s), which the notices do not name for %s" %
                          (path, name, component, platform))
        elif component in not_linked:
            faults.append("%s: links %s, which the notices call not linked in" % (path, component))
    if not members:
        faults.append("%s: no library member in the map; is it a link map?" % path)

for fault in faults:
    print("FAIL: " + fault)
print("notices: %d map(s), %d fault(s)" % (len(maps), len(faults)))
sys.exit(1 if faults else 0)
