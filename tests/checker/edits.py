"""What the checker's table and property tests share about edits: applying a
finding's edit, the rule every edit is held to, and the engine's own scan
(engine/scan.cpp's scan_script, run under Wine by engine_scan.exe) of the
scripts it gives."""
import collections
import json
import os
import subprocess
import tempfile


def zbcheck_files(zbcheck, scripts):
    """The JSON report of each script (bytes), in one run."""
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, data in enumerate(scripts):
            paths.append(os.path.join(tmp, f"s{i}.zb"))
            with open(paths[-1], "wb") as f:
                f.write(data)
        files = []
        # In batches, so that no command line grows too long.
        for at in range(0, len(paths), 200):
            out = subprocess.run([zbcheck, "--format=json", *paths[at:at + 200]],
                                 capture_output=True).stdout
            files += json.loads(out)["files"]
        return files


def edit_bytes(d):
    """The edit's text as bytes, or None where JSON could not carry them
    (a byte that is not UTF-8 shows as U+FFFD)."""
    text = d["edit"]["text"]
    return None if "\ufffd" in text else text.encode("utf-8")


def apply_edit(script, d):
    """The script with the finding's edit applied to its physical line."""
    lines = script.split(b"\n")
    e = d["edit"]
    line = lines[d["line"] - 1]
    start = e["column"] - 1
    lines[d["line"] - 1] = line[:start] + edit_bytes(d) + line[start + e["length"]:]
    return b"\n".join(lines)


def edit_faults(before, after, d):
    """What is wrong with an edit, by the rule: its finding goes away (one of
    its code fewer), no warning comes that was not there as a finding, and
    the plan changes in nothing but what the finding names."""
    code = d["code"]
    all_before = collections.Counter(x["code"] for x in before["diagnostics"])
    all_after = collections.Counter(x["code"] for x in after["diagnostics"])
    warned_after = collections.Counter(x["code"] for x in after["diagnostics"] if x["severity"] == "warning")
    faults = []
    if all_after[code] >= all_before[code]:
        faults.append(f"its {code} stays")
    # The lone-CR edit parts the lines as the editor shows them: what their
    # joining hid (a "Title =" of its own line) comes then, rightly.
    # A note that becomes a warning is not new: fixing ZB017 shows the text
    # whose fault was a note while no window showed it.
    # Findings about the script as a whole (a text but no window, a directive
    # obeyed only in quoted text) an edit elsewhere shows without causing.
    new = [c for c in warned_after if warned_after[c] > all_before[c] and c != code and code != "ZB018"
           and c not in ("ZB016", "ZB017", "ZB020")]
    if new:
        faults.append(f"new warnings {new}")
    changed = [name for name, was, now in zip(PLAN_FIELDS, plan_of(before), plan_of(after)) if was != now]
    beyond = [name for name in changed if name not in named_effects(d)]
    if beyond:
        faults.append(f"the plan changes in {beyond}, which the finding does not name")
    return faults


PLAN_FIELDS = ("elevation", "console", "window", "title", "text")
# What of the plan each directive decides; the window's line carries its caption.
PHRASE_EFFECTS = {"func adminlock": {"elevation"}, "func console": {"console"},
                  "func window.new": {"window", "title"}, "Title =": {"title"},
                  "window.text =": {"text"}}


def named_effects(d):
    """The parts of the plan a finding's edit may change: those of the
    directives and strings its message and fix name. A Ctrl+Z byte or a
    lone CR is about all that follows it or joins to it."""
    if d["code"] in ("ZB013", "ZB018"):
        return set(PLAN_FIELDS)
    message = d["message"] + " " + d.get("fix", "")
    named = set()
    for phrase, fields in PHRASE_EFFECTS.items():
        if phrase in message:
            named |= fields
    if "caption" in message:
        named.add("title")
    if " text" in message:
        named.add("text")
    return named


def as_json_text(raw):
    """Bytes as zbcheck's JSON shows them: well-formed UTF-8 as it is, every
    other byte U+FFFD."""
    out = []
    i = 0
    while i < len(raw):
        for n in (4, 3, 2, 1):
            try:
                out.append(raw[i:i + n].decode("utf-8"))
                i += n
                break
            except UnicodeDecodeError:
                continue
        else:
            out.append("\ufffd")
            i += 1
    return "".join(out)


def plan_of(report):
    p = report["plan"]
    return (int(p["elevation"]), int(p["console"]), int(p["window"]), p["title"], p["text"])


def engine_scan(exe, scripts):
    """The engine's own scan of each script, read through the Windows C
    runtime's text mode under Wine: (elevation asked, console, window,
    caption, text), the strings as zbcheck's JSON shows them."""
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, data in enumerate(scripts):
            paths.append(os.path.join(tmp, f"e{i}.zb"))
            with open(paths[-1], "wb") as f:
                f.write(data)
        listing = "".join("Z:" + p.replace("/", "\\") + "\n" for p in paths)
        run = subprocess.run(["wine", exe], input=listing.encode(), capture_output=True)
        rows = run.stdout.decode("ascii", "replace").split()
    # Five fields a script.
    if len(rows) != 5 * len(scripts):
        raise SystemExit(f"FAIL: engine_scan gave {len(rows)} fields for {len(scripts)} scripts "
                         f"(exit {run.returncode}): {run.stderr.decode(errors='replace')[:500]}")
    plans = []
    for k in range(len(scripts)):
        e, c, w, title, text = rows[5 * k:5 * k + 5]
        strings = [as_json_text(b"" if s == "-" else bytes.fromhex(s)) for s in (title, text)]
        plans.append((int(e), int(c), int(w), *strings))
    return plans


def fix_faults(zbcheck, engine_exe, scripts):
    """--diff and then --fix on scripts (bytes) in one run each, in a folder
    of their own; what is wrong, one line each. --diff must be a patch that
    git apply and patch -p1 take and that gives what --fix writes; after
    --fix, nothing is left to fix, no code has more findings than before,
    and the engine's own scan of each fixed script is the plan zbcheck
    tells."""
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        names = [f"s{i}.zb" for i in range(len(scripts))]
        for name, data in zip(names, scripts):
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(data)
        before = zbcheck_files(zbcheck, scripts)
        diff = subprocess.run([zbcheck, "--diff", *names], cwd=tmp, capture_output=True)
        if diff.returncode not in (0, 1) or diff.stderr:
            faults.append(f"--diff exits {diff.returncode}: {diff.stderr[:300]!r}")
        patched = os.path.join(tmp, "patched")
        os.mkdir(patched)
        for name, data in zip(names, scripts):
            with open(os.path.join(patched, name), "wb") as f:
                f.write(data)
        # Taken as it stands: patch says when a hunk had to be looked for
        # away from the lines its header names.
        for tool in (["git", "apply", "--check", "-"], ["patch", "-p1", "--dry-run"], ["git", "apply", "-"]):
            run = subprocess.run(tool, cwd=patched, input=diff.stdout, capture_output=True)
            if run.returncode != 0 or b"offset" in run.stdout or b"fuzz" in run.stdout:
                faults.append(f"{' '.join(tool)} refuses the diff: {(run.stdout + run.stderr)[:300]!r}")
        fix = subprocess.run([zbcheck, "--fix", "--format=json", *names], cwd=tmp, capture_output=True)
        if fix.returncode not in (0, 1):
            faults.append(f"--fix exits {fix.returncode}: {fix.stderr[:300]!r}")
            return faults
        remaining = json.loads(fix.stdout)["files"]
        fixed = [open(os.path.join(tmp, name), "rb").read() for name in names]
        plans = engine_scan(engine_exe, fixed)
        for name, script, old, new, data, plan in zip(names, scripts, before, remaining, fixed, plans):
            shown = f"{script[:120]!r}"
            if data != open(os.path.join(patched, name), "rb").read():
                faults.append(f"{shown}: --diff applied is not what --fix wrote")
            left = [d["code"] for d in new["diagnostics"] if "edit" in d and not d.get("suppressed")]
            if left:
                faults.append(f"{shown}: --fix leaves {left} to fix in {data[:200]!r}")
            # As edit_faults holds each edit: no warning of a code more often
            # than there were findings of it, but for those about the whole
            # script and what a lone CR's edit shows.
            was = collections.Counter(d["code"] for d in old["diagnostics"])
            now = collections.Counter(d["code"] for d in new["diagnostics"] if d["severity"] == "warning")
            grown = [c for c in now if now[c] > was[c] and was["ZB018"] == 0
                     and c not in ("ZB016", "ZB017", "ZB020")]
            if grown:
                faults.append(f"{shown}: --fix brings more {grown}: {data[:200]!r}")
            if plan_of(new) != plan:
                faults.append(f"{shown}: fixed, zbcheck's plan {plan_of(new)} is not the engine's {plan}")
            if data == script and any("edit" in d for d in old["diagnostics"]):
                faults.append(f"{shown}: --fix changed nothing")
    return faults
