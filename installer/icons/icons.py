#!/usr/bin/env python3
"""Builds the two Zembra icon files and the README preview from the SVG sources.

  icons.py ico NAME OUT.ico [--rsvg PATH] [--renders DIR]
      renders NAME at the nine icon sizes and packs them into OUT.ico
  icons.py preview OUT.png [--rsvg PATH]
      both icons at 16, 32, 48 and 256 px side by side on a light background
  icons.py png NAME SIZE OUT.png [--rsvg PATH]
      NAME at one size, as a PNG file (the VS Code extension's icon)

Each size is rendered from NAME-<size>.svg when that file exists (hand-tuned
artwork for the small sizes) and from NAME.svg otherwise. rsvg-convert does
the rendering; everything else is the standard library, so that the output
is the same bytes on every run: no time stamps, no metadata, fixed zlib level.
"""

import argparse
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 24, 32, 48, 64, 72, 96, 128, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


# --- PNG ----------------------------------------------------------------------

def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(data):
    """Decodes a non-interlaced 8-bit RGB or RGBA PNG to (width, height, RGBA bytes)."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG file")
    pos, idat, ihdr = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, ctype, _, _, interlace = ihdr
    if depth != 8 or ctype not in (2, 6) or interlace != 0:
        raise ValueError("unsupported PNG: depth %d, colour type %d, interlace %d"
                         % (depth, ctype, interlace))
    bpp = 4 if ctype == 6 else 3
    stride = width * bpp
    raw = zlib.decompress(b"".join(idat))
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        base = y * (stride + 1)
        ftype = raw[base]
        line = bytearray(raw[base + 1:base + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            if ftype == 1:
                line[i] = (line[i] + a) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif ftype == 4:
                c = prev[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + _paeth(a, b, c)) & 0xFF
            elif ftype != 0:
                raise ValueError("bad PNG filter type %d" % ftype)
        if bpp == 3:
            rgba = bytearray(width * 4)
            for x in range(width):
                rgba[x * 4:x * 4 + 3] = line[x * 3:x * 3 + 3]
                rgba[x * 4 + 3] = 255
            out += rgba
        else:
            out += line
        prev = line
    return width, height, bytes(out)


def _chunk(kind, body):
    crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def _filter_rows(width, height, rgba):
    """Per row the filter with the smallest sum of absolute values (the usual
    heuristic); deterministic, and much smaller than filter 0 for artwork."""
    stride = width * 4
    out = bytearray()
    prev = bytes(stride)
    for y in range(height):
        line = rgba[y * stride:(y + 1) * stride]
        candidates = []
        for ftype in range(5):
            f = bytearray(stride)
            for i in range(stride):
                a = line[i - 4] if i >= 4 else 0
                b = prev[i]
                c = prev[i - 4] if i >= 4 else 0
                if ftype == 0:
                    p = 0
                elif ftype == 1:
                    p = a
                elif ftype == 2:
                    p = b
                elif ftype == 3:
                    p = (a + b) >> 1
                else:
                    p = _paeth(a, b, c)
                f[i] = (line[i] - p) & 0xFF
            score = sum(v if v < 128 else 256 - v for v in f)
            candidates.append((score, ftype, f))
        score, ftype, f = min(candidates, key=lambda t: (t[0], t[1]))
        out.append(ftype)
        out += f
        prev = line
    return bytes(out)


def write_png(width, height, rgba):
    """8-bit RGBA (colour type 6), IHDR, one IDAT, IEND and nothing else."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    idat = zlib.compress(_filter_rows(width, height, rgba), 9)
    return PNG_SIGNATURE + _chunk(b"IHDR", ihdr) + _chunk(b"IDAT", idat) + _chunk(b"IEND", b"")


# --- Rendering ------------------------------------------------------------------

def source_for(name, size, src_dir=HERE):
    tuned = os.path.join(src_dir, "%s-%d.svg" % (name, size))
    return tuned if os.path.exists(tuned) else os.path.join(src_dir, name + ".svg")


def render(rsvg, svg, size, keep=None):
    """RGBA pixels of svg at size x size. Fully transparent pixels are zeroed so
    that nothing hidden behind alpha 0 varies between renderer builds."""
    png = subprocess.run([rsvg, "--width", str(size), "--height", str(size),
                          "--format", "png", svg],
                         check=True, stdout=subprocess.PIPE).stdout
    if keep:
        with open(keep, "wb") as f:
            f.write(png)
    width, height, rgba = read_png(png)
    if (width, height) != (size, size):
        raise ValueError("%s rendered as %dx%d, not %dx%d" % (svg, width, height, size, size))
    px = bytearray(rgba)
    for i in range(0, len(px), 4):
        if px[i + 3] == 0:
            px[i:i + 4] = b"\0\0\0\0"
    return bytes(px)


# --- ICO ------------------------------------------------------------------------

def bmp_image(size, rgba):
    """BITMAPINFOHEADER (height doubled for the mask), bottom-up BGRA rows, then
    the 1-bit AND mask (1 = transparent) with rows padded to 32 bits."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        row = rgba[y * size * 4:(y + 1) * size * 4]
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[x * 4:x * 4 + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x >> 3] |= 0x80 >> (x & 7)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def pack_ico(images):
    """images: [(size, image bytes)] in directory order."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in images)


def build_ico(rsvg, name, renders=None, src_dir=HERE):
    images = []
    for size in SIZES:
        keep = os.path.join(renders, "%s-%d.png" % (name, size)) if renders else None
        rgba = render(rsvg, source_for(name, size, src_dir), size, keep)
        if size == 256:
            images.append((size, write_png(size, size, rgba)))
        else:
            images.append((size, bmp_image(size, rgba)))
    return pack_ico(images)


# --- Preview --------------------------------------------------------------------

def build_preview(rsvg, src_dir=HERE):
    """Two rows (script file, setup program), columns 16, 32, 48, 256, each icon
    bottom-aligned in its column and drawn over a light background."""
    sizes = (16, 32, 48, 256)
    pad, gap = 24, 32
    bg = (0xF3, 0xF4, 0xF6)
    width = pad * 2 + sum(sizes) + gap * (len(sizes) - 1)
    height = pad * 2 + 256 * 2 + gap
    canvas = bytearray(bytes(bg) * (width * height))
    for row, name in enumerate(("file", "setup")):
        x0 = pad
        for size in sizes:
            rgba = render(rsvg, source_for(name, size, src_dir), size)
            top = pad + row * (256 + gap) + 256 - size
            for y in range(size):
                for x in range(size):
                    r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
                    o = ((top + y) * width + x0 + x) * 3
                    for k, c in enumerate((r, g, b)):
                        canvas[o + k] = (c * a + bg[k] * (255 - a) + 127) // 255
            x0 += size + gap
    rgba = bytearray()
    for i in range(0, len(canvas), 3):
        rgba += canvas[i:i + 3] + b"\xff"
    return write_png(width, height, bytes(rgba))


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--rsvg", default="rsvg-convert", help="rsvg-convert program")
    p.add_argument("--src-dir", default=HERE, help="folder of the SVG sources")
    sub = p.add_subparsers(dest="cmd", required=True)
    ico = sub.add_parser("ico")
    ico.add_argument("name")
    ico.add_argument("out")
    ico.add_argument("--renders", help="also keep each size's render here as NAME-SIZE.png")
    prev = sub.add_parser("preview")
    prev.add_argument("out")
    one = sub.add_parser("png")
    one.add_argument("name")
    one.add_argument("size", type=int)
    one.add_argument("out")
    args = p.parse_args(argv)

    if args.cmd == "ico":
        if args.renders:
            os.makedirs(args.renders, exist_ok=True)
        data = build_ico(args.rsvg, args.name, args.renders, args.src_dir)
    elif args.cmd == "png":
        rgba = render(args.rsvg, source_for(args.name, args.size, args.src_dir), args.size)
        data = write_png(args.size, args.size, rgba)
    else:
        data = build_preview(args.rsvg, args.src_dir)
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
