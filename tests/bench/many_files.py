"""Scripts a second when one zbcheck process checks many small files.

many_files.py ZBCHECK [COUNT] [ROUNDS]: writes COUNT small scripts (the
examples, in turn) into a temporary folder, then checks them all in one
process, by name and, where zbcheck takes folders, as the folder; prints
the median of ROUNDS runs of each.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    here = os.path.dirname(os.path.abspath(__file__))
    examples = os.path.join(here, "..", "..", "examples")
    bodies = [open(os.path.join(examples, name), "rb").read()
              for name in sorted(os.listdir(examples)) if name.endswith(".zb")]
    folder = tempfile.mkdtemp(prefix="zb-many-")
    try:
        names = []
        for i in range(count):
            sub = os.path.join(folder, "s", f"{i // 1000:03d}")
            os.makedirs(sub, exist_ok=True)
            name = os.path.join(sub, f"{i:06d}.zb")
            with open(name, "wb") as f:
                f.write(bodies[i % len(bodies)])
            names.append(os.path.relpath(name, folder))
        ways = {"names": names}
        if subprocess.run([program, "--help"], capture_output=True).stdout.find(b"FOLDER") >= 0:
            ways["folder"] = ["s"]
        for way, args in ways.items():
            times = []
            for _ in range(rounds):
                start = time.perf_counter()
                # Through xargs, as a shell would pass that many names.
                run = subprocess.run(["xargs", "-0", program, "--format=gcc"],
                                     input=b"\0".join(a.encode() for a in args), cwd=folder,
                                     stdout=subprocess.DEVNULL)
                times.append(time.perf_counter() - start)
                if run.returncode not in (0, 1, 123):
                    sys.exit(f"zbcheck failed: {run.returncode}")
            best = statistics.median(times)
            print(f"many files ({way}): {count} scripts in {best:.3f} s, "
                  f"{count / best:,.0f} scripts a second (median of {rounds})")
    finally:
        shutil.rmtree(folder)


main()
