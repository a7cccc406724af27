#!/usr/bin/env python3
"""zbcheck --format=sarif, held against the SARIF multitool (npm, pinned by
package-lock.json here, installed into the build on first use) with its
SARIF rules and its rules for GitHub's ingestion: no error and no warning.
Then what the log says: columns in UTF-16 code units, fixes, silenced
findings, fingerprints that do not move when a line is added above, and an
unreadable file as a notification with the exit status.

    sarif.py ZBCHECK SOURCE_DIR TOOLS_DIR
"""
import filecmp
import json
import os
import shutil
import subprocess
import sys
import tempfile

zbcheck, source, tools = sys.argv[1:4]
here = os.path.join(source, "tests", "sarif")
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


# --- The multitool, as the lock file pins it ---------------------------------------

def multitool_in(folder):
    return os.path.join(folder, "node_modules", "@microsoft", "sarif-multitool", "bin.js")


def installed(folder):
    lock = os.path.join(folder, "package-lock.json")
    return (os.path.exists(multitool_in(folder)) and os.path.exists(lock)
            and filecmp.cmp(lock, os.path.join(here, "package-lock.json"), shallow=False))


# Installed beside the tools folder and moved into place in one rename, so
# that CTest runs sharing a build (scripts/stress.sh) never start a tool that
# another run is still writing ("Text file busy").
if not installed(tools):
    parent = os.path.dirname(os.path.abspath(tools))
    os.makedirs(parent, exist_ok=True)
    fresh = tempfile.mkdtemp(prefix=".sarif-tools.", dir=parent)
    for name in ("package.json", "package-lock.json"):
        shutil.copy(os.path.join(here, name), fresh)
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=fresh, check=True)
    fresh_native = os.path.join(fresh, "node_modules", "@microsoft", "sarif-multitool-linux",
                                "Sarif.Multitool")
    os.chmod(fresh_native, os.stat(fresh_native).st_mode | 0o100)  # its install script may not have run
    if os.path.exists(tools) and not installed(tools):
        stale = tempfile.mkdtemp(prefix=".sarif-tools-old.", dir=parent)
        try:
            os.rename(tools, os.path.join(stale, "tools"))
        except OSError:
            pass  # another run moved it first
        shutil.rmtree(stale, ignore_errors=True)
    try:
        os.rename(fresh, tools)
    except OSError:
        if not installed(tools):
            raise
        shutil.rmtree(fresh, ignore_errors=True)  # another run's install is in place
tool = multitool_in(tools)


def validate(log):
    """The multitool's findings about log, as (level, rule id, message)."""
    out = log + ".validation.sarif"
    # bin.js runs the tool through a shell: the lists need their quotes.
    p = subprocess.run(["node", tool, "validate", log, "--rule-kind", '"Sarif;Gh"',
                        "--level", '"Error;Warning;Note"', "--output", out, "--log", "ForceOverwrite"],
                       capture_output=True, text=True)
    if p.returncode != 0 or not os.path.exists(out):
        return [("error", "multitool", p.stdout + p.stderr)]
    with open(out) as f:
        v = json.load(f)
    found = []
    for run in v["runs"]:
        for r in run.get("results", []):
            args = r.get("message", {}).get("arguments", [])
            found.append((r.get("level", "warning"), r.get("ruleId"), " ".join(args)))
        for inv in run.get("invocations", []):
            for n in inv.get("toolExecutionNotifications", []) + inv.get("toolConfigurationNotifications", []):
                if n.get("level", "warning") in ("error", "warning"):
                    found.append((n["level"], "notification", n.get("message", {}).get("text", "")))
    return found


tmp = tempfile.mkdtemp(prefix="zbsarif-")
os.chdir(tmp)


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)
    return name


def sarif(*args):
    p = subprocess.run([zbcheck, "--format=sarif", *args], capture_output=True)
    return p.returncode, json.loads(p.stdout)


# The validator can fail: a log with a broken region and a missing rule text.
broken = {"version": "2.1.0", "runs": [{"tool": {"driver": {"name": "x", "rules": [{"id": "A"}]}},
          "results": [{"ruleId": "A", "message": {"text": "m"}, "locations": [{"physicalLocation": {
              "artifactLocation": {"uri": "/abs.zb"}, "region": {"startLine": 0}}}]}]}]}
with open("broken.sarif", "w") as f:
    json.dump(broken, f)
bad = [x for x in validate("broken.sarif") if x[0] in ("error", "warning")]
check(len(bad) > 0 and all(x[1] != "multitool" for x in bad),
      "the multitool finds the faults of a broken log: %s" % sorted(set(x[1] for x in bad)))

# One log for many files: the examples, the fixtures of every code, a
# silenced finding, a fix, non-ASCII text in UTF-8 and in Windows-1252.
fixtures = os.path.join(source, "tests", "checker", "fixtures")
os.makedirs("src", exist_ok=True)
files = []
for folder in (os.path.join(source, "examples"), fixtures):
    for name in sorted(os.listdir(folder)):
        p = os.path.join(folder, name)
        if os.path.isfile(p) and os.path.getsize(p) < 1 << 20:
            shutil.copy(p, os.path.join("src", name))
            files.append(os.path.join("src", name))
files.append(write("src/utf8.zb", 'window.text = "café 😀" Func Console\nfunc window.new Title = "x"\n'.encode()))
files.append(write("src/ansi.zb", b'func window.new Title = "caf\xe9" Func Console\n'))
# Findings after 2-, 3- and 4-byte characters on their own line, and ones
# over non-ASCII text itself.
files.append(write("src/after.zb", 'func window.new Title= "\u20ac\u00e9" Title= "\U0001F600" Func Console\n'
                   'window.text = "na\u00efve \u20ac" Func Console\n'.encode()))
files.append(write("src/silenced.zb", b"func window.new Title = \"x\"\nfunc Console // zbcheck: ignore ZB001\n"
                   b"window text = \"y\"\n// zbcheck: ignore ZB005\n"))
status, log = sarif("--ignore=ZB015", *files)
with open("all.sarif", "w") as f:
    json.dump(log, f)
found = validate("all.sarif")
bad = [x for x in found if x[0] in ("error", "warning")]
check(bad == [], "the multitool: no error and no warning over %d files (%d notes)%s"
      % (len(files), len(found) - len(bad), "".join("\n  %s %s %s" % x for x in bad[:20])))

run = log["runs"][0]
results = run["results"]
rules = run["tool"]["driver"]["rules"]
check(run["columnKind"] == "utf16CodeUnits", "the column kind is declared")
# Each code's help is its section of docs/checks.md: the anchor GitHub makes
# of the heading (lower case, blanks as "-", other punctuation dropped).
import re
with open(os.path.join(source, "docs", "checks.md"), encoding="utf-8") as f:
    headings = re.findall(r"^### (ZB\d{3}.*)$", f.read(), flags=re.M)
anchors = {h[:5]: re.sub(r"[^a-z0-9 _-]", "", h.lower()).replace(" ", "-") for h in headings}
helps = {r["id"]: r["helpUri"].split("#")[1] for r in rules}
wrong = {c: (a, helps.get(c)) for c, a in anchors.items() if helps.get(c) != a}
check(len(anchors) >= 20 and not wrong, "each documented code's help is its section: %r" % wrong)
check(all(rules[r["ruleIndex"]]["id"] == r["ruleId"] for r in results), "each result's rule index names its rule")
# A rule's name is its title's words run together: "UTF-8" stays one word.
names = {r["id"]: r["name"] for r in rules}
check(names.get("ZB014") == "Utf8BytesInTheCaptionOrTheText" and names.get("ZB009") == "QuotedStringCutInsideUtf8Character"
      and all(re.fullmatch(r"(?:[A-Z][a-z0-9]+)+", n) for n in names.values()),
      "rule names keep their words: %r" % {c: names.get(c) for c in ("ZB001", "ZB014")})
# Links go to the documentation that ships with the program (a file that is
# there) or nowhere: never to an address the project does not control.
links = [r.get("helpUri") for r in rules] + [run["tool"]["driver"].get("informationUri")]
check(all(l is None or (l.startswith("file:///") and os.path.isfile(l[7:].split("#")[0])) for l in links),
      "every link is to the shipped documentation: %r" % sorted(set(str(l).split("#")[0] for l in links)))


def locations(log):
    """Every artifactLocation of a log: results, fixes and notifications."""
    found = []
    for run in log["runs"]:
        for r in run["results"]:
            found += [l["physicalLocation"]["artifactLocation"] for l in r["locations"]]
            found += [c["artifactLocation"] for f in r.get("fixes", []) for c in f["artifactChanges"]]
        for inv in run["invocations"]:
            for n in inv.get("toolExecutionNotifications", []):
                found += [l["physicalLocation"]["artifactLocation"] for l in n.get("locations", [])]
    return found


scheme = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
# A relative URI needs its base to be placed in the repository; an absolute
# one may have none.
wrong = [a for a in locations(log) if not scheme.match(a["uri"]) and a.get("uriBaseId") != "SRCROOT"
         or scheme.match(a["uri"]) and "uriBaseId" in a]
check(len(locations(log)) > 40 and not wrong, "each relative location has SRCROOT as its base: %r" % wrong[:3])
# The region is the snippet's UTF-16 units, and stands where the snippet
# stands in its context, whatever comes before it on the line.
wrong = []
for r in results:
    loc = r["locations"][0]["physicalLocation"]
    reg, ctx = loc["region"], loc.get("contextRegion")
    if "snippet" not in reg:
        continue
    units = len(reg["snippet"]["text"].encode("utf-16-le")) // 2
    text = ctx["snippet"]["text"].encode("utf-16-le") if ctx else b""
    at = 2 * (reg["startColumn"] - ctx.get("startColumn", 1)) if ctx else 0
    if reg["endColumn"] - reg["startColumn"] != units or (ctx and text[at:at + 2 * units].decode("utf-16-le") != reg["snippet"]["text"]):
        wrong.append((r["ruleId"], reg, ctx))
after = [r for r in results if r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"] == "src/after.zb"]
check(len(after) >= 4 and not wrong, "regions after non-ASCII text cover their snippet exactly: %r" % wrong[:3])
check(run["invocations"][0]["exitCode"] == status == 1, "the exit status in the invocation: %d" % status)


def results_of(uri):
    return [r for r in results if r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"] == uri]


def region(r):
    return r["locations"][0]["physicalLocation"]["region"]


line = 'window.text = "café 😀" Func Console'
r = [x for x in results_of("src/utf8.zb") if x["ruleId"] == "ZB001"]
col = len(line[:line.index("Func")].encode("utf-16-le")) // 2 + 1
check(r and region(r[0])["startColumn"] == col and region(r[0])["endColumn"] == col + 12,
      "UTF-16 columns after \"é 😀\": %r, want %d" % (r and region(r[0]), col))
check(r and region(r[0])["snippet"]["text"] == "Func Console", "the snippet is the bytes concerned")
check(r and r[0].get("fixes") and r[0]["fixes"][0]["artifactChanges"][0]["replacements"][0]["insertedContent"]["text"]
      == "func console", "the fix as an edit: %r" % (r and r[0].get("fixes")))
r = [x for x in results_of("src/ansi.zb") if x["ruleId"] == "ZB001"]
text = 'func window.new Title = "café" Func Console'
check(r and region(r[0])["startColumn"] == text.index("Func") + 1, "Windows-1252: one column a byte: %r" % (r and region(r[0])))
check(not [x for x in results_of("src/ansi.zb") if x["ruleId"] == "ZB014"], "no ZB014 for Windows-1252")
s = results_of("src/silenced.zb")
check([(x["ruleId"], x.get("suppressions", [{}])[0].get("kind")) for x in s]
      == [("ZB001", "inSource"), ("ZB003", None), ("ZB024", None)],
      "silenced in the file, kept and marked; a stale comment a note: %r"
      % [(x["ruleId"], x.get("suppressions")) for x in s])
check(any(x["ruleId"] == "ZB015" and x.get("suppressions", [{}])[0].get("kind") == "external" for x in results),
      "--ignore marks as external")
check([x["level"] for x in s if x["ruleId"] == "ZB024"] == ["note"] and rules[23]["defaultConfiguration"]["level"] == "note",
      "a stale comment is a note: %r" % [x["level"] for x in s])
z = results_of("src/zb025-commented.zb")
check([(x["ruleId"], x["level"], bool(x.get("fixes"))) for x in z]
      == [("ZB025", "warning", True), ("ZB025", "note", True), ("ZB025", "warning", True)],
      "directives after a comment mark: warnings, a note where another line does the same, each with its fix: %r"
      % [(x["ruleId"], x["level"], x.get("fixes")) for x in z])

# Fingerprints stay when a line is added above.
base = b"// a script\nfunc Console\nwindow text = \"x\"\nfunc window.new Title= \"y\"\n"
write("fp.zb", base)
_, one = sarif("fp.zb")
write("fp.zb", b"// one more line above\n" + base)
_, two = sarif("fp.zb")
prints = [[(r["ruleId"], r["partialFingerprints"]["zbcheck/v1"]) for r in l["runs"][0]["results"]] for l in (one, two)]
lines = [[region(r)["startLine"] for r in l["runs"][0]["results"]] for l in (one, two)]
check(prints[0] == prints[1] and len(prints[0]) >= 3, "fingerprints unchanged by a line above: %r" % prints)
check([x + 1 for x in lines[0]] == lines[1], "while the lines move: %r" % lines)
write("fp.zb", base.replace(b"func Console", b"func Consol"))
_, three = sarif("fp.zb")
changed = [(r["ruleId"], r["partialFingerprints"]["zbcheck/v1"]) for r in three["runs"][0]["results"]]
check(changed[0] != prints[0][0], "a changed line changes its fingerprint")
# Two identical lines are two alerts, not one merged.
write("twice.zb", b"func Console\nfunc Console\n")
_, twice = sarif("twice.zb")
same = [r["partialFingerprints"]["zbcheck/v1"] for r in twice["runs"][0]["results"] if r["ruleId"] == "ZB001"]
check(len(same) == 2 and same[0] != same[1], "two identical lines get two fingerprints: %r" % same)

# An unreadable file: a notification, and the exit status 2.
status, log = sarif("fp.zb", "missing.zb")
inv = log["runs"][0]["invocations"][0]
notes = inv.get("toolExecutionNotifications", [])
check(status == 2 and inv["exitCode"] == 2 and inv["executionSuccessful"] is False, "exit status 2 in the invocation")
check(len(notes) == 1 and notes[0]["level"] == "error" and "missing.zb" in notes[0]["message"]["text"],
      "the unreadable file as a notification: %r" % notes)
with open("missing.sarif", "w") as f:
    json.dump(log, f)
bad = [x for x in validate("missing.sarif") if x[0] in ("error", "warning")]
check(bad == [], "that log passes the multitool too: %r" % bad)

# Names and paths: a name that would read as a scheme is encoded; an absolute
# path inside the run's folder is relative to it; one outside is a file: URI
# with no base, and said, as a scanning service cannot place it.
# A folder whose name begins with the run's folder's name is another folder
# (T/proj2 beside T/proj), and "../" climbs out of it.
outside = tempfile.mkdtemp(prefix="zbsarif-outside-")
os.makedirs(tmp + "2", exist_ok=True)
up = "../%s-up.zb" % os.path.basename(tmp)
paths = [write("x:y.zb", b"func Console\n"), os.path.join(tmp, "src", "utf8.zb"),
         write(os.path.join(outside, "far away.zb"), b"func Console\n"),
         write(os.path.join(tmp + "2", "a.zb"), b"func Console\n"), write(up, b"func Console\n")]
status, log = sarif(*paths)
got = [(r["locations"][0]["physicalLocation"]["artifactLocation"]) for r in log["runs"][0]["results"]]
uris = sorted(set((a["uri"], a.get("uriBaseId")) for a in got))
want = sorted({("x%3Ay.zb", "SRCROOT"), ("src/utf8.zb", "SRCROOT"),
               ("file://" + outside.replace(" ", "%20") + "/far%20away.zb", None),
               ("file://" + tmp + "2/a.zb", None), (up, "SRCROOT")})
notes = [n["message"]["text"] for n in log["runs"][0]["invocations"][0].get("toolExecutionNotifications", [])]
check(uris == want, "URIs of odd names and absolute paths: %r" % uris)
said = lambda name: [n for n in notes if name in n and "outside" in n]
check(len(notes) == 3 and said("far away.zb") and said(tmp + "2/a.zb") and said(up),
      "each path outside is said, a folder of a longer name and ../ too: %r" % notes)
with open("paths.sarif", "w") as f:
    json.dump(log, f)
bad = [x for x in validate("paths.sarif") if x[0] in ("error", "warning")]
check(bad == [], "that log passes the multitool too: %r" % bad)

# Size: snippets and context are bounded windows, whatever the line's length;
# the figures are printed.
import time
unit = 'func window.new Title= "caf\u00e9" '.encode()
for name, size in [("one-line.zb", 63 * 1024), ("long.zb", 1 << 20)]:
    write(name, unit * (size // len(unit)))
    began = time.time()
    with open(name + ".sarif", "wb") as out:
        p = subprocess.Popen([zbcheck, "--format=sarif", name], stdout=out)
        _, _, usage = os.wait4(p.pid, 0)
    took = time.time() - began
    with open(name + ".sarif", "rb") as f:
        data = f.read()
    n = len(json.loads(data)["runs"][0]["results"])
    print("SARIF of a %d-byte line with %d results: %d bytes in %.2f s, peak memory %d KiB"
          % (size, n, len(data), took, usage.ru_maxrss))
    check(n >= 1000 and len(data) < 5 << 20, "%s: the log stays small: %d bytes" % (name, len(data)))
    # Each context is the snippet and at most 100 characters either side.
    wide = []
    for r in json.loads(data)["runs"][0]["results"]:
        loc = r["locations"][0]["physicalLocation"]
        ctx, reg = loc.get("contextRegion"), loc["region"]
        if ctx and len(ctx["snippet"]["text"]) > len(reg.get("snippet", {}).get("text", "")) + 200:
            wide.append((reg, ctx["startColumn"], ctx["endColumn"]))
    check(not wide, "%s: context within 100 characters of the snippet: %r" % (name, wide[:2]))

# A file's results in a log of many are its results alone: each file's
# lines are read again from its own stream, though the next file may be
# opened at the closed one's address (a long first line, then short ones
# with a finding at the same offset).
together = [write("long.zb", b"func  window.new Title = \"x\" " + b"and so on " * 30 + b"\r\n"),
            write("short.zb", b"func  window.new\r\"quoted\"\r\r\nwindow.text = \"y\"\n"),
            write("shorter.zb", b"Func Console\n")]
_, log = sarif(*together)
wrong = []
for name in together:
    _, alone = sarif(name)
    mine = [r["locations"] for r in log["runs"][0]["results"]
            if r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"] == name]
    if mine != [r["locations"] for r in alone["runs"][0]["results"]] or not mine:
        wrong.append(name)
check(not wrong, "each file's locations in one log of three are its locations alone: %r" % wrong)

# Results per run: code scanning takes at most 25,000; beyond the cap the
# most severe are kept (no note while warnings are left out), the run says
# so, and the exit status stays true.
many = [write("many%02d.zb" % i, b"func window.new Title= \"x\"\n" * 1000) for i in range(26)]
many.append(write("note.zb", b"func window.new Title = \"x\" // zbcheck: ignore ZB003\n"))
status, log = sarif(*many)
run = log["runs"][0]
notes = [n["message"]["text"] for n in run["invocations"][0].get("toolExecutionNotifications", [])]
check(len(run["results"]) < 25000 and all(r["level"] == "warning" for r in run["results"]),
      "%d results kept, warnings only" % len(run["results"]))
check(any("25000" in n for n in notes) and status == 1 and run["invocations"][0]["exitCode"] == 1,
      "the cap is said and the exit status is kept: %r, %d" % (notes[-1:], status))

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
