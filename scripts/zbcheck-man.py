#!/usr/bin/env python3
"""zbcheck.1, the man page, from the text of zbcheck --help, so that the two
say the same: the usage lines are the synopsis, the first paragraph the
description, the lines "  --option  what" the options, and a paragraph
that begins "Exit status:" or "Environment:" a section of its own.
    zbcheck --help | zbcheck-man.py VERSION > zbcheck.1
    zbcheck-man.py VERSION ZBCHECK OUT   (runs ZBCHECK --help itself)"""
import re
import subprocess
import sys


def roff(text):
    """Text as roff reads it literally."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def main():
    version = sys.argv[1]
    if len(sys.argv) > 3:
        help_text = subprocess.run([sys.argv[2], "--help"], capture_output=True, text=True, check=True).stdout
        sys.stdout = open(sys.argv[3], "w", encoding="utf-8", newline="\n")
    else:
        help_text = sys.stdin.read()
    lines = help_text.rstrip("\n").split("\n")
    paragraphs, current = [], []
    for line in lines:
        if line.strip():
            current.append(line)
        elif current:
            paragraphs.append(current)
            current = []
    if current:
        paragraphs.append(current)
    first = paragraphs.pop(0)
    usage = [l for l in first if re.match(r"(Usage: | {7})zbcheck", l)]
    about = [l for l in first if l not in usage]
    if not usage or not about:
        sys.exit("zbcheck-man: the help must begin with its usage lines and a description")
    out = ['.TH ZBCHECK 1 "" "zbcheck %s" "User Commands"' % version,
           ".SH NAME", "zbcheck \\- tells what the Zembra engine will do with a script",
           ".SH SYNOPSIS"]
    for l in usage:
        out += [".br", roff(re.sub(r"^(Usage: | {7})", "", l))]
    description = [".SH DESCRIPTION", roff(" ".join(l.strip() for l in about))]
    options, rest = [], []
    sections = {"Exit status:": "EXIT STATUS", "Environment:": "ENVIRONMENT"}
    for p in paragraphs:
        if p[0].startswith("  -"):
            options.append(".SH OPTIONS")
            for l in p:
                m = re.match(r"  (-[^\s,]*(?:, -\S+)?)\s+(.*)", l)
                if m:
                    options += [".TP", "\\fB" + roff(m.group(1)) + "\\fR", roff(m.group(2))]
                else:
                    options.append(roff(l.strip()))
            continue
        text = " ".join(l.strip() for l in p)
        head = next((h for h in sections if text.startswith(h)), None)
        if head:
            rest += [".SH " + sections[head], roff(text[len(head):].strip())]
        else:
            description += [".PP", roff(text)]  # a paragraph of the description
    out += description + options + rest
    out += [".SH SEE ALSO", "checks.md, beside the program: every code, with examples and fixes."]
    print("\n".join(out))


main()
