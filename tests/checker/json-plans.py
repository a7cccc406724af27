#!/usr/bin/env python3
"""The JSON format's plans of the fixtures and examples (check-fixtures.sh):
one valid document, each plan as the engine's scan leaves it.
    json-plans.py ZBCHECK_JSON_OUTPUT"""
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
plans = {f["path"].split("/")[-1]: f["plan"] for f in doc["files"]}
want = {
    "zb006-other-string.zb": dict(window=True, title="A", text="A"),
    "zb007-unclosed.zb": dict(window=True, title="", text=""),
    "zb018-lone-cr.zb": dict(console=True, window=True, title="cr"),
    "zb012-utf16.zb": dict(console=False, window=False, title="Zembra App"),
    "zb014-non-ascii.zb": dict(title="Gr\u00fc\u00dfe"),
    "zb020-quoted.zb": dict(console=True, window=True, text="Type func console to start"),
    "zb007-quote-past-border.zb": dict(window=True, title=""),
    "json-bytes.zb": dict(title="tab\there \x01 \ufffd \ufffd( \u20ac"),
    "zb013-ctrl-z.zb": dict(console=True, window=False),
    "clean-utf8-bom.zb": dict(elevation=True, title="BOM"),
    "zb004-adminlock-late.zb": dict(elevation=False, console=True),
    "admin.zb": dict(elevation=True, console=True, window=True, title="Running elevated"),
}
bad = 0
for name, fields in want.items():
    for key, value in fields.items():
        if plans[name][key] != value:
            print(f"FAIL: json {name}: plan {key} is {plans[name][key]!r}, expected {value!r}")
            bad += 1
for f in doc["files"]:
    for d in f["diagnostics"]:
        if set(d) < {"line", "column", "severity", "code", "message", "explanation"}:
            print(f"FAIL: json {f['path']}: diagnostic lacks fields: {d}")
            bad += 1
sys.exit(1 if bad else 0)
