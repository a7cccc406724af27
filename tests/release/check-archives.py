#!/usr/bin/env python3
"""Checks a release folder as a user or a CI job meets it: the two archives
with exactly the expected entries, in name order, each with the release time,
fixed owners and modes; the files taken from the tree unchanged; a gzip
header without a name or a time; and SHA256SUMS naming both archives.

    check-archives.py DIST SOURCE_DIR VERSION EPOCH

Prints one line per fault and exits 1 on any."""
import gzip
import hashlib
import os
import sys
import tarfile
import time
import zipfile

dist, source, version, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
faults = []


def fault(text):
    faults.append(text)
    print("FAIL: " + text)


def read(path):
    with open(path, "rb") as f:
        return f.read()


windows = "zembra-%s-windows-x64" % version
linux = "zbcheck-%s-linux-x86_64" % version
zip_name, tar_name = windows + ".zip", linux + ".tar.gz"

names = sorted(os.listdir(dist))
if names != sorted(["SHA256SUMS", zip_name, tar_name]):
    fault("%s holds %s" % (dist, names))

# --- SHA256SUMS: "HASH  NAME" lines, both archives, as sha256sum -c reads them
expected_sums = "".join(
    "%s  %s\n" % (hashlib.sha256(read(os.path.join(dist, n))).hexdigest(), n)
    for n in sorted([zip_name, tar_name]))
if read(os.path.join(dist, "SHA256SUMS")).decode() != expected_sums:
    fault("SHA256SUMS is not\n" + expected_sums)

# --- the Windows zip
examples = sorted(n for n in os.listdir(os.path.join(source, "examples")) if n.endswith(".zb"))
expected = ([windows + "/README.txt", windows + "/docs/checks.md"] +
            [windows + "/examples/" + n for n in examples] +
            [windows + "/installer.exe", windows + "/zbcheck.exe"])
stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
# zip keeps times in two-second steps.
stamp = stamp[:5] + (stamp[5] // 2 * 2,)
with zipfile.ZipFile(os.path.join(dist, zip_name)) as archive:
    entries = archive.infolist()
    if [e.filename for e in entries] != expected:
        fault("zip entries are %s, not %s" % ([e.filename for e in entries], expected))
    for e in entries:
        if e.date_time != stamp:
            fault("zip: %s has the time %s, not %s" % (e.filename, e.date_time, stamp))
        if e.external_attr >> 16 != 0o100644 or e.create_system != 3:
            fault("zip: %s has the mode %o (system %d)" % (e.filename, e.external_attr >> 16, e.create_system))
        if e.extra:
            fault("zip: %s has extra fields" % e.filename)
    if archive.testzip() is not None:
        fault("zip: a damaged entry")
    present = set(archive.namelist())
    for entry, tree_file in [(windows + "/docs/checks.md", "docs/checks.md")] + \
            [(windows + "/examples/" + n, "examples/" + n) for n in examples]:
        if entry in present and archive.read(entry) != read(os.path.join(source, tree_file)):
            fault("zip: %s differs from %s" % (entry, tree_file))
    if windows + "/README.txt" in present:
        text = archive.read(windows + "/README.txt")
        if ("Zembra %s" % version).encode() not in text or b"@VERSION@" in text:
            fault("zip: README.txt does not name version " + version)
        if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
            fault("zip: README.txt does not have Windows line ends throughout")

# --- the Linux tarball
raw = read(os.path.join(dist, tar_name))
# Flags byte: no FNAME (0x08); modification time zero: gzip -n.
if raw[:2] != b"\x1f\x8b" or raw[3] & 0x08 or raw[4:8] != b"\0\0\0\0":
    fault("%s: the gzip header carries a name or a time" % tar_name)
gzip.decompress(raw)
expected_tar = [(linux, 0o755, tarfile.DIRTYPE), (linux + "/checks.md", 0o644, tarfile.REGTYPE),
                (linux + "/zbcheck", 0o755, tarfile.REGTYPE)]
with tarfile.open(os.path.join(dist, tar_name)) as archive:
    members = archive.getmembers()
    got = [(m.name, m.mode, m.type) for m in members]
    if got != expected_tar:
        fault("tar entries are %s, not %s" % (got, expected_tar))
    for m in members:
        if (m.uid, m.gid, m.uname, m.gname) != (0, 0, "", ""):
            fault("tar: %s has the owner %d/%d %r/%r" % (m.name, m.uid, m.gid, m.uname, m.gname))
        if m.mtime != epoch:
            fault("tar: %s has the time %d, not %d" % (m.name, m.mtime, epoch))
    checks = archive.extractfile(linux + "/checks.md") if linux + "/checks.md" in archive.getnames() else None
    if checks is not None and checks.read() != read(os.path.join(source, "docs/checks.md")):
        fault("tar: checks.md differs from docs/checks.md")

print("archives: %d fault(s) in %s" % (len(faults), dist))
sys.exit(1 if faults else 0)
