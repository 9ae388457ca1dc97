#!/usr/bin/env python3
"""A tool whose output and end the latency benchmark times: put in place of tools/setup.py and
tools/mods_code.py for it.

  setup.py --check-dump FOLDER --json   an accepted game copy
  setup.py --json ...   the plan and the first step, then one command at a time: the benchmark
                        writes the file "latency-command" beside the tools folder, the tool takes
                        it (removes it) and does what it says:
                          "progress N"  one progress event of the check step (N of 100)
                          "end"         leaves with exit code 3, with no "done" event
  mods_code.py build    waits VRNHW_BENCH_TOOL_IDLE seconds without a word, then leaves (0)

Each moment the launcher could first see (the line written and flushed, the process about to
end) goes to "latency-marks.txt" beside the tools folder as "progress T" or "end T", T in seconds
of time.monotonic (the clock of the frame probe).
"""
import json
import os
import sys
import time

INSTALL = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COMMAND = os.path.join(INSTALL, "latency-command")


def mark(what):
    with open(os.path.join(INSTALL, "latency-marks.txt"), "a", encoding="utf-8") as f:
        f.write("%s %.6f\n" % (what, time.monotonic()))


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def next_command():
    # The tool's own wait for its command is not timed: only the moment it acts is.
    while True:
        try:
            with open(COMMAND, encoding="utf-8") as f:
                text = f.read().strip()
            os.remove(COMMAND)
            if text:
                return text
        except FileNotFoundError:
            pass
        time.sleep(0.005)


def main():
    args = sys.argv[1:]
    if "--check-dump" in args:
        emit(ev="dump", ok=True, path=args[args.index("--check-dump") + 1])
        return 0
    if args[:1] == ["build"]:
        time.sleep(float(os.environ.get("VRNHW_BENCH_TOOL_IDLE", "3") or 3))
        mark("end")
        os._exit(0)
    emit(ev="plan", steps=[{"id": s, "weight": w} for s, w in
                           (("check", 1), ("romfs", 7), ("lift", 4), ("compile", 47), ("shaders", 9),
                            ("graphics", 4), ("textures", 30), ("finish", 1))])
    emit(ev="step", id="check", state="run")
    while True:
        command = next_command()
        if command == "end":
            mark("end")
            os._exit(3)
        if command.startswith("progress "):
            emit(ev="progress", label="checking", done=int(command.split()[1]), total=100)
            mark("progress")


if __name__ == "__main__":
    sys.exit(main())
