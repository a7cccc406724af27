#!/usr/bin/env python3
"""Exits 0 when two PE files are the same but for the checksum field of
their optional header (which a signer may set), 1 when they differ.
    release-same-program.py BUILT STRIPPED"""
import struct
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__)
files = [bytearray(open(name, "rb").read()) for name in sys.argv[1:3]]
for data in files:
    if len(data) >= 0x40:
        # e_lfanew, then the 4-byte signature and the 20-byte file header:
        # the checksum is 64 bytes into the optional header.
        checksum = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
        data[checksum:checksum + 4] = bytes(min(4, max(0, len(data) - checksum)))
sys.exit(files[0] != files[1])
