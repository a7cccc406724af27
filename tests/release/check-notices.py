#!/usr/bin/env python3
"""Checks THIRD-PARTY-NOTICES.txt against what the shipped programs really
take in: every library member and start-up object that a link map lists,
and every header that their own objects were compiled from (the compiler's
dependency files beside each object), belongs to a component that the
notices name for that platform, and none that they call "Not linked in" is
there. Headers are told apart by the Debian package that holds them; a
header copied into the build (nlohmann-json's) by the package file it is a
copy of. A program that holds the static GNU C Library needs the written
offer of its source.

    check-notices.py [--without COMPONENT] NOTICES windows|linux MAP...

Prints one line per fault and exits 1 on any. With --without, the notices
are read as if they did not name COMPONENT for the platform, and the check
must fail naming it (exit 0 when it does): the check's own test."""
import glob
import os
import re
import subprocess
import sys

args = sys.argv[1:]
without = None
if args[:1] == ["--without"]:
    without, args = args[1], args[2:]
notices_path, platform, maps = args[0], args[1], args[2:]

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
# Debian package of a header -> the component the notices name.
PACKAGES = {
    "libc6-dev": "GNU C Library",
    "linux-libc-dev": "Linux kernel",
    "libstdc++-12-dev": "libstdc++",
    "g++-mingw-w64-x86-64-posix": "libstdc++",
    "libgcc-12-dev": "libgcc",
    "gcc-mingw-w64-x86-64-posix": "libgcc",
    "mingw-w64-common": "mingw-w64",
    "mingw-w64-x86-64-dev": "mingw-w64",
    "nlohmann-json3-dev": "nlohmann-json",
}

with open(notices_path, encoding="utf-8") as f:
    text = f.read()
heading = {"windows": "Windows programs:", "linux": "Linux program:"}[platform]
block = text.split(heading, 1)[1].split("\n\n", 1)[0]
named, _, not_linked = block.partition("Not linked in:")
if without:
    named = "\n".join(line for line in named.splitlines() if without not in line)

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



def own_depfiles(map_path, lines):
    """The dependency files of the program's own objects: those it loads and
    those of its own libraries."""
    top = os.path.dirname(os.path.abspath(map_path))
    found = set()
    for line in lines:
        m = re.match(r"^LOAD (\S+)$", line)
        if not m or not OWN.match(os.path.basename(m.group(1))):
            continue
        path = os.path.normpath(os.path.join(top, m.group(1)))
        name = os.path.basename(path)
        if name.endswith(".a"):
            target = os.path.dirname(path) if name == "objects.a" else \
                os.path.join(os.path.dirname(path), "CMakeFiles", name[3:-2] + ".dir")
            found.update(glob.glob(os.path.join(target, "**", "*.d"), recursive=True))
        elif os.path.exists(path + ".d"):
            found.add(path + ".d")
    return found


def package_file(header, build_top):
    """The system file that a header is, or is a copy of (None: the build's own)."""
    if not header.startswith(build_top + os.sep):
        return header
    with open(header, "rb") as f:
        data = f.read()
    parts = header.split(os.sep)
    for i in range(1, len(parts)):
        candidate = os.path.join("/usr/include", *parts[i:])
        if os.path.isfile(candidate):
            with open(candidate, "rb") as f:
                if f.read() == data:
                    return candidate
    return None


source_top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
headers = {}  # system file -> the map that took it
for path in maps:
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    depfiles = own_depfiles(path, lines)
    if not depfiles:
        faults.append("%s: no dependency file of its own objects; were they compiled here?" % path)
    build_top = os.path.dirname(os.path.abspath(path))
    while build_top != "/" and not os.path.exists(os.path.join(build_top, "CMakeCache.txt")):
        build_top = os.path.dirname(build_top)
    for depfile in depfiles:
        with open(depfile, encoding="utf-8", errors="replace") as f:
            words = f.read().replace("\\\n", " ").split()
        for word in words:
            if not word.startswith("/") or word.endswith(":"):
                continue
            header = os.path.normpath(word)
            if header.startswith(source_top + os.sep) and not header.startswith(build_top + os.sep):
                continue
            system = package_file(header, build_top)
            if system is not None:
                headers.setdefault(system, path)
owners = {}
if headers:
    said = subprocess.run(["dpkg", "-S"] + sorted(headers), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True).stdout
    for line in said.splitlines():
        package, _, files = line.partition(": ")
        for file in files.split(", "):
            owners[file] = package.split(":")[0]
packages = {}
for header, path in sorted(headers.items()):
    package = owners.get(header) or owners.get(os.path.realpath(header))
    if package is None:
        faults.append("%s: compiles in %s, which no Debian package holds" % (path, header))
        continue
    packages.setdefault(package, (header, path))
for package, (header, path) in sorted(packages.items()):
    component = PACKAGES.get(package)
    if component is None:
        faults.append("%s: compiles in headers of %s (%s), which no component of the notices covers" %
                      (path, package, header))
    elif component not in named:
        faults.append("%s: compiles in headers of %s (%s), which the notices do not name for %s" %
                      (path, package, component, platform))
if "GNU C Library" in named and platform == "linux" and "written offer" not in text.lower():
    faults.append("the notices hold no written offer of the GNU C Library's source (LGPL-2.1 section 6)")

if without:
    missed = [f for f in faults if without in f]
    print("notices without %s: %s" % (without, missed[0] if missed else "no fault names it"))
    sys.exit(0 if missed else 1)
for fault in faults:
    print("FAIL: " + fault)
print("notices: %d map(s), %d header(s) of %s, %d fault(s)" %
      (len(maps), len(headers), ", ".join(sorted(packages)) or "no package", len(faults)))
sys.exit(1 if faults else 0)
