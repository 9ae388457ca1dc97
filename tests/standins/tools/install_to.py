#!/usr/bin/env python3
"""Stand-in of the builder copy: install_to.py FOLDER copies this tools folder and the
VERSION.txt beside it into FOLDER, with "progress" lines.

  VRNHW_STANDIN_INSTALL_MODE (or VRNHW_STANDIN_MODE): fail (an "error" line, exit 1) |
                             crash (exit 2, nothing copied) | hang (waits before copying)
  VRNHW_STANDIN_RECORD: file to which one JSON line {tool, argv, cwd} is appended
  VRNHW_STANDIN_RECORD_ENV: when set, that line also holds the environment ("env")
"""
import json
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def record(tool):
    path = os.environ.get("VRNHW_STANDIN_RECORD")
    if path:
        line = {"tool": tool, "argv": sys.argv, "cwd": os.getcwd()}
        if os.environ.get("VRNHW_STANDIN_RECORD_ENV"):
            line["env"] = dict(sorted(os.environ.items()))
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(line) + "\n")


def main():
    record("install_to")
    mode = os.environ.get("VRNHW_STANDIN_INSTALL_MODE") or os.environ.get("VRNHW_STANDIN_MODE", "")
    if len(sys.argv) != 2:
        print("usage: install_to.py FOLDER", file=sys.stderr)
        return 2
    target = sys.argv[1]
    if mode == "crash":
        return 2
    if mode == "hang":
        while True:
            time.sleep(60)
    if mode == "fail":
        print(json.dumps({"ev": "error", "id": "tools", "code": "tools"}), flush=True)
        return 1
    files = []
    for dirpath, _, names in os.walk(HERE):
        if "__pycache__" in dirpath:
            continue
        files += [os.path.join(dirpath, n) for n in sorted(names)]
    if os.path.isfile(os.path.join(ROOT, "VERSION.txt")):
        files.append(os.path.join(ROOT, "VERSION.txt"))
    for i, src in enumerate(files, 1):
        dst = os.path.join(target, os.path.relpath(src, ROOT))
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)
        print(json.dumps({"ev": "progress", "done": i, "total": len(files)}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
