#!/usr/bin/env python3
"""Stand-in of the update tool: apply_update.py ARCHIVE --root FOLDER extracts the zip archive
over FOLDER. A file that exists already is first renamed with ".old-update" added (as a running
program's file must be on Windows) and listed in FOLDER/update/cleanup.txt for the next start.

  VRNHW_STANDIN_UPDATE_MODE (or VRNHW_STANDIN_MODE): fail (an "error" line, exit 1) |
                            done_fail ("done", then exit 2) | hang
  VRNHW_STANDIN_RECORD: file to which one JSON line {tool, argv, cwd} is appended
"""
import json
import os
import sys
import time
import zipfile


def record(tool):
    path = os.environ.get("VRNHW_STANDIN_RECORD")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"tool": tool, "argv": sys.argv, "cwd": os.getcwd()}) + "\n")


def emit(**event):
    print(json.dumps(event), flush=True)


def main():
    record("apply_update")
    mode = os.environ.get("VRNHW_STANDIN_UPDATE_MODE") or os.environ.get("VRNHW_STANDIN_MODE", "")
    args = sys.argv[1:]
    if len(args) != 3 or args[1] != "--root":
        print("usage: apply_update.py ARCHIVE --root FOLDER", file=sys.stderr)
        return 2
    archive, root = args[0], args[2]
    if mode == "hang":
        while True:
            time.sleep(60)
    if mode == "fail":
        emit(ev="error", message="apply_update: the stand-in was told to fail")
        return 1
    try:
        zf = zipfile.ZipFile(archive)
    except (OSError, zipfile.BadZipFile) as e:
        emit(ev="error", message="apply_update: cannot open the archive: %s" % e)
        return 1
    root_abs = os.path.realpath(root)
    members = [m for m in zf.infolist() if not m.is_dir()]
    left_behind = []
    for i, member in enumerate(members, 1):
        dst = os.path.realpath(os.path.join(root, member.filename))
        if not dst.startswith(root_abs + os.sep):
            emit(ev="error", message="apply_update: unsafe path in the archive: %s" % member.filename)
            return 1
        if os.path.isfile(dst):
            old = dst + ".old-update"
            if os.path.exists(old):
                os.remove(old)
            os.rename(dst, old)
            left_behind.append(old)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        with zf.open(member) as src, open(dst, "wb") as out:
            out.write(src.read())
        mode_bits = (member.external_attr >> 16) & 0o777
        if mode_bits:
            os.chmod(dst, mode_bits)
        emit(ev="progress", done=i, total=len(members))
    update_dir = os.path.join(root, "update")
    os.makedirs(update_dir, exist_ok=True)
    with open(os.path.join(update_dir, "cleanup.txt"), "a", encoding="utf-8") as f:
        for path in left_behind:
            f.write(path + "\n")
    emit(ev="done")
    return 2 if mode == "done_fail" else 0


if __name__ == "__main__":
    sys.exit(main())
