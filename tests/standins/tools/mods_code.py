#!/usr/bin/env python3
"""Stand-in of the mods tool, run in the install folder (the folder holding this tools folder).

  mods_code.py list   one report line of the mods folder (a plain line before it)
  mods_code.py build  "builds" the code of the switched-on patches and cheats: writes the
                      selection to MODS/.code-built, so that "list" no longer says "stale"

The mods folder is the setting "mods_dir" of varnhollow.cfg (relative to the install folder),
else "mods". Each folder in it is a mod: romfs/ (files named "new_*" are added, others
replace), exefs/*.ips (code patches), exefs/other/* (patches for another build), cheats/*.txt
(one cheat a line: "KIND NAME", KIND one of heading, data, code, master, keys, restore,
unsupported:WHY). The order comes from "mods_order" (new mods after it, by name), switched-off
mods from "mods_off", cheats from "cheats_on".

  VRNHW_STANDIN_MODS_MODE (or VRNHW_STANDIN_MODE): fail (exit 2, no report) |
                          broken (a report line that is not JSON, exit 0)
  VRNHW_STANDIN_RECORD: file to which one JSON line {tool, argv, cwd} is appended
  VRNHW_STANDIN_RECORD_ENV: when set, that line also holds the environment ("env")
"""
import json
import os
import sys

INSTALL = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def record(tool):
    path = os.environ.get("VRNHW_STANDIN_RECORD")
    if path:
        line = {"tool": tool, "argv": sys.argv, "cwd": os.getcwd()}
        if os.environ.get("VRNHW_STANDIN_RECORD_ENV"):
            line["env"] = dict(sorted(os.environ.items()))
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(line) + "\n")


def settings():
    values = {}
    try:
        with open(os.path.join(INSTALL, "varnhollow.cfg"), encoding="utf-8") as f:
            for line in f.read().split("\n"):
                key, sep, value = line.rstrip("\r").partition("=")
                if sep and key not in values:
                    values[key] = value
    except OSError:
        pass
    return values


def split(text, sep):
    return [x for x in text.split(sep) if x] if text else []


def selection(cfg):
    return "%s\n%s\n%s\n" % (cfg.get("mods_order", ""), cfg.get("mods_off", ""), cfg.get("cheats_on", ""))


def files_under(folder):
    out = []
    for dirpath, _, names in os.walk(folder):
        out += [os.path.relpath(os.path.join(dirpath, n), folder) for n in names]
    return sorted(out)


def read_cheats(mod_dir, name):
    cheats = []
    folder = os.path.join(mod_dir, "cheats")
    if not os.path.isdir(folder):
        return cheats
    for fname in sorted(os.listdir(folder)):
        if not fname.endswith(".txt"):
            continue
        with open(os.path.join(folder, fname), encoding="utf-8", errors="replace") as f:
            for line in f:
                kind, _, title = line.strip().partition(" ")
                if not kind:
                    continue
                cheat = {"kind": kind, "id": "%s/%d" % (name, len(cheats)), "name": title}
                if kind == "master":
                    cheat.update(kind="data", master=True)
                elif kind == "keys":
                    cheat.update(kind="data", keys=1)
                elif kind.startswith("unsupported:"):
                    cheat.update(kind="unsupported", why=kind.split(":", 1)[1])
                cheats.append(cheat)
    return cheats


def report(mods_dir, cfg):
    names = sorted(n for n in os.listdir(mods_dir) if os.path.isdir(os.path.join(mods_dir, n))) \
        if os.path.isdir(mods_dir) else []
    order = [n for n in split(cfg.get("mods_order", ""), "|") if n in names]
    order += [n for n in names if n not in order]
    off = set(split(cfg.get("mods_off", ""), "|"))
    mods = []
    taken = {}  # romfs file -> the higher mod that takes it
    for name in order:
        d = os.path.join(mods_dir, name)
        romfs = files_under(os.path.join(d, "romfs"))
        exefs = os.path.join(d, "exefs")
        mod = {"name": name, "enabled": name not in off, "romfs": bool(romfs),
               "replaced": sum(1 for f in romfs if not os.path.basename(f).startswith("new_")),
               "added": sum(1 for f in romfs if os.path.basename(f).startswith("new_")),
               "other_version": 0, "overridden": 0, "overridden_by": "",
               "patch_files": len([f for f in os.listdir(exefs) if f.endswith(".ips")]) if os.path.isdir(exefs) else 0,
               "other_build": len(files_under(os.path.join(exefs, "other"))),
               "problem": "", "cheats": read_cheats(d, name)}
        if mod["enabled"]:
            over = [taken[f] for f in romfs if f in taken]
            if over:
                mod["overridden"], mod["overridden_by"] = len(over), over[0]
            for f in romfs:
                taken.setdefault(f, name)
        if "|" in name:
            mod["problem"] = "bad_name"
        elif not any(os.path.isdir(os.path.join(d, s)) for s in ("romfs", "exefs", "cheats")):
            mod["problem"] = "empty"
        mods.append(mod)
    try:
        with open(os.path.join(mods_dir, ".code-built"), encoding="utf-8") as f:
            built = f.read()
    except OSError:
        built = None
    code = "stale" if built != selection(cfg) and mods else "ready"
    return {"code": code, "mods": mods, "cheats_on": split(cfg.get("cheats_on", ""), ",")}


def main():
    record("mods_code")
    mode = os.environ.get("VRNHW_STANDIN_MODS_MODE") or os.environ.get("VRNHW_STANDIN_MODE", "")
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    cfg = settings()
    mods_dir = cfg.get("mods_dir", "") or "mods"
    if not os.path.isabs(mods_dir):
        mods_dir = os.path.join(INSTALL, mods_dir)
    if mode == "fail":
        print("mods_code: the stand-in was told to fail", flush=True)
        return 2
    if command == "list":
        print("mods_code: reading %s" % mods_dir, flush=True)
        if mode == "broken":
            print("{\"mods\": [", flush=True)
            return 0
        print(json.dumps(report(mods_dir, cfg)), flush=True)
        return 0
    if command == "build":
        print("mods_code: building the code of %s" % mods_dir, flush=True)
        print("", flush=True)
        if os.path.isdir(mods_dir):
            with open(os.path.join(mods_dir, ".code-built"), "w", encoding="utf-8") as f:
                f.write(selection(cfg))
        print("mods_code: done", flush=True)
        return 0
    print("usage: mods_code.py list|build", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
