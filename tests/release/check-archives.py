#!/usr/bin/env python3
"""Checks a release folder as a user or a CI job meets it: the three archives
with exactly the expected entries, in name order, each with the release time,
fixed owners and modes; the files taken from the commit unchanged; the
source archive holding exactly the commit's files and COMMIT, which names
it; gzip headers without a name or a time; the build record naming the
commit, the sums, the tools that ran and the JSON library; and SHA256SUMS
naming the archives and the record (beside other versions' files).

    check-archives.py DIST SOURCE_DIR VERSION EPOCH COMMIT [SHA256SUMS.asc]

SOURCE_DIR is a checkout of COMMIT; VERSION is the one the names carry.

Prints one line per fault and exits 1 on any."""
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

dist, source, version, epoch, commit = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
extra = sys.argv[6:]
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
source_top = "zembra-" + version
source_name, record_name = source_top + "-source.tar.gz", "zembra-%s-build.txt" % version
vsix_names = {t: "zembra-%s-vscode-%s.vsix" % (version, t) for t in ("linux-x64", "win32-x64", "universal")}
summed = sorted([zip_name, tar_name, source_name, record_name] + list(vsix_names.values()))

names = sorted(os.listdir(dist))
if names != sorted(["SHA256SUMS"] + summed + extra):
    fault("%s holds %s" % (dist, names))

# --- SHA256SUMS: "HASH  NAME" lines as sha256sum -c reads them, in name
# order; other versions' lines may stand between them.
sums = ["%s  %s\n" % (hashlib.sha256(read(os.path.join(dist, n))).hexdigest(), n) for n in summed]
lines = read(os.path.join(dist, "SHA256SUMS")).decode().splitlines(keepends=True)
if [l for l in lines if l[66:].rstrip("\n") in summed] != sums:
    fault("SHA256SUMS does not hold\n" + "".join(sums))
if [l[66:] for l in lines] != sorted(l[66:] for l in lines):
    fault("SHA256SUMS is not in name order")

# --- the build record: the commit and the archives' sums
record = read(os.path.join(dist, record_name)).decode()
if "commit:     %s\n" % commit not in record:
    fault("%s does not name commit %s" % (record_name, commit))
for line in sums:
    if not line.endswith("  %s\n" % record_name) and "  " + line not in record:
        fault("%s lacks the sum %s" % (record_name, line.strip()))
# The tools as they ran from PATH, not the distribution's packages of them
# (python3 is checked by the caller: a Python that PATH finds first may put
# itself on this program's PATH); the JSON library compiled in.
for tool in ("cmake", "tar", "gzip", "rsvg-convert"):
    path = shutil.which(tool)
    said = subprocess.run([path, "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True).stdout.strip().splitlines()[0]
    if "  %-12s %s (%s)\n" % (tool + ":", said, path) not in record:
        fault("%s does not name the %s that ran: %s (%s)" % (record_name, tool, said, path))
json_version = ".".join(re.search(r"#define NLOHMANN_JSON_VERSION_%s (\d+)" % part,
                                  read("/usr/include/nlohmann/detail/abi_macros.hpp").decode()).group(1)
                        for part in ("MAJOR", "MINOR", "PATCH"))
if "  nlohmann-json %s (" % json_version not in record:
    fault("%s does not name nlohmann-json %s" % (record_name, json_version))

# --- the Windows zip
examples = sorted(n for n in os.listdir(os.path.join(source, "examples")) if n.endswith(".zb"))
tree_files = ["CHANGELOG.md", "LICENSE", "THIRD-PARTY-NOTICES.txt"]
expected = ([windows + "/" + n for n in tree_files[:2]] + [windows + "/README.txt", windows + "/" + tree_files[2],
             windows + "/docs/checks.md"] +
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
            [(windows + "/" + n, n) for n in tree_files] + \
            [(windows + "/examples/" + n, "examples/" + n) for n in examples]:
        if entry in present and archive.read(entry) != read(os.path.join(source, tree_file)):
            fault("zip: %s differs from %s" % (entry, tree_file))
    if windows + "/README.txt" in present:
        text = archive.read(windows + "/README.txt")
        if ("Zembra %s" % version).encode() not in text or b"@VERSION@" in text:
            fault("zip: README.txt does not name version " + version)
        if ("commit %s" % commit).encode() not in text or b"LICENSE" not in text:
            fault("zip: README.txt does not name commit %s and LICENSE" % commit)
        if text.count(b"\n") == 0 or text.count(b"\n") != text.count(b"\r\n"):
            fault("zip: README.txt does not have Windows line ends throughout")

# --- the VS Code extensions: the programs of the other archives inside
# (signed ones when the release is signed), the licence and the notices,
# the release time on every entry
with zipfile.ZipFile(os.path.join(dist, zip_name)) as archive:
    windows_checker = archive.read(windows + "/zbcheck.exe") if windows + "/zbcheck.exe" in archive.namelist() else None
with tarfile.open(fileobj=io.BytesIO(gzip.decompress(read(os.path.join(dist, tar_name))))) as archive:
    linux_checker = archive.extractfile(linux + "/zbcheck").read()
notices = read(os.path.join(source, "THIRD-PARTY-NOTICES.txt"))
for target, name in vsix_names.items():
    # The universal package: the language server as WebAssembly, and the
    # web entry with its worker; no program.
    universal = target == "universal"
    program = "extension/bin/zbcheck" + (".exe" if target.startswith("win32") else "")
    web = ["extension/dist/browser.js", "extension/dist/worker.js", "extension/wasm/zbcheck-lsp.wasm"]
    with zipfile.ZipFile(os.path.join(dist, name)) as archive:
        got = archive.namelist()
        for entry in ["[Content_Types].xml", "extension.vsixmanifest", "extension/package.json",
                      "extension/dist/extension.js", "extension/LICENSE.txt", "extension/THIRD-PARTY-NOTICES.txt",
                      "extension/syntaxes/zembra.tmLanguage.json", "extension/changelog.md",
                      "extension/readme.md"] + (web if universal else [program]):
            if entry not in got:
                fault("%s: no %s in %s" % (name, entry, got))
        if [n for n in got if (universal and n.startswith("extension/bin/")) or (not universal and n in web)]:
            fault("%s: holds the other kind of package's checker: %s" % (name, got))
        web_entry = "browser" in json.loads(archive.read("extension/package.json")) if "extension/package.json" in got else None
        if web_entry != universal:
            fault("%s: package.json %s a browser entry" % (name, "lacks" if universal else "has"))
        if universal and "extension/wasm/zbcheck-lsp.wasm" in got and \
                archive.read("extension/wasm/zbcheck-lsp.wasm")[:4] != b"\0asm":
            fault("%s: wasm/zbcheck-lsp.wasm is not a WebAssembly module" % name)
        if [n for n in got if "node_modules" in n or n.endswith(".map") or "/src/" in n]:
            fault("%s: holds what the bundle replaces: %s" % (name, got))
        for e in archive.infolist():
            if e.date_time != stamp:
                fault("%s: %s has the time %s, not %s" % (name, e.filename, e.date_time, stamp))
        if program in got and archive.read(program) != (windows_checker if program.endswith(".exe") else linux_checker):
            fault("%s: %s is not the %s of the other archive" % (name, program, program.split("/")[-1]))
        if "extension/LICENSE.txt" in got and archive.read("extension/LICENSE.txt") != read(os.path.join(source, "LICENSE")):
            fault("%s: LICENSE.txt differs from LICENSE" % name)
        if "extension/THIRD-PARTY-NOTICES.txt" in got:
            text = archive.read("extension/THIRD-PARTY-NOTICES.txt")
            if not text.startswith(notices) or b"---- vscode-languageclient " not in text:
                fault("%s: the notices lack zbcheck's or the bundled packages'" % name)
        manifest = archive.read("extension.vsixmanifest").decode() if "extension.vsixmanifest" in got else ""
        # What the registries show: the changelog, the README, an icon of at
        # least 128 x 128, and no address of a home the project lacks.
        for entry, source_file in [("extension/changelog.md", "CHANGELOG.md"),
                                   ("extension/readme.md", "editors/vscode/README.md")]:
            if entry in got and archive.read(entry) != read(os.path.join(source, source_file)):
                fault("%s: %s is not %s" % (name, entry, source_file))
        icon = re.search(r"<Icon>([^<]+)</Icon>", manifest)
        png = archive.read(icon.group(1)) if icon and icon.group(1) in got else b""
        if png[:8] != b"\x89PNG\r\n\x1a\n" or min(struct.unpack(">II", png[16:24])) < 128:
            fault("%s: no PNG icon of at least 128 x 128 (manifest: %s)" % (name, icon and icon.group(1)))
        package = json.loads(archive.read("extension/package.json")) if "extension/package.json" in got else {}
        if {"repository", "bugs", "homepage"} & set(package):
            fault("%s: package.json points at a home the project does not have yet" % name)
        if universal and "TargetPlatform=" in manifest:
            fault("%s: the universal package names a platform" % name)
        if not universal and 'TargetPlatform="%s"' % target not in manifest:
            fault("%s: the manifest does not name the platform %s" % (name, target))

# --- the tarballs
def open_tar(name):
    raw = read(os.path.join(dist, name))
    # Flags byte: no FNAME (0x08); modification time zero: gzip -n.
    if raw[:2] != b"\x1f\x8b" or raw[3] & 0x08 or raw[4:8] != b"\0\0\0\0":
        fault("%s: the gzip header carries a name or a time" % name)
    return tarfile.open(fileobj=io.BytesIO(gzip.decompress(raw)))


def check_members(name, archive, expected_members):
    members = archive.getmembers()
    got = [(m.name, m.mode, m.type) for m in members]
    if got != expected_members:
        fault("%s: entries are %s, not %s" % (name, got, expected_members))
    for m in members:
        if (m.uid, m.gid, m.uname, m.gname) != (0, 0, "", ""):
            fault("%s: %s has the owner %d/%d %r/%r" % (name, m.name, m.uid, m.gid, m.uname, m.gname))
        if m.mtime != epoch:
            fault("%s: %s has the time %d, not %d" % (name, m.name, m.mtime, epoch))


linux_files = {"LGPL-2.1.txt": "docs/licenses/LGPL-2.1.txt", "LICENSE": "LICENSE",
               "THIRD-PARTY-NOTICES.txt": "THIRD-PARTY-NOTICES.txt", "checks.md": "docs/checks.md"}
expected_tar = ([(linux, 0o755, tarfile.DIRTYPE)] +
                [(linux + "/" + n, 0o644, tarfile.REGTYPE) for n in sorted(linux_files)] +
                [(linux + "/zbcheck", 0o755, tarfile.REGTYPE), (linux + "/zbcheck.1", 0o644, tarfile.REGTYPE)])
with open_tar(tar_name) as archive:
    check_members(tar_name, archive, expected_tar)
    present = set(archive.getnames())
    for entry, tree_file in linux_files.items():
        if linux + "/" + entry in present and \
                archive.extractfile(linux + "/" + entry).read() != read(os.path.join(source, tree_file)):
            fault("%s: %s differs from %s" % (tar_name, entry, tree_file))
    # The man page says what the archive's zbcheck --help says.
    if linux + "/zbcheck.1" in present and linux + "/zbcheck" in present:
        with tempfile.TemporaryDirectory() as tmp:
            archive.extractall(tmp, members=[archive.getmember(linux + "/zbcheck")])
            page = archive.extractfile(linux + "/zbcheck.1").read().decode()
            shown = re.search(r'"zbcheck ([^"]*)"', page)
            made = subprocess.run([sys.executable, os.path.join(source, "scripts", "zbcheck-man.py"),
                                   shown.group(1) if shown else "?", os.path.join(tmp, linux, "zbcheck"),
                                   os.path.join(tmp, "zbcheck.1")], capture_output=True)
            if made.returncode != 0 or read(os.path.join(tmp, "zbcheck.1")).decode() != page:
                fault("%s: zbcheck.1 is not made from the zbcheck --help beside it %s" % (tar_name, made.stderr[:200]))

# The source archive against git's own archive of the commit: the same files,
# the same bytes; executables 755, the rest 644.
reference = tarfile.open(fileobj=io.BytesIO(subprocess.run(
    ["git", "-C", source, "-c", "core.autocrlf=false", "archive", "--format=tar", commit],
    check=True, stdout=subprocess.PIPE).stdout))
files = {m.name.rstrip("/"): m for m in reference.getmembers() if m.name != "pax_global_header"}
folders = {"/".join(n.split("/")[:i]) for n in files for i in range(1, n.count("/") + 1)}
# Beside them COMMIT, which names the commit (and a changed tree's mark).
dirty = version.endswith("+dirty")
expected_source = sorted(
    [(source_top, 0o755, tarfile.DIRTYPE), (source_top + "/COMMIT", 0o644, tarfile.REGTYPE)] +
    [(source_top + "/" + n, 0o755, tarfile.DIRTYPE) for n in folders] +
    [(source_top + "/" + n, 0o755 if m.mode & 0o111 else 0o644, m.type)
     for n, m in files.items() if not m.isdir()])
with open_tar(source_name) as archive:
    check_members(source_name, archive, expected_source)
    if source_top + "/COMMIT" in archive.getnames() and archive.extractfile(source_top + "/COMMIT").read() != \
            (commit + "\n" + ("dirty\n" if dirty else "")).encode():
        fault("%s: COMMIT does not name commit %s" % (source_name, commit))
    for n, m in files.items():
        if m.isfile():
            entry = source_top + "/" + n
            if entry in archive.getnames() and \
                    archive.extractfile(entry).read() != reference.extractfile(m).read():
                fault("%s: %s is not the commit's" % (source_name, n))

print("archives: %d fault(s) in %s" % (len(faults), dist))
sys.exit(1 if faults else 0)
