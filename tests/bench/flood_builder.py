#!/usr/bin/env python3
"""A builder that floods the launcher: put in place of tools/setup.py for the flood benchmark.

  setup.py --json ...   the plan, the first step, then COUNT progress events of the romfs step
                        as fast as they can be written (one flushed line each), then the rest
                        of the steps and "done"
  setup.py --check-dump FOLDER --json   an accepted game copy

COUNT is VRNHW_BENCH_FLOOD_EVENTS (default 100000). The moments the flood begins and ends
(time.monotonic, seconds) go to flood-marks.txt beside the tools folder as "start T" and "end T".
"""
import json
import os
import sys
import time

INSTALL = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def main():
    if "--check-dump" in sys.argv:
        emit(ev="dump", ok=True, path=sys.argv[sys.argv.index("--check-dump") + 1])
        return 0
    count = int(os.environ.get("VRNHW_BENCH_FLOOD_EVENTS", "100000") or 100000)
    marks = open(os.path.join(INSTALL, "flood-marks.txt"), "w", encoding="utf-8")
    emit(ev="plan", steps=[{"id": s, "weight": w} for s, w in
                           (("check", 1), ("romfs", 7), ("lift", 4), ("compile", 47), ("shaders", 9),
                            ("graphics", 4), ("textures", 30), ("finish", 1))])
    emit(ev="step", id="check", state="run")
    emit(ev="hw", cases=[])
    emit(ev="step", id="check", state="done", secs=1)
    emit(ev="step", id="romfs", state="run")
    time.sleep(1)  # the launcher's start-up and first frames are not part of the flood
    marks.write("start %.6f\n" % time.monotonic())
    marks.flush()
    for done in range(1, count + 1):
        emit(ev="progress", label="copying", done=done, total=count, eta=(count - done) // 1000)
    marks.write("end %.6f\n" % time.monotonic())
    marks.flush()
    emit(ev="step", id="romfs", state="done", secs=2)
    for step in ("lift", "compile", "shaders", "graphics", "textures", "finish"):
        emit(ev="step", id=step, state="run")
        emit(ev="step", id=step, state="done", secs=1)
    emit(ev="done", secs=10)
    marks.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
