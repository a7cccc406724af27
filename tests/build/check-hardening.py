#!/usr/bin/env python3
"""Reads each shipped program's PE headers and fails unless it carries what
Windows binary scanners look for: 64-bit, the expected subsystem, ASLR with
high-entropy addresses, DEP, base relocations, no section both writable and
executable, the stack cookie in use and the manifest.

  check-hardening.py BUILD_DIR MANIFEST PROGRAM:SUBSYSTEM...
    PROGRAM    path relative to BUILD_DIR; its link map is PROGRAM.map
    SUBSYSTEM  gui or console
    MANIFEST   the file every program must carry as manifest resource 1

The program is stripped, so the cookie is seen in its code: the link map
names the address of the protector's check routine, and the program must
call it from code of its own (not only from inside the protector's library).
"""
import re
import struct
import subprocess
import sys

SUBSYSTEMS = {"gui": 2, "console": 3}
DLL_CHARACTERISTICS = [  # (flag, name, what it gives)
    (0x0040, "DYNAMIC_BASE", "ASLR"),
    (0x0020, "HIGH_ENTROPY_VA", "64-bit ASLR"),
    (0x0100, "NX_COMPAT", "DEP"),
]
IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
PE32_PLUS = 0x20B
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
DIR_RESOURCE, DIR_BASERELOC = 2, 5
RT_MANIFEST, MANIFEST_ID = 24, 1
OBJDUMP = "x86_64-w64-mingw32-objdump"


class PE:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, nsections, _, _, _, opt_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", data, opt)[0]
        if self.magic != PE32_PLUS:
            self.subsystem = self.dll_characteristics = None
            self.dirs = []
        else:
            self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, opt + 68)
            ndirs = struct.unpack_from("<I", data, opt + 108)[0]
            self.dirs = [struct.unpack_from("<II", data, opt + 112 + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsections):
            off = opt + opt_size + 40 * i
            name = data[off:off + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, off + 8)
            flags = struct.unpack_from("<I", data, off + 36)[0]
            self.sections.append((name, va, max(vsize, rawsize), rawptr, flags))

    def directory(self, index):
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def section_of(self, rva):
        for s in self.sections:
            if s[1] <= rva < s[1] + s[2]:
                return s
        return None

    def offset(self, rva):
        s = self.section_of(rva)
        if s is None:
            raise ValueError("address 0x%x is in no section" % rva)
        return s[3] + rva - s[1]

    def resource(self, type_id, name_id):
        """The bytes of the first language of resource type_id/name_id."""
        rva, size = self.directory(DIR_RESOURCE)
        if not size:
            return None
        base = self.offset(rva)

        def entries(table):
            named, ids = struct.unpack_from("<HH", self.data, table + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, table + 16 + 8 * i)
                yield key, target

        def find(table, wanted):
            for key, target in entries(table):
                if not key & 0x80000000 and key == wanted and target & 0x80000000:
                    return base + (target & 0x7FFFFFFF)
            return None

        names = find(base, type_id)
        langs = find(names, name_id) if names is not None else None
        if langs is None:
            return None
        for _, target in entries(langs):
            if target & 0x80000000:
                continue
            data_rva, data_size = struct.unpack_from("<II", self.data, base + target)
            start = self.offset(data_rva)
            return self.data[start:start + data_size]
        return None


def cookie_calls(program, mapfile):
    """Direct calls to the stack protector's check routine from outside the
    protector's own library, or an explanation why they cannot be counted."""
    try:
        with open(mapfile, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return None, "no link map %s" % mapfile
    routine = None
    ssp_ranges = []
    for line in lines:
        m = re.match(r"^\s+0x([0-9a-f]+)\s+__stack_chk_fail$", line)
        if m:
            routine = int(m.group(1), 16)
        m = re.match(r"^\s*\S*\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+\S*libssp\S*\.a\(", line)
        if m:
            start, size = int(m.group(1), 16), int(m.group(2), 16)
            ssp_ranges.append((start, start + size))
    if not routine:
        return None, "the link map places no __stack_chk_fail"
    dump = subprocess.run([OBJDUMP, "-d", program], capture_output=True, text=True)
    if dump.returncode != 0:
        return None, "%s -d failed: %s" % (OBJDUMP, dump.stderr.strip())
    call = re.compile(r"^\s*([0-9a-f]+):.*\bcall\s+0x%x$" % routine)
    calls = 0
    for line in dump.stdout.splitlines():
        m = call.match(line)
        if m and not any(a <= int(m.group(1), 16) < b for a, b in ssp_ranges):
            calls += 1
    return calls, None


def check(build_dir, manifest, entry):
    """The list of failures of one PROGRAM:SUBSYSTEM entry."""
    program, _, subsystem = entry.rpartition(":")
    if not program or subsystem not in SUBSYSTEMS:
        return ["%s: name the subsystem as PROGRAM:gui or PROGRAM:console" % entry]
    path = "%s/%s" % (build_dir, program)
    try:
        with open(path, "rb") as f:
            pe = PE(f.read())
    except (OSError, ValueError, struct.error) as e:
        return ["%s: cannot read: %s" % (program, e)]
    failures = []

    def fail(text):
        failures.append("%s: %s" % (program, text))

    if pe.machine != IMAGE_FILE_MACHINE_AMD64 or pe.magic != PE32_PLUS:
        fail("not a 64-bit program (machine 0x%x, optional header 0x%x)" % (pe.machine, pe.magic))
        return failures
    if pe.subsystem != SUBSYSTEMS[subsystem]:
        fail("subsystem %d, expected %d (%s)" % (pe.subsystem, SUBSYSTEMS[subsystem], subsystem))
    for flag, name, what in DLL_CHARACTERISTICS:
        if not pe.dll_characteristics & flag:
            fail("no %s (%s)" % (name, what))
    reloc_rva, reloc_size = pe.directory(DIR_BASERELOC)
    if pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED or not reloc_size:
        fail("no base relocations: the loader cannot move it")
    elif pe.section_of(reloc_rva) is None:
        fail("base relocations lie in no section")
    for name, _, _, _, flags in pe.sections:
        if flags & SCN_MEM_WRITE and flags & SCN_MEM_EXECUTE:
            fail("section %s is both writable and executable" % name)
    calls, why = cookie_calls(path, path + ".map")
    if why:
        fail("stack cookie not seen: " + why)
    elif not calls:
        fail("no stack cookie: its code never calls __stack_chk_fail")
    try:
        carried = pe.resource(RT_MANIFEST, MANIFEST_ID)
    except (ValueError, struct.error) as e:
        carried, why = None, str(e)
    with open(manifest, "rb") as f:
        wanted = f.read()
    if carried is None:
        fail("no manifest (resource type 24, id 1)")
    elif carried != wanted:
        fail("its manifest is not %s" % manifest)
    if not failures:
        print("%s: 64-bit %s, DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT, relocations, "
              "no W+X section, %d stack cookie checks, manifest" % (program, subsystem, calls))
    return failures


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip())
        return 2
    build_dir, manifest = argv[1], argv[2]
    failures = [f for entry in argv[3:] for f in check(build_dir, manifest, entry)]
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
