#!/usr/bin/env python3
"""Exits 0 when the JSON format's first finding is ZB001 at line 1, COLUMN
(positions.sh: a column past 2^31).
    json-column.py ZBCHECK_JSON_OUTPUT COLUMN"""
import json, sys
d = json.load(open(sys.argv[1]))["files"][0]["diagnostics"][0]
sys.exit(0 if (d["line"], d["column"], d["code"]) == (1, int(sys.argv[2]), "ZB001") else 1)
