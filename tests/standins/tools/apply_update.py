#!/usr/bin/env python3
"""Stand-in of the update tool: apply_update.py ARCHIVE --root FOLDER extracts the zip archive
over FOLDER, as a careful tool would: each new file is written whole beside the old one and then
renamed over it, so that a file is always either the old or the new one, never cut short. The old
file stays under its name with ".old-update" added (as a running program's file must on Windows),
listed in FOLDER/update/cleanup.txt for the next start before the new one takes its place.

  VRNHW_STANDIN_UPDATE_MODE (or VRNHW_STANDIN_MODE): fail (an "error" line, exit 1) |
                            done_fail ("done", then exit 2) | hang (waits for ever) |
                            flood ("progress" lines without end, as fast as they are taken) |
                            pause_start (before anything) | pause_half (after the first file) |
                            pause_end (after "done"): the tool writes its process id into the
                            file VRNHW_STANDIN_UPDATE_PAUSED and waits there to be killed (hang
                            and flood write it too, before they begin)
  VRNHW_STANDIN_RECORD: file to which one JSON line {tool, argv, cwd} is appended
  VRNHW_STANDIN_RECORD_ENV: when set, that line also holds the environment ("env")
  VRNHW_STANDIN_PATHS: windows: the clean-up list names the files as a Windows program sees them
                       (Z:\\x\\y for /x/y), set by the interpreter of the Windows tests
"""
import json
import os
import shutil
import sys
import time
import zipfile


def record(tool):
    path = os.environ.get("VRNHW_STANDIN_RECORD")
    if path:
        line = {"tool": tool, "argv": sys.argv, "cwd": os.getcwd()}
        if os.environ.get("VRNHW_STANDIN_RECORD_ENV"):
            line["env"] = dict(sorted(os.environ.items()))
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(line) + "\n")


def emit(**event):
    print(json.dumps(event), flush=True)


def note_pid():
    paused = os.environ.get("VRNHW_STANDIN_UPDATE_PAUSED", "")
    if paused:
        with open(paused + ".tmp", "w", encoding="utf-8") as f:
            f.write("%d\n" % os.getpid())
        os.replace(paused + ".tmp", paused)


def pause_if(mode, moment):
    if mode != "pause_" + moment:
        return
    note_pid()
    while True:
        time.sleep(60)


def reported(path):
    """A path as the caller spells it: a Windows launcher under Wine sees the Linux root as Z:."""
    if os.environ.get("VRNHW_STANDIN_PATHS") == "windows" and path.startswith("/"):
        return "Z:" + path.replace("/", "\\")
    return path


def keep_old(dst, old):
    """The old file under its ".old-update" name, while dst itself stays in place."""
    if os.path.exists(old):
        os.remove(old)
    try:
        os.link(dst, old)
    except OSError:
        shutil.copy2(dst, old)


def main():
    record("apply_update")
    mode = os.environ.get("VRNHW_STANDIN_UPDATE_MODE") or os.environ.get("VRNHW_STANDIN_MODE", "")
    args = sys.argv[1:]
    if len(args) != 3 or args[1] != "--root":
        print("usage: apply_update.py ARCHIVE --root FOLDER", file=sys.stderr)
        return 2
    archive, root = args[0], args[2]
    if mode == "hang":
        note_pid()
        while True:
            time.sleep(60)
    if mode == "flood":
        note_pid()
        i = 0
        while True:
            i += 1
            sys.stdout.write('{"ev": "progress", "done": %d, "total": 1000000000}\n' % i)
    if mode == "fail":
        emit(ev="error", message="apply_update: the stand-in was told to fail")
        return 1
    pause_if(mode, "start")
    try:
        zf = zipfile.ZipFile(archive)
    except (OSError, zipfile.BadZipFile) as e:
        emit(ev="error", message="apply_update: cannot open the archive: %s" % e)
        return 1
    root_abs = os.path.realpath(root)
    members = [m for m in zf.infolist() if not m.is_dir()]
    update_dir = os.path.join(root, "update")
    os.makedirs(update_dir, exist_ok=True)
    for i, member in enumerate(members, 1):
        dst = os.path.realpath(os.path.join(root, member.filename))
        if not dst.startswith(root_abs + os.sep):
            emit(ev="error", message="apply_update: unsafe path in the archive: %s" % member.filename)
            return 1
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        new = dst + ".new-update"
        with zf.open(member) as src, open(new, "wb") as out:
            shutil.copyfileobj(src, out)
            out.flush()
            os.fsync(out.fileno())
        mode_bits = (member.external_attr >> 16) & 0o777
        if mode_bits:
            os.chmod(new, mode_bits)
        if os.path.isfile(dst):
            old = dst + ".old-update"
            keep_old(dst, old)
            with open(os.path.join(update_dir, "cleanup.txt"), "a", encoding="utf-8") as f:
                f.write(reported(old) + "\n")
        os.replace(new, dst)
        emit(ev="progress", done=i, total=len(members))
        if i == 1 and len(members) > 1:
            pause_if(mode, "half")
    emit(ev="done")
    pause_if(mode, "end")
    return 2 if mode == "done_fail" else 0


if __name__ == "__main__":
    sys.exit(main())
