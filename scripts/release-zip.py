#!/usr/bin/env python3
"""A zip archive that two runs write byte for byte alike: every entry with
one time (the given epoch, in UTC; zip keeps local time in two-second steps
from 1980), made on Unix, mode 644 (755 below an executable prefix), no
extra fields, deflated at level 9. Written beside OUT, then renamed onto it.
    release-zip.py OUT EPOCH --tree STAGE TOP   the files under STAGE/TOP, in name order
    release-zip.py OUT EPOCH --zip IN [PREFIX]  the entries of IN, in its order; 755 below PREFIX"""
import os
import sys
import time
import zipfile


def entries_of_tree(stage, top):
    names = []
    for folder, _, files in os.walk(os.path.join(stage, top)):
        names += [os.path.relpath(os.path.join(folder, f), stage) for f in files]
    for name in sorted(names):
        with open(os.path.join(stage, name), "rb") as f:
            yield name.replace(os.sep, "/"), f.read(), False


def entries_of_zip(source, prefix):
    with zipfile.ZipFile(source) as src:
        for info in src.infolist():
            yield info.filename, src.read(info), prefix is not None and info.filename.startswith(prefix)


def main(args):
    if len(args) == 5 and args[2] == "--tree":
        entries = entries_of_tree(args[3], args[4])
    elif len(args) in (4, 5) and args[2] == "--zip":
        entries = entries_of_zip(args[3], args[4] if len(args) == 5 else None)
    else:
        sys.exit(__doc__)
    out, epoch = args[0], int(args[1])
    stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(out + ".tmp", "w") as archive:
        for name, data, program in entries:
            entry = zipfile.ZipInfo(name, stamp)
            entry.create_system = 3
            entry.external_attr = (0o100755 if program else 0o100644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data, compresslevel=9)
    os.replace(out + ".tmp", out)


main(sys.argv[1:])
