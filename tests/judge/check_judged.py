#!/usr/bin/env python3
"""Fails when a CTest entry runs a GoogleTest program other than through the
judge, e.g. by its path instead of its target name.

  check_judged.py BUILD_DIR PROGRAM_LIST JUDGE_WORD...
    PROGRAM_LIST  the GoogleTest programs' files, one a line
"""
import json
import os
import subprocess
import sys


def main(argv):
    if len(argv) < 4:
        print(__doc__.strip())
        return 2
    build_dir, program_list, judge = argv[1], argv[2], argv[3:]
    with open(program_list, encoding="utf-8") as f:
        programs = {os.path.normcase(os.path.realpath(line.strip())) for line in f if line.strip()}
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir,
                           capture_output=True, text=True)
    if shown.returncode != 0:
        print("cannot list the tests: " + shown.stderr.strip())
        return 2
    tests = json.loads(shown.stdout).get("tests", [])
    judged = unjudged = 0
    for test in tests:
        command = test.get("command", [])
        runs = [w for w in command if os.path.normcase(os.path.realpath(w)) in programs]
        if not runs:
            continue
        # CTest gives the interpreter (judge[0]) as a full path.
        if command[1:len(judge)] == judge[1:] and command[len(judge):len(judge) + 1] == runs[:1]:
            judged += 1
        else:
            unjudged += 1
            print("FAIL: %s runs %s without the judge: %s" % (test["name"], runs[0], " ".join(command)))
    if not programs or not judged:
        print("FAIL: no entry runs a GoogleTest program through the judge")
        return 1
    if unjudged:
        return 1
    print("judge: all %d entries that run one of %d GoogleTest programs go through it" % (judged, len(programs)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
