#!/usr/bin/env python3
"""Members per class under src/ (methods and data members, public and
private; constructors, destructors and deleted copies left out), largest
first. Usage: scripts/class-sizes.py [min] [paths...]"""
import collections
import json
import pathlib
import subprocess
import sys

root = pathlib.Path(__file__).resolve().parent.parent
minimum = int(sys.argv[1]) if len(sys.argv) > 1 else 20
paths = sys.argv[2:] or [str(p) for p in sorted((root / "src").rglob("*.h"))]
out = subprocess.run(
    ["ctags", "--output-format=json", "--fields=+KZs", "--c++-kinds=+p", "-f", "-", *paths],
    check=True, capture_output=True, text=True).stdout
members = collections.defaultdict(set)
for line in out.splitlines():
    tag = json.loads(line)
    if tag.get("scopeKind") not in ("class", "struct"):
        continue
    if tag["kind"] not in ("prototype", "function", "member"):
        continue
    cls = tag["scope"].split("::")[-1]
    name = tag["name"]
    pattern = tag.get("pattern", "")
    if name in (cls, "~" + cls) or "= delete" in pattern:
        continue
    # Overloads count once each: the signature tells them apart.
    members[(tag["path"].replace(str(root) + "/", ""), tag["scope"])].add(
        (name, tag.get("signature", "")))
for (path, scope), names in sorted(members.items(), key=lambda kv: -len(kv[1])):
    if len(names) >= minimum:
        print(f"{len(names):4d}  {scope}  ({path})")
