#!/usr/bin/env python3
"""Writes the checker benchmark's inputs, the same bytes each time, none
holding a directive:

  make_checker_inputs.py DIR PROSE_BYTES KIND_BYTES

prose.zb     English prose in comment lines, PROSE_BYTES long
dashes.zb    lines of 511 dashes                       \\
funcs.zb     lines of "func-func-func-..."              | KIND_BYTES each
quotes.zb    lines of quoted words and lone quotes      |
nuls.zb      lines with NUL bytes among the words      /
"""
import os
import random
import sys

WORDS = (b"the a of to and in is it that for on with as was by this be are from at or "
         b"an have not but one all can more when which their there if each your about "
         b"will up out them then she many some so these would other into has her two "
         b"like him see time could no make than first been its who now people my made "
         b"over did down only way find use may water long little very after words "
         b"called just where most know get through back much go good new write our me "
         b"man too any day same right look think also around another came come work "
         b"three word must because does part even place well such here take why things "
         b"help put years different away again off went old number great tell men say "
         b"small every found still between name should home big give air line set own "
         b"under read last never us left end along while might next sound below saw "
         b"something thought both few those always looked show large often together "
         b"asked house world going want school important until form food keep children "
         b"feet land side without boy once animal life enough took sometimes four head "
         b"above kind began almost live page got earth need far hand high year mother "
         b"light parts country father let night following picture being study second "
         b"eyes soon times story boys since white days ever paper hard near sentence "
         b"better best across during today others however sure means knew its try told "
         b"young miles sun ways thing whole hear example heard several change answer "
         b"room sea against top turned learn point city play toward five using himself "
         b"usually money seen car morning fun console window title text").split()


def prose_line(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(4, 16))]
    words[0] = words[0].capitalize()
    return rng.choice([b"// ", b"# ", b"; "]) + b" ".join(words) + b"."


def kind_line(kind, rng):
    if kind == "dashes":
        return b"-" * 511
    if kind == "funcs":
        return b"-".join([b"func"] * 100)
    if kind == "quotes":
        return b" ".join(b'"' + rng.choice(WORDS) + b'"' if rng.random() < 0.7 else b'"'
                         for _ in range(40))
    return b"\0".join(rng.choice(WORDS) for _ in range(60))


def write(path, total, line):
    rng = random.Random(1)
    block = []
    size = 0
    while size < 1 << 20:
        block.append(line(rng) + b"\r\n")
        size += len(block[-1])
    data = b"".join(block)
    for d in (b"func adminlock", b"func console", b"func window.new", b"Title =",
              b"window.text =", b"\x1a"):
        assert d not in data, d
    with open(path, "wb") as f:
        written = 0
        while written + len(data) <= total:
            f.write(data)
            written += len(data)
        f.write(data[:total - written])


def main():
    out, prose_bytes, kind_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    write(os.path.join(out, "prose.zb"), prose_bytes, prose_line)
    for kind in ("dashes", "funcs", "quotes", "nuls"):
        write(os.path.join(out, kind + ".zb"), kind_bytes, lambda rng, k=kind: kind_line(k, rng))


if __name__ == "__main__":
    main()
