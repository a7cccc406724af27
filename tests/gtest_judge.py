#!/usr/bin/env python3
"""Runs a GoogleTest program and judges it by what it reports, not by its
exit code alone: under Wine a crashed program can end with exit code 0.

  gtest_judge.py [--emulator=WORD]... PROGRAM [ARGS...]

The --emulator words (e.g. wine) come before PROGRAM on the command line.
Passes (exit 0) only when the program exited with 0, printed no failed case
and no crash, printed its final "[  PASSED  ]" summary, and wrote a complete
XML report (--gtest_output, written only when the run ends) in which at
least one case ran and none failed. Otherwise prints why and exits 1.
The program's output is printed first, as it came.
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

FAILED_LINE = re.compile(r"^\[  FAILED  \] .*$", re.M)
FAILED_CASE = re.compile(r"^\[  FAILED  \] (\S+?),? (?:\(\d+ ms\)|where )", re.M)
SUMMARY = re.compile(r"^\[  PASSED  \] \d+ tests?\.", re.M)
# What Wine and its debugger print for an unhandled exception.
CRASH = re.compile(r"^(wine: Unhandled .*|Unhandled exception: .*)$", re.M)


def report_problems(xml_path):
    """Problems with the XML report, and the number of cases it says ran."""
    try:
        root = ET.parse(xml_path).getroot()
    except (OSError, ET.ParseError):
        return ["no complete XML report: the program ended before its summary"], 0
    ran = failed = 0
    for case in root.iter("testcase"):
        if case.get("status", "run") != "run" or case.get("result") in ("skipped", "suppressed"):
            continue
        ran += 1
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
    problems = []
    for attribute in ("failures", "errors"):
        if int(root.get(attribute, "0")) > 0:
            problems.append("report counts %s %s" % (root.get(attribute), attribute))
    if failed and not problems:
        problems.append("report lists %d failed case(s)" % failed)
    if ran == 0:
        problems.append("no test case ran (a filter that matches nothing?)")
    return problems, ran


def main(argv):
    emulator = []
    args = argv[1:]
    while args and args[0].startswith("--emulator="):
        emulator.append(args.pop(0)[len("--emulator="):])
    if not args:
        print(__doc__.strip())
        return 2
    with tempfile.TemporaryDirectory(prefix="zembra-gtest.") as tmp:
        xml_path = os.path.join(tmp, "report.xml")
        # A Windows program under Wine names the file through drive Z:.
        xml_arg = "Z:" + xml_path if emulator and xml_path.startswith("/") else xml_path
        log_path = os.path.join(tmp, "output.txt")
        # Output to a file, not a pipe: a process that the program leaves
        # behind must not keep the judge waiting for the pipe's end.
        with open(log_path, "wb") as log:
            try:
                rc = subprocess.run(emulator + args + ["--gtest_output=xml:" + xml_arg],
                                    stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT).returncode
            except OSError as e:
                print("judge: FAIL: cannot start %s: %s" % (" ".join(emulator + args[:1]), e))
                return 1
        with open(log_path, "rb") as log:
            raw = log.read()
        sys.stdout.buffer.write(raw)
        sys.stdout.flush()
        output = raw.decode("utf-8", "replace").replace("\r\n", "\n")

        problems = []
        if rc != 0:
            problems.append("exit code %d" % rc)
        crash = CRASH.search(output)
        if crash:
            problems.append("crashed: " + crash.group(1).strip())
        failed = sorted(set(FAILED_CASE.findall(output)))
        if failed:
            problems.append("%d case(s) failed: %s" % (len(failed), " ".join(failed)))
        elif FAILED_LINE.search(output):
            problems.append("printed " + FAILED_LINE.search(output).group(0).strip())
        if not SUMMARY.search(output):
            problems.append("no final [  PASSED  ] summary")
        xml_problems, ran = report_problems(xml_path)
        problems += xml_problems

    if problems:
        print("judge: FAIL: " + " / ".join(problems))
        return 1
    print("judge: PASS: %d case(s) ran and passed, exit code 0" % ran)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
