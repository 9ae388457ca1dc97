#!/usr/bin/env python3
"""Stand-in of the port's builder for the launcher's tests.

  setup.py --check-dump FOLDER --json
      one "dump" verdict line, judged from the folder's contents:
      FOLDER (or one folder in it) must hold exefs/main beginning with "WOTM" and
      romfs/version.txt holding "1.4.3"; a .nsp/.xci file is an encrypted package.
  setup.py --json --cpus N [--dump FOLDER] [--full] --platform windows|linux|both
      the event lines of a preparation, then the built game in the install folder
      (the folder that holds this tools folder).

Variants through the environment (VRNHW_STANDIN_MODE applies where the own one is unset):
  VRNHW_STANDIN_CHECK_MODE  crash (exit 3, no line) | silent (exit 0, no line) |
                            nopath / nullpath (the verdict without "path" / with "path": null)
  VRNHW_STANDIN_SETUP_MODE  fail (error event on compile) | crash (exit 3 after romfs) |
                            hang (waits after the check step) | ask (a warn case and the
                            hardware question) | stop (a stop case and the question)
  VRNHW_STANDIN_DELAY       seconds between events (default 0)
  VRNHW_STANDIN_GAME        the game stand-in to install (default: Varnhollow.exe beside this file)
  VRNHW_STANDIN_RECORD      file to which one JSON line {tool, argv, cwd} is appended
  VRNHW_STANDIN_RECORD_ENV  when set, the line also holds the environment ("env")
  VRNHW_STANDIN_PATHS       windows: the verdict names its folder as a Windows program sees it
                            (Z:\\x\\y for /x/y), set by the interpreter of the Windows tests
"""
import json
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INSTALL = os.path.dirname(HERE)


def record(tool):
    path = os.environ.get("VRNHW_STANDIN_RECORD")
    if path:
        line = {"tool": tool, "argv": sys.argv, "cwd": os.getcwd()}
        if os.environ.get("VRNHW_STANDIN_RECORD_ENV"):
            line["env"] = dict(sorted(os.environ.items()))
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(line) + "\n")


def mode(name):
    return os.environ.get("VRNHW_STANDIN_" + name + "_MODE") or os.environ.get("VRNHW_STANDIN_MODE", "")


def emit(**event):
    print(json.dumps(event), flush=True)
    delay = float(os.environ.get("VRNHW_STANDIN_DELAY", "0") or 0)
    if delay > 0:
        time.sleep(delay)


def arg_after(args, name):
    if name in args:
        i = args.index(name)
        if i + 1 < len(args):
            return args[i + 1]
    return None


def reported(path):
    """A path as the caller spells it: a Windows launcher under Wine sees the Linux root as Z:."""
    if os.environ.get("VRNHW_STANDIN_PATHS") == "windows" and path.startswith("/"):
        return "Z:" + path.replace("/", "\\")
    return path


def judge_dump(folder):
    if not os.path.exists(folder):
        return {"ok": False, "code": "dump_missing", "args": {}, "path": folder}
    if os.path.isfile(folder):
        if folder.lower().endswith((".nsp", ".xci")):
            return {"ok": False, "code": "dump_encrypted", "args": {"file": os.path.basename(folder)}, "path": folder}
        return {"ok": False, "code": "dump_no_folders", "args": {}, "path": folder}
    names = sorted(os.listdir(folder))
    for name in names:
        if name.lower().endswith((".nsp", ".xci")):
            return {"ok": False, "code": "dump_encrypted", "args": {"file": name}, "path": folder}
    candidates = [folder] + [os.path.join(folder, n) for n in names if os.path.isdir(os.path.join(folder, n))]
    game = None
    for c in candidates:
        if os.path.isdir(os.path.join(c, "exefs")) or os.path.isdir(os.path.join(c, "romfs")):
            game = c
            break
    if game is None:
        return {"ok": False, "code": "dump_no_folders", "args": {}, "path": folder}
    for rel in ("exefs/main", "romfs/version.txt"):
        if not os.path.isfile(os.path.join(game, rel)):
            return {"ok": False, "code": "dump_incomplete", "args": {"file": rel}, "path": game}
    with open(os.path.join(game, "exefs/main"), "rb") as f:
        if not f.read(4) == b"WOTM":
            return {"ok": False, "code": "dump_not_wotm", "args": {}, "path": game}
    with open(os.path.join(game, "romfs/version.txt"), encoding="utf-8", errors="replace") as f:
        version = f.read().strip()
    if version != "1.4.3":
        return {"ok": False, "code": "dump_version", "args": {"version": version}, "path": game}
    return {"ok": True, "path": game}


def check_dump(args):
    folder = arg_after(args, "--check-dump") or ""
    m = mode("CHECK")
    if m == "crash":
        sys.exit(3)
    if m == "silent":
        return 0
    verdict = judge_dump(folder)
    verdict["path"] = reported(verdict["path"])
    if m == "nopath":
        del verdict["path"]
    elif m == "nullpath":
        verdict["path"] = None
    emit(ev="dump", **verdict)
    return 0


def version_text():
    try:
        with open(os.path.join(INSTALL, "VERSION.txt"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return ""
    return text[11:].rstrip(" \r\n") if text.startswith("Varnhollow ") else ""


def run_step(step, total=4):
    emit(ev="step", id=step, state="run")
    for done in range(1, total + 1):
        emit(ev="progress", done=done, total=total, eta=total - done)
    emit(ev="step", id=step, state="done", secs=1)


def write_file(rel, data):
    path = os.path.join(INSTALL, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def prepare(args):
    started = time.time()
    m = mode("SETUP")
    platform = arg_after(args, "--platform") or "windows"
    dump = arg_after(args, "--dump")
    full = "--full" in args
    platforms = {"windows": ["windows"], "linux": ["linux"], "both": ["linux", "windows"]}.get(platform)
    if platforms is None:
        emit(ev="error", id="check", code="bad_platform", args={"platform": platform})
        return 1
    steps = ["check", "romfs", "lift", "compile", "shaders", "graphics", "textures", "finish"]
    if "linux" in platforms:
        steps.append("deck")
    emit(ev="plan", steps=[{"id": s, "weight": w} for s, w in
                           zip(steps, [1, 7, 4, 47, 9, 4, 30, 1, 20])])
    emit(ev="step", id="check", state="run")
    if m == "hang":
        while True:
            time.sleep(60)
    cases = []
    if m == "ask":
        cases = [{"code": "vram_low", "sev": "warn", "args": {"gpu": "Stand-in GPU", "gb": 2}}]
    elif m == "stop":
        cases = [{"code": "no_vulkan", "sev": "stop", "args": {}}]
    cases.append({"code": "amd_untested", "sev": "info", "args": {"gpu": "Stand-in GPU"}})
    emit(ev="hw", cases=cases)
    if any(c["sev"] != "info" for c in cases):
        emit(ev="ask", id="hw")
        answer = sys.stdin.readline().strip()
        if answer != "yes":
            emit(ev="error", id="check", code="hw_declined")
            return 1
    emit(ev="step", id="check", state="done", secs=1)

    old = {}
    try:
        with open(os.path.join(INSTALL, "data/setup.json"), encoding="utf-8") as f:
            old = json.load(f)
    except (OSError, ValueError):
        pass
    if dump is None and not os.path.isfile(os.path.join(INSTALL, "data/romfs/romfs.bin")):
        emit(ev="error", id="romfs", code="dump_missing")
        return 1
    run_step("romfs")
    if dump is not None:
        with open(os.path.join(dump, "romfs/version.txt"), "rb") as f:
            write_file("data/romfs/romfs.bin", b"ROMFS " + f.read())
        write_file("data/romfs/runtime-index.bin", b"INDEX\n")
        with open(os.path.join(dump, "exefs/main"), "rb") as f:
            write_file("data/exefs/main", f.read())
    if m == "crash":
        sys.exit(3)
    run_step("lift")
    emit(ev="step", id="compile", state="run")
    if m == "fail":
        emit(ev="error", id="compile", code="disk_space", args={"need_gb": 40, "drive": "/", "free_gb": 12})
        return 1
    emit(ev="progress", done=1, total=1)
    game = os.environ.get("VRNHW_STANDIN_GAME") or os.path.join(HERE, "Varnhollow.exe")
    if not os.path.isfile(game):
        emit(ev="error", id="compile", code="tools")
        return 1
    shutil.copy(game, os.path.join(INSTALL, "Varnhollow.exe"))
    emit(ev="step", id="compile", state="done", secs=2)
    run_step("shaders")
    run_step("graphics")
    run_step("textures")
    emit(ev="step", id="finish", state="done", secs=0)
    if "linux" in platforms:
        run_step("deck")
        write_file("Varnhollow-SteamDeck.tar", b"stand-in Steam Deck package\n")
    cfg = os.path.join(INSTALL, "varnhollow.cfg")
    if not os.path.isfile(cfg):
        write_file("varnhollow.cfg", b"")
    full_build = full or "full_secs" not in old
    record_ = {
        "package": "Varnhollow " + version_text(),
        "platforms": platforms,
        "romfs": "data/romfs/romfs.bin",
        "full_secs": int(time.time() - started) + 1 if full_build else old.get("full_secs", 0),
    }
    write_file("data/setup.json", (json.dumps(record_, indent=1) + "\n").encode())
    emit(ev="done", secs=int(time.time() - started))
    return 0


def main():
    record("setup")
    args = sys.argv[1:]
    if "--check-dump" in args:
        return check_dump(args)
    if "--json" in args:
        return prepare(args)
    print("usage: setup.py --check-dump FOLDER --json | --json --cpus N [--dump FOLDER] [--full] --platform P",
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
