#!/usr/bin/env python3
"""The launcher's performance figures, each against its yardstick measured in the same call.

Run through scripts/bench.sh, which builds the programs and gives this script a display (its
own Xvfb). Every figure is printed as min / median / max over the runs; where a row has a
yardstick, the launcher's runs and the yardstick's runs alternate, and the ratio is taken pair
by pair. The goals are judged on the median.

  bench.py --build DIR [--runs N] [--quick] [--keep]

Rows:
  idle          the first screen of a fresh launcher (the choice screen), CPU of the launcher's
                process from /proc over 20 s, against the bare window; with its frames a second
  first frame   process start to the first presented frame ("first frame presented" on
                standard error), SDL's dummy video driver and the X display
  flood         a preparation whose builder writes 100 000 progress events as fast as it can:
                median interval between presents and the longest loop pass while it writes
  mods          the mods page with 1000 generated mods against the same page with none: CPU
                over a window after the report is read, and the longest loop pass of the run
  settings      the ready screen with a 100 000-line game settings file against an empty one:
                the longest loop pass over a window
  peak RSS      VmHWM of the idle launcher against the idle bare window
  releases      the update check's road (request, body, choice) for a hostile releases list of
                8 MiB less a byte, almost all of it a list of zeros after one real release: peak
                RSS of bench_releases_memory against the same release alone, from the stand-in
                releases service
  trial         the first screen a player sees: a root that remembers a game copy (checked at
                start) with the update check on against a loopback releases service offering a
                newer release; first frame (dummy driver and X display), idle CPU (also against
                the bare window when it only waits for events: the floor of 20 wake-ups a
                second), peak RSS
  pages         every page of the ready screen idle (the sticks page with no gamepad), CPU
                against the bare window
  resize        the window resized by the window system and back: the longest pass after it
  change        a 100 000-line game settings file changed from outside and by a switch of the
                display page, against a 1 000-line one: the longest pass after the change
  runstart      tool run starts, the mods tab's first visit and its "Refresh": the longest pass
  latency       from an event to the screen (the first present after it) or to the launcher's end,
                after a long idle spell (3 s: the quiet waits and resting in force) and a short one
                (0.4 s after a present): a tool's progress line and a run's end without a last line
                (tests/bench/latency_tool.py as the builder, timed by the tool as it acts), the
                mods build's end to the graphics preparation's start in a "--play" start, the
                update check's answer (a releases service that answers when told), a second
                start (from its request to the window raised), a resize, SIGTERM and
                the close button (both to the process's end); the spell actually met is shown
  download      a 200 MB archive from a loopback server through the update path's download
                (bench_download), against curl fetching the same file
Clicks and window sizes are given through xdotool on the benchmark's X display.
Frame times come from a preloaded probe (libbench_frame_probe.so) that notes each event wait
and each present: a loop pass is the time from the end of one event wait to the next wait.
It keeps its notes in memory until the program exits, so that it adds no file write to the
passes whose CPU it measures; every row reads them after the program has ended.
"""
import argparse
import ctypes
import hashlib
import http.server
import json
import socketserver
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
STANDINS = os.path.join(SOURCE, "tests", "standins")
CLK_TCK = os.sysconf("SC_CLK_TCK")


# ---- one started program ----

class Program:
    """A started launcher or bare window; its standard error is read for the first present."""

    def __init__(self, exe, env, cwd, args=()):
        self.first_present = None
        self.renderer = ""
        self.seen_first = threading.Event()
        self.lines = []  # (time read, line) of every line on standard error
        self.exited_at = None
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen([exe] + list(args), env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # A blocking wait notes the end to the moment (a wait with a time-out polls).
        self.waiter = threading.Thread(target=self._wait, daemon=True)
        self.waiter.start()

    def _wait(self):
        self.proc.wait()
        self.exited_at = time.monotonic()

    def wait_exit(self, limit=60):
        self.waiter.join(limit)
        if self.exited_at is None:
            raise RuntimeError("process %d did not end within %d s" % (self.proc.pid, limit))
        self.reader.join(5)
        return self.exited_at

    def _read(self):
        for raw in self.proc.stderr:
            now = time.monotonic()
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.lines.append((now, line))
            if line == "first frame presented" and self.first_present is None:
                self.first_present = time.monotonic()
                self.seen_first.set()
            elif line.startswith("window ") and ", renderer " in line:
                self.renderer = line.rsplit(", renderer ", 1)[1]

    def wait_first_frame(self, limit=60):
        if not self.seen_first.wait(limit):
            raise RuntimeError("no first frame within %d s (exit code %s)" % (limit, self.proc.poll()))
        return self.first_present - self.t0

    def cpu_secs(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime, stime

    def peak_rss_mb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
        return float("nan")

    def stop(self):
        if self.exited_at is None:
            self.proc.send_signal(signal.SIGTERM)  # SDL turns it into a quit event
            self.waiter.join(15)
            if self.exited_at is None:
                self.proc.kill()
                self.waiter.join()
        self.reader.join(5)


def cpu_share(prog, secs):
    """Per cent of one core that the process used over the next secs seconds."""
    c0, t0 = prog.cpu_secs(), time.monotonic()
    time.sleep(secs)
    c1, t1 = prog.cpu_secs(), time.monotonic()
    return 100.0 * (c1 - c0) / (t1 - t0), t0, t1


# ---- frame records of the probe ----

def read_notes(path):
    """The probe's notes by kind ("W", "R", "P", "A", "S"), each a list of times in order."""
    notes = {"W": [], "R": [], "P": [], "A": [], "S": []}
    try:
        with open(path) as f:
            for line in f:
                kind, _, t = line.partition(" ")
                if kind in notes:
                    notes[kind].append(float(t))
    except OSError:
        pass
    return notes


def read_frames(path):
    notes = read_notes(path)
    waits, returns, presents = notes["W"], notes["R"], notes["P"]
    # A pass runs from the end of one event wait to the start of the next.
    passes = []
    wi = 0
    for r in returns:
        while wi < len(waits) and waits[wi] <= r:
            wi += 1
        if wi < len(waits):
            passes.append((r, waits[wi] - r))
    return passes, presents


def passes_between(passes, t0, t1):
    return [work for start, work in passes if t0 <= start <= t1]


def presents_between(presents, t0, t1):
    return [t for t in presents if t0 <= t <= t1]


def intervals(times):
    return [b - a for a, b in zip(times, times[1:])]


def worst_after(passes, marks, secs):
    """The longest pass that starts within secs after any of the marks, in ms."""
    return 1000 * max((w for s, w in passes if any(m <= s <= m + secs for m in marks)), default=float("nan"))


# ---- the window system, through xdotool ----

def window_of(prog, limit=20):
    out = subprocess.run(["timeout", str(limit), "xdotool", "search", "--sync", "--onlyvisible", "--pid",
                          str(prog.proc.pid)], capture_output=True, text=True).stdout.split()
    if not out:
        raise RuntimeError("no window of process %d" % prog.proc.pid)
    return out[-1]


def click(window, x, y):
    """A left click at a logical point (the benchmark runs at scale 1), the pointer then moved
    off the page's controls so that no hover is left."""
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"], check=True)
    time.sleep(0.15)
    subprocess.run(["xdotool", "mousemove", "--window", window, "400", "470"], check=True)


def resize(window, w, h):
    subprocess.run(["xdotool", "windowsize", window, str(w), str(h)], check=True)


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


class XClient:
    """The benchmark's own connection to the X display, for what the window system does to the
    launcher's window: a resize, and the close button's request (WM_DELETE_WINDOW), each sent at
    once (synced) and timed from just before it is sent."""

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.d = x.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("cannot open the X display")

    def resize(self, window, w, h):
        t = time.monotonic()
        self.x.XResizeWindow(self.d, window, w, h)
        self.x.XSync(self.d, 0)
        return t

    def close_request(self, window):
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = self.x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = self.x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        t = time.monotonic()
        self.x.XSendEvent(self.d, window, 0, 0, ctypes.byref(ev))
        self.x.XSync(self.d, 0)
        return t

    def close(self):
        self.x.XCloseDisplay(self.d)


# ---- a releases service that answers when told, for the latency row ----

class HeldReleasesHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        srv = self.server
        srv.asked.set()
        srv.release.wait(120)
        body = srv.body
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        srv.answered_at = time.monotonic()


class HeldReleases(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, body):
        super().__init__(("127.0.0.1", 0), HeldReleasesHandler)
        self.body = body
        self.asked = threading.Event()
        self.release = threading.Event()
        self.answered_at = None
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.server_address[1]


# ---- a loopback file server for the download row ----

class FileHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        path = os.path.join(self.server.files_dir, os.path.basename(self.path))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        with open(path, "rb") as f:
            sent = 0
            while sent < size:
                sent += os.sendfile(self.connection.fileno(), f.fileno(), sent, size - sent)


class FileServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


# ---- folders ----

class Bench:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.launcher = os.path.join(self.build, "varnhollow-launcher")
        self.bare = os.path.join(self.build, "bench_bare_window")
        self.probe = os.path.join(self.build, "libbench_frame_probe.so")
        self.download = os.path.join(self.build, "bench_download")
        self.releases_memory = os.path.join(self.build, "bench_releases_memory")
        for path in (self.launcher, self.bare, self.probe, self.download, self.releases_memory):
            if not os.path.isfile(path):
                sys.exit("bench: %s is missing (scripts/bench.sh builds it)" % path)
        self.python = subprocess.run([sys.executable, "-c", "import sys; print(sys.executable)"],
                                     capture_output=True, text=True).stdout.strip() or sys.executable
        self.root = tempfile.mkdtemp(prefix="vrnhw-bench-")
        self.renderers = set()
        self.service = None  # the stand-in releases service of the trial root
        self.service_url = None

    def close(self):
        if self.service:
            self.service.terminate()
            self.service.wait()
        if self.args.keep:
            print("bench: folders kept in %s" % self.root, file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def folder(self, name, installed=False, cfg="", mods=0, builder=None, ini="lang=en\nupdates=off\n"):
        """A launcher root of its own: the program, the stand-in tools, fixed settings."""
        d = os.path.join(self.root, name)
        if os.path.isdir(d):
            return d
        os.makedirs(os.path.join(d, "tools"))
        shutil.copy2(self.launcher, os.path.join(d, "varnhollow-launcher"))
        for helper in ("-job", "-http"):
            shutil.copy2(self.launcher + helper, os.path.join(d, "varnhollow-launcher" + helper))
        for f in os.listdir(os.path.join(STANDINS, "tools")):
            if f.endswith(".py"):
                shutil.copy2(os.path.join(STANDINS, "tools", f), os.path.join(d, "tools", f))
        shutil.copy2(os.path.join(STANDINS, "Varnhollow.exe"), os.path.join(d, "tools", "Varnhollow.exe"))
        if builder:
            shutil.copy2(builder, os.path.join(d, "tools", "setup.py"))
        write(os.path.join(d, "VERSION.txt"), "Varnhollow 1.4.0\n")
        write(os.path.join(d, "varnhollow-launcher.ini"), ini)
        if installed:
            shutil.copy2(os.path.join(STANDINS, "Varnhollow.exe"), os.path.join(d, "Varnhollow.exe"))
            write(os.path.join(d, "varnhollow.cfg"), cfg)
            write(os.path.join(d, "data", "setup.json"),
                  '{"package": "Varnhollow 1.4.0", "platforms": ["windows"], '
                  '"romfs": "data/romfs/romfs.bin", "full_secs": 60}\n')
            write(os.path.join(d, "data", "romfs", "romfs.bin"), "ROMFS\n")
            write(os.path.join(d, "data", "romfs", "runtime-index.bin"), "INDEX\n")
            write(os.path.join(d, "data", "exefs", "main"), "WOTM\n")
        os.makedirs(os.path.join(d, "mods"), exist_ok=True)
        for i in range(mods):
            m = os.path.join(d, "mods", "Mod %04d" % i)
            write(os.path.join(m, "romfs", "Data", "file%d.bin" % (i % 50)), "x")
            write(os.path.join(m, "romfs", "Data", "new_%d.bin" % i), "x")
            if i % 3 == 0:
                write(os.path.join(m, "exefs", "patch.ips"), "PATCH")
            if i % 2 == 0:
                write(os.path.join(m, "cheats", "cheats.txt"),
                      "heading Movement\ndata Moon jump\ncode Fast walk\nmaster Always\n")
        return d

    def trial_folder(self):
        """The root a player's first start sees: a remembered game copy, checked at start, and
        the update check on, answered by a loopback releases service with a newer release."""
        d = os.path.join(self.root, "trial")
        if os.path.isdir(d):
            return d
        game = os.path.join(self.root, "trial-game")
        write(os.path.join(game, "exefs", "main"), "WOTM trial game code\n")
        write(os.path.join(game, "romfs", "version.txt"), "1.4.3\n")
        d = self.folder("trial", ini="lang=en\ndump=%s\n" % game)
        write(os.path.join(d, "tools", "disk_space.json"), '{"build_gb": 1, "copy_gb": 0.1, "deck_gb": 0.5}\n')
        rel = os.path.join(self.root, "releases")
        name = "Varnhollow-1.5.0-linux-x86_64.zip"
        data = b"PK\x05\x06" + b"\0" * 18
        write(os.path.join(rel, name), data.decode("latin-1"))
        release = {"tag_name": "v1.5.0", "draft": False, "prerelease": False, "html_url": "{base}/releases/v1.5.0",
                   "assets": [{"name": name, "size": len(data), "browser_download_url": "{base}/files/" + name,
                               "digest": "sha256:" + hashlib.sha256(data).hexdigest()}]}
        write(os.path.join(rel, "releases.json"), json.dumps([release]))
        self.service = subprocess.Popen([self.python, "-u", os.path.join(STANDINS, "releases_service.py"),
                                         "--releases", os.path.join(rel, "releases.json"), "--files", rel],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.service_url = "http://127.0.0.1:%s" % self.service.stdout.readline().strip()
        return d

    def env(self, folder, dummy=False, frames=None, demo=None, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("VRNHW_") and k not in ("SteamDeck", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                                                           "LD_PRELOAD")}
        env.update({"XDG_RUNTIME_DIR": folder, "VRNHW_LAUNCHER_SCALE": "1", "VRNHW_PYTHON": self.python,
                    "VRNHW_UPDATE_API": self.service_url if folder.endswith("/trial") else "http://127.0.0.1:9"})
        if dummy:
            env["SDL_VIDEODRIVER"] = "dummy"
            env.pop("DISPLAY", None)
        if frames:
            env["LD_PRELOAD"] = self.probe
            env["VRNHW_BENCH_FRAMES"] = frames
            if os.path.exists(frames):
                os.remove(frames)
        if demo:
            env["VRNHW_LAUNCHER_DEMO"] = demo
        env.update(extra or {})
        return env

    def start_launcher(self, folder, **kw):
        prog = Program(os.path.join(folder, "varnhollow-launcher"), self.env(folder, **kw), folder)
        return prog

    def start_bare(self, folder, **kw):
        return Program(self.bare, self.env(folder, **kw), folder)

    def note_renderer(self, prog, where):
        if prog.renderer:
            self.renderers.add("%s: %s" % (where, prog.renderer))

    # ---- the rows ----

    def first_frame(self, dummy, trial=False):
        where = "dummy driver" if dummy else "X display"
        d = self.trial_folder() if trial else self.folder("first")
        b = os.path.join(self.root, "bare")
        os.makedirs(b, exist_ok=True)
        launcher, bare = [], []
        for i in range(self.args.first_runs + 1):  # the first pair warms the caches
            for kind in ("launcher", "bare"):
                prog = self.start_launcher(d, dummy=dummy) if kind == "launcher" else self.start_bare(b, dummy=dummy)
                try:
                    secs = prog.wait_first_frame()
                finally:
                    prog.stop()
                if kind == "launcher":
                    self.note_renderer(prog, where)
                if i > 0:
                    (launcher if kind == "launcher" else bare).append(secs * 1000)
        return launcher, bare

    def idle(self, trial=False):
        d = self.trial_folder() if trial else self.folder("first")
        b = os.path.join(self.root, "bare")
        os.makedirs(b, exist_ok=True)
        res = {"cpu": [], "bare_cpu": [], "fps": [], "bare_fps": [], "rss": [], "bare_rss": [],
               "waiting_cpu": [], "waiting_fps": [], "waiting_rss": []}
        # The trial root's row also measures the floor: the bare window when it only waits.
        kinds = ("launcher", "bare", "waiting") if trial else ("launcher", "bare")
        for _ in range(self.args.runs):
            for kind in kinds:
                frames = os.path.join(self.root, "idle-%s.frames" % kind)
                if kind == "launcher":
                    prog = self.start_launcher(d, frames=frames)
                else:
                    prog = self.start_bare(b, frames=frames,
                                           extra={"VRNHW_BENCH_BARE_IDLE": "1"} if kind == "waiting" else None)
                try:
                    prog.wait_first_frame()
                    # The trial root's game copy check and update check end within the settle.
                    time.sleep(self.args.settle + (2.0 if trial else 0.0))
                    cpu, t0, t1 = cpu_share(prog, self.args.idle_secs)
                    rss = prog.peak_rss_mb()
                finally:
                    prog.stop()
                _, presents = read_frames(frames)
                fps = len(presents_between(presents, t0, t1)) / (t1 - t0)
                pre = "" if kind == "launcher" else kind + "_"
                res[pre + "cpu"].append(cpu)
                res[pre + "fps"].append(fps)
                res[pre + "rss"].append(rss)
        return res

    def flood(self):
        d = self.folder("flood", builder=os.path.join(HERE, "flood_builder.py"))
        marks = os.path.join(d, "flood-marks.txt")
        res = {"interval": [], "worst": [], "frames": [], "secs": []}
        for _ in range(self.args.runs):
            if os.path.exists(marks):
                os.remove(marks)
            frames = os.path.join(self.root, "flood.frames")
            prog = self.start_launcher(d, frames=frames, demo="run",
                                       extra={"VRNHW_BENCH_FLOOD_EVENTS": str(self.args.flood_events)})
            try:
                prog.wait_first_frame()
                until = time.monotonic() + 300
                start = end = None
                while time.monotonic() < until and end is None:
                    time.sleep(0.1)
                    start, end = read_marks(marks)
                if end is None:
                    raise RuntimeError("the flood did not end within 300 s")
                time.sleep(1.5)
            finally:
                prog.stop()
            passes, presents = read_frames(frames)
            # The passes while the builder writes, and the first pass after it, which finds the rest.
            during = [(s, w) for s, w in passes if start <= s <= end]
            after = [(s, w) for s, w in passes if s > end][:1]
            window = during + after
            last = window[-1][0] + window[-1][1] if window else end
            res["worst"].append(1000 * max((w for _, w in window), default=float("nan")))
            gaps = intervals(presents_between(presents, start, last))
            res["interval"].append(1000 * statistics.median(gaps) if gaps else float("nan"))
            res["frames"].append(len(window))
            res["secs"].append(end - start)
        return res

    def mods(self):
        full = self.folder("mods-1000", installed=True, mods=1000)
        empty = self.folder("mods-0", installed=True)
        res = {"cpu": [], "bare_cpu": [], "work": [], "worst": [], "bare_work": [], "bare_worst": []}
        for _ in range(self.args.runs):
            for folder, pre in ((full, ""), (empty, "bare_")):
                frames = os.path.join(self.root, "mods.frames")
                prog = self.start_launcher(folder, frames=frames, demo="play_mods")
                try:
                    prog.wait_first_frame()
                    time.sleep(self.args.mods_settle)
                    cpu, t0, t1 = cpu_share(prog, self.args.window_secs)
                finally:
                    prog.stop()
                passes, _ = read_frames(frames)
                res[pre + "cpu"].append(cpu)
                res[pre + "work"].append(1000 * statistics.median(passes_between(passes, t0, t1)))
                # From the first shown frame on: the report is read after it.
                res[pre + "worst"].append(1000 * max(passes_between(passes, prog.first_present, t1)))
        return res

    def settings_file(self):
        big = "".join("bench_key_%06d=value %d\n" % (i, i) for i in range(100000))
        large = self.folder("cfg-100000", installed=True, cfg=big)
        small = self.folder("cfg-0", installed=True)
        res = {"worst": [], "bare_worst": [], "work": [], "bare_work": []}
        for _ in range(self.args.runs):
            for folder, pre in ((large, ""), (small, "bare_")):
                frames = os.path.join(self.root, "cfg.frames")
                prog = self.start_launcher(folder, frames=frames, demo="play")
                try:
                    prog.wait_first_frame()
                    time.sleep(self.args.settle)
                    t0 = time.monotonic()
                    time.sleep(self.args.window_secs)
                    t1 = time.monotonic()
                finally:
                    prog.stop()
                passes, _ = read_frames(frames)
                window = passes_between(passes, t0, t1)
                res[pre + "worst"].append(1000 * max(window))
                res[pre + "work"].append(1000 * statistics.median(window))
        return res

    def releases(self):
        d = os.path.join(self.root, "releases")
        os.makedirs(d, exist_ok=True)
        release = ('{"tag_name":"v9.0.0","html_url":"https://github.com/x","assets":[{"name":'
                   '"Varnhollow-9.0.0-linux-x86_64.zip","browser_download_url":"https://dl/x.zip",'
                   '"size":1,"digest":"sha256:' + "a" * 64 + '"}]}')
        small = os.path.join(d, "small.json")
        write(small, "[" + release + "]")
        hostile = os.path.join(d, "hostile.json")
        head = "[" + release
        zeros = (8388607 - len(head) - 1) // 2
        write(hostile, head + ",0" * zeros + " " * (8388607 - len(head) - 2 * zeros - 1) + "]")
        assert os.path.getsize(hostile) == 8388607
        res = {"hostile": [], "small": []}
        for _ in range(self.args.runs):
            for name, path in (("hostile", hostile), ("small", small)):
                server = subprocess.Popen([self.python, os.path.join(STANDINS, "releases_service.py"),
                                           "--releases", path], stdout=subprocess.PIPE, text=True)
                try:
                    port = int(server.stdout.readline())
                    url = "http://127.0.0.1:%d/repos/varnhollow-port/varnhollow/releases?per_page=10" % port
                    out = subprocess.run([self.releases_memory, url], capture_output=True, text=True, timeout=120)
                finally:
                    server.terminate()
                    server.wait()
                peak, version = out.stdout.split()
                if out.returncode != 0 or version != "9.0.0":
                    raise RuntimeError("releases: %s %s" % (out.stdout, out.stderr))
                res[name].append(float(peak))
        return res

    PAGES = (("general", "play", None), ("language", "play_lang", None), ("controls: gamepad buttons", "play_pad", None),
             ("controls: sticks and gyro, no gamepad", "play_pad", (244, 98)),
             ("controls: keyboard", "play_keys", None), ("mods (none)", "play_mods", None), ("debug", "play_debug", None))

    def pages(self):
        d = self.folder("pages", installed=True)
        b = os.path.join(self.root, "bare")
        os.makedirs(b, exist_ok=True)
        res = {name: {"cpu": [], "fps": []} for name, _, _ in self.PAGES}
        res["bare"] = {"cpu": [], "fps": []}
        for _ in range(self.args.runs):
            for name, demo, at in self.PAGES + (("bare", None, None),):
                frames = os.path.join(self.root, "page.frames")
                prog = self.start_bare(b, frames=frames) if name == "bare" else self.start_launcher(d, frames=frames, demo=demo)
                try:
                    prog.wait_first_frame()
                    if at:
                        click(window_of(prog), *at)
                    time.sleep(self.args.settle)
                    cpu, t0, t1 = cpu_share(prog, self.args.page_secs)
                finally:
                    prog.stop()
                _, presents = read_frames(frames)
                res[name]["cpu"].append(cpu)
                res[name]["fps"].append(len(presents_between(presents, t0, t1)) / (t1 - t0))
        return res

    def resize(self):
        d = self.folder("first")
        res = {"worst": [], "work": []}
        for _ in range(self.args.runs):
            frames = os.path.join(self.root, "resize.frames")
            prog = self.start_launcher(d, frames=frames)
            marks = []
            try:
                prog.wait_first_frame()
                w = window_of(prog)
                time.sleep(self.args.settle)
                for size in ((1000, 600), (800, 480), (1200, 720), (800, 480)):
                    marks.append(time.monotonic())
                    resize(w, *size)
                    time.sleep(0.8)
            finally:
                prog.stop()
            passes, _ = read_frames(frames)
            res["worst"].append(worst_after(passes, marks, 0.8))
            quiet = passes_between(passes, prog.first_present + 0.5, marks[0])
            res["work"].append(1000 * statistics.median(quiet) if quiet else float("nan"))
        return res

    def settings_change(self):
        lines = lambda n: "".join("bench_key_%06d=value %d\n" % (i, i) for i in range(n))
        large = self.folder("change-100000", installed=True, cfg=lines(100000))
        small = self.folder("change-1000", installed=True, cfg=lines(1000))
        res = {"outside": [], "toggle": [], "bare_outside": [], "bare_toggle": []}
        for _ in range(self.args.runs):
            for folder, pre in ((large, ""), (small, "bare_")):
                frames = os.path.join(self.root, "change.frames")
                prog = self.start_launcher(folder, frames=frames, demo="play")
                outside, toggle = [], []
                try:
                    prog.wait_first_frame()
                    w = window_of(prog)
                    time.sleep(self.args.settle)
                    cfg = os.path.join(folder, "varnhollow.cfg")
                    for i in range(2):
                        with open(cfg) as f:
                            text = f.read()
                        # Another program's edit: a changed value, written beside and renamed over.
                        text = text.replace("bench_key_000500=value %s" % ("500" if i == 0 else "x"),
                                            "bench_key_000500=value %s" % ("x" if i == 0 else "500"), 1)
                        with open(cfg + ".tmp", "w") as f:
                            f.write(text)
                        outside.append(time.monotonic())
                        os.replace(cfg + ".tmp", cfg)
                        time.sleep(1.0)
                    for _ in range(2):
                        toggle.append(time.monotonic())
                        click(w, 728, 360)  # the vertical sync switch of the display page
                        time.sleep(1.0)
                finally:
                    prog.stop()
                passes, _ = read_frames(frames)
                res[pre + "outside"].append(worst_after(passes, outside, 1.0))
                res[pre + "toggle"].append(worst_after(passes, toggle, 1.0))
        return res

    def run_start(self):
        d = self.folder("runstart", installed=True)
        res = {"first": [], "refresh": []}
        for _ in range(self.args.runs):
            frames = os.path.join(self.root, "runstart.frames")
            prog = self.start_launcher(d, frames=frames, demo="play_mods")
            marks = []
            try:
                prog.wait_first_frame()
                w = window_of(prog)
                time.sleep(1.0)
                for _ in range(3):
                    marks.append(time.monotonic())
                    click(w, 531, 98)  # "Refresh"
                    time.sleep(1.0)
            finally:
                prog.stop()
            passes, _ = read_frames(frames)
            res["first"].append(1000 * max(passes_between(passes, prog.first_present, prog.first_present + 1.0)))
            res["refresh"].append(worst_after(passes, marks, 1.0))
        return res

    # ---- the latency row: from an event to the screen (or the exit) ----

    LATENCY_SPELLS = (("long", 3.0), ("short", 0.4))
    LATENCY_EVENTS = (("progress", "a tool's progress line to the screen"),
                      ("end", "a run's end (no last line) to the screen"),
                      ("chain", "\"--play\": the mods build's end to the graphics preparation's start"),
                      ("update", "the update check's answer to the screen"),
                      ("raise", "a second start to the window raised"),
                      ("resize", "a resize to the screen"),
                      ("sigterm", "SIGTERM to the launcher's end"),
                      ("close", "the close button to the launcher's end"))

    def latency(self):
        """res[(event, spell)]: the delays in ms; idle[(event, spell)]: how long nothing had been
        presented before each event, in s (the spell the launcher really had)."""
        res, idle = {}, {}

        def add(event, spell, frames, at, shown):
            presents = read_notes(frames)["P"]
            before = [p for p in presents if p < at]
            res.setdefault((event, spell), []).append(1000 * (shown - at) if shown is not None else float("nan"))
            idle.setdefault((event, spell), []).append(at - before[-1] if before else float("nan"))

        x = XClient()
        try:
            for _ in range(self.args.runs):
                self.latency_screen(x, add)
                self.latency_run(add)
                self.latency_update(add)
                self.latency_play(add)
        finally:
            x.close()
        return res, idle

    @staticmethod
    def first_after(times, at):
        return next((t for t in times if t >= at), None)

    def spell(self, x, window, spell, secs):
        """An idle spell before an event: a long one after the settle, a short one right after a
        resize has been presented."""
        if spell == "short":
            x.resize(window, 1000, 600)
        time.sleep(secs)

    def latency_screen(self, x, add):
        d = self.folder("first")
        frames = os.path.join(self.root, "latency.frames")
        for ending in ("sigterm", "close"):
            for spell, secs in self.LATENCY_SPELLS:
                prog = self.start_launcher(d, frames=frames)
                marks = []
                try:
                    prog.wait_first_frame()
                    w = int(window_of(prog))
                    time.sleep(self.args.settle)
                    if ending == "sigterm" and spell == "long":
                        time.sleep(3.0)
                        marks.append(("resize", "long", x.resize(w, 1000, 600), "P"))
                        time.sleep(0.4)
                        marks.append(("resize", "short", x.resize(w, 800, 480), "P"))
                        for sp, sc in self.LATENCY_SPELLS:
                            self.spell(x, w, sp, sc)
                            asked = os.path.join(self.root, "latency-second.frames")
                            subprocess.run([os.path.join(d, "varnhollow-launcher")], env=self.env(d, frames=asked), cwd=d,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           timeout=60)
                            sent = read_notes(asked)["S"]
                            if not sent:
                                raise RuntimeError("the second start sent no request to raise the window")
                            marks.append(("raise", sp, sent[0], "A"))
                    self.spell(x, w, spell, secs)
                    if ending == "sigterm":
                        at = time.monotonic()
                        os.kill(prog.proc.pid, signal.SIGTERM)
                    else:
                        at = x.close_request(w)
                    ended = prog.wait_exit(60)
                finally:
                    prog.stop()
                for event, sp, t, kind in marks:
                    add(event, sp, frames, t, self.first_after(read_notes(frames)[kind], t))
                add(ending, spell, frames, at, ended)

    def command_tool(self, d, command, marks):
        """Hands the latency tool one command and waits for its mark: the moment it acted."""
        before = len(read_marks_of(marks))
        write(os.path.join(d, "latency-command.tmp"), command + "\n")
        os.replace(os.path.join(d, "latency-command.tmp"), os.path.join(d, "latency-command"))
        until = time.monotonic() + 60
        while time.monotonic() < until:
            got = read_marks_of(marks)
            if len(got) > before:
                return got[-1][1]
            time.sleep(0.01)
        raise RuntimeError("the latency tool did not take \"%s\"" % command)

    def latency_run(self, add):
        d = self.folder("latency-run", builder=os.path.join(HERE, "latency_tool.py"))
        marks = os.path.join(d, "latency-marks.txt")
        frames = os.path.join(self.root, "latency-run.frames")
        for first in (True, False):
            if os.path.exists(marks):
                os.remove(marks)
            prog = self.start_launcher(d, frames=frames, demo="run")
            events = []
            try:
                prog.wait_first_frame()
                time.sleep(self.args.settle)
                if first:
                    time.sleep(3.0)
                    events.append(("progress", "long", self.command_tool(d, "progress 10", marks)))
                    time.sleep(0.4)
                    events.append(("progress", "short", self.command_tool(d, "progress 20", marks)))
                    time.sleep(0.4)
                    events.append(("end", "short", self.command_tool(d, "end", marks)))
                else:
                    self.command_tool(d, "progress 10", marks)
                    time.sleep(3.0)
                    events.append(("end", "long", self.command_tool(d, "end", marks)))
                time.sleep(1.0)
            finally:
                prog.stop()
            presents = read_notes(frames)["P"]
            for event, spell, t in events:
                add(event, spell, frames, t, self.first_after(presents, t))

    def latency_update(self, add):
        d = self.folder("latency-update", ini="lang=en\n")
        name = "Varnhollow-1.5.0-linux-x86_64.zip"
        body = json.dumps([{"tag_name": "v1.5.0", "draft": False, "prerelease": False,
                            "html_url": "http://127.0.0.1:9/releases/v1.5.0",
                            "assets": [{"name": name, "size": 22, "browser_download_url": "http://127.0.0.1:9/" + name,
                                        "digest": "sha256:" + "0" * 64}]}]).encode()
        frames = os.path.join(self.root, "latency-update.frames")
        for spell, secs in self.LATENCY_SPELLS:
            # Each start finds no offer remembered, so the answer is what puts the banner up.
            write(os.path.join(d, "varnhollow-launcher.ini"), "lang=en\n")
            server = HeldReleases(body)
            prog = self.start_launcher(d, frames=frames, extra={"VRNHW_UPDATE_API": server.url})
            try:
                prog.wait_first_frame()
                if not server.asked.wait(60):
                    raise RuntimeError("the update check asked nothing within 60 s")
                time.sleep(max(0.0, prog.first_present + secs - time.monotonic()) if spell == "short" else secs)
                server.release.set()
                until = time.monotonic() + 30
                while server.answered_at is None and time.monotonic() < until:
                    time.sleep(0.01)
                time.sleep(1.0)
            finally:
                prog.stop()
                server.shutdown()
                server.server_close()
            if server.answered_at is None:
                raise RuntimeError("the held releases service never answered")
            add("update", spell, frames, server.answered_at, self.first_after(read_notes(frames)["P"], server.answered_at))

    def latency_play(self, add):
        d = self.folder("latency-play", installed=True)
        shutil.copy2(os.path.join(HERE, "latency_tool.py"), os.path.join(d, "tools", "mods_code.py"))
        marks = os.path.join(d, "latency-marks.txt")
        frames = os.path.join(self.root, "latency-play.frames")
        for spell, secs in self.LATENCY_SPELLS:
            if os.path.exists(marks):
                os.remove(marks)
            prog = Program(os.path.join(d, "varnhollow-launcher"),
                           self.env(d, frames=frames, extra={"VRNHW_BENCH_TOOL_IDLE": str(secs)}), d, args=["--play"])
            try:
                prog.wait_exit(120)  # a "--play" start closes once the game is started
            finally:
                prog.stop()
            ends = [t for what, t in read_marks_of(marks) if what == "end"]
            if not ends:
                raise RuntimeError("\"--play\": the mods build never ran")
            started = next((t for t, line in prog.lines if line.startswith("builder: ") and "--prepare-shaders" in line), None)
            add("chain", spell, frames, ends[0], started)

    def download_row(self):
        files = os.path.join(self.root, "files")
        os.makedirs(files, exist_ok=True)
        name = "archive.bin"
        size = 200 * 1000 * 1000
        h = hashlib.sha256()
        with open(os.path.join(files, name), "wb") as f:
            for _ in range(size // (1 << 20)):
                block = os.urandom(1 << 20)
                h.update(block)
                f.write(block)
            rest = os.urandom(size % (1 << 20))
            h.update(rest)
            f.write(rest)
        server = FileServer(("127.0.0.1", 0), FileHandler)
        server.files_dir = files
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/%s" % (server.server_address[1], name)
        out = os.path.join(self.root, "download")
        os.makedirs(out, exist_ok=True)
        launcher, curl = [], []
        try:
            for i in range(self.args.first_runs + 1):  # the first pair warms the caches
                # Neither side pays for throwing away the last round's 200 MB (curl when it
                # truncates its file, the update path when its rename replaces the archive,
                # which also makes the file system write the new one out at once).
                for left in os.listdir(out):
                    os.remove(os.path.join(out, left))
                got = subprocess.run([self.download, url, str(size), h.hexdigest(), out], capture_output=True, text=True)
                if got.returncode != 0:
                    raise RuntimeError("bench_download: %s" % got.stderr.strip())
                c = subprocess.run(["curl", "-s", "-o", os.path.join(out, "curl.bin"), "-w", "%{time_total}", url],
                                   capture_output=True, text=True, check=True)
                if i > 0:
                    launcher.append(float(got.stdout) * 1000)
                    curl.append(float(c.stdout) * 1000)
        finally:
            server.shutdown()
            shutil.rmtree(files, ignore_errors=True)
            shutil.rmtree(out, ignore_errors=True)
        return launcher, curl


def read_marks_of(path):
    """The "what T" lines of a marks file, in order."""
    out = []
    try:
        with open(path) as f:
            for line in f:
                what, _, t = line.strip().partition(" ")
                if t:
                    out.append((what, float(t)))
    except OSError:
        pass
    return out


def read_marks(path):
    start = end = None
    try:
        with open(path) as f:
            for line in f:
                name, _, t = line.partition(" ")
                if name == "start":
                    start = float(t)
                elif name == "end":
                    end = float(t)
    except OSError:
        pass
    return start, end


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


# ---- the table ----

def spread(values, unit="", digits=1):
    if not values:
        return "—"
    fmt = "%%.%df" % digits
    return " / ".join(fmt % v for v in (min(values), statistics.median(values), max(values))) + unit


def ratios(a, b):
    return [x / y for x, y in zip(a, b) if y > 0]


class Table:
    def __init__(self):
        self.rows = []

    def add(self, measure, launcher, baseline, ratio, goal, met):
        verdict = "—" if met is None else ("yes" if met else "no")
        self.rows.append((measure, launcher, baseline, ratio, goal, verdict))
        print("| %s |" % " | ".join(self.rows[-1]), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="the build folder with the launcher and the bench programs")
    ap.add_argument("--runs", type=int, default=3, help="runs of each long row (default 3)")
    ap.add_argument("--quick", action="store_true", help="one run a row, short windows")
    ap.add_argument("--keep", action="store_true", help="keep the temporary folders")
    ap.add_argument("--only", default="", help="comma-separated rows: first,idle,flood,mods,settings,releases,"
                                               "trial,pages,resize,change,runstart,latency,download")
    args = ap.parse_args()
    args.first_runs = max(args.runs, 5)
    args.settle, args.idle_secs, args.window_secs, args.mods_settle = 2.0, 20.0, 6.0, 4.0
    args.page_secs = 10.0
    args.flood_events = 100000
    if args.quick:
        args.runs, args.first_runs = 1, 3
        args.settle, args.idle_secs, args.window_secs, args.mods_settle = 1.0, 5.0, 3.0, 3.0
        args.page_secs = 4.0
    only = set(filter(None, args.only.split(",")))
    wanted = lambda row: not only or row in only

    if "DISPLAY" not in os.environ:
        sys.exit("bench: no X display (scripts/bench.sh starts an Xvfb)")
    bench = Bench(args)
    print("figures: min / median / max over %d runs (%d for the first frame); goals judged on the median; "
          "the X display is %s" % (args.runs, args.first_runs, os.environ["DISPLAY"]), flush=True)
    print()
    print("| measure | launcher | baseline | ratio | goal | met |")
    print("|---|---|---|---|---|---|", flush=True)
    t = Table()
    try:
        idle = None
        if wanted("idle"):
            r = idle = bench.idle()
            t.add("idle on the first screen, %g s: CPU of a core" % args.idle_secs,
                  "%s (%s frames/s)" % (spread(r["cpu"], " %", 2), spread(r["fps"], "", 0)),
                  "bare window %s (%s frames/s)" % (spread(r["bare_cpu"], " %", 2), spread(r["bare_fps"], "", 0)),
                  spread(ratios(r["cpu"], r["bare_cpu"]), "×"), "≤ 0.5 %",
                  statistics.median(r["cpu"]) <= 0.5)
        if wanted("first"):
            for dummy, goal in ((True, 1.3), (False, 1.1)):
                a, b = bench.first_frame(dummy)
                rr = ratios(a, b)
                t.add("start to first presented frame, %s" % ("dummy driver" if dummy else "Xvfb"),
                      spread(a, " ms"), "bare window %s" % spread(b, " ms"), spread(rr, "×", 2),
                      "≤ %g×" % goal, statistics.median(rr) <= goal)
        if wanted("flood"):
            r = bench.flood()
            events = "{:,}".format(args.flood_events).replace(",", " ")
            t.add("builder flood of %s progress events: frame interval" % events,
                  "median %s (%s passes over %s s)" % (spread(r["interval"], " ms"), spread(r["frames"], "", 0),
                                                       spread(r["secs"], "", 1)),
                  "—", "—", "≤ 20 ms", statistics.median(r["interval"]) <= 20)
            t.add("builder flood of %s progress events: worst frame" % events,
                  spread(r["worst"], " ms"), "—", "—", "≤ 33 ms", statistics.median(r["worst"]) <= 33)
        if wanted("mods"):
            r = bench.mods()
            rr = ratios(r["cpu"], r["bare_cpu"])
            t.add("mods page with 1000 mods: CPU of a core",
                  spread(r["cpu"], " %"), "0 mods %s" % spread(r["bare_cpu"], " %"), spread(rr, "×", 2),
                  "≤ 1.5×", statistics.median(rr) <= 1.5)
            t.add("mods page with 1000 mods: frame work, median pass / worst pass",
                  "%s / %s" % (spread(r["work"], " ms"), spread(r["worst"], " ms", 0)),
                  "0 mods %s / %s" % (spread(r["bare_work"], " ms"), spread(r["bare_worst"], " ms", 0)),
                  spread(ratios(r["work"], r["bare_work"]), "×"), "—", None)
        if wanted("settings"):
            r = bench.settings_file()
            t.add("100 000-line game settings file, ready screen: worst frame",
                  "%s (median pass %s)" % (spread(r["worst"], " ms"), spread(r["work"], " ms")),
                  "empty file %s (median pass %s)" % (spread(r["bare_worst"], " ms"), spread(r["bare_work"], " ms")), spread(ratios(r["worst"], r["bare_worst"]), "×"),
                  "≤ 33 ms", statistics.median(r["worst"]) <= 33)
        if wanted("releases"):
            r = bench.releases()
            extra = [a - b for a, b in zip(r["hostile"], r["small"])]
            t.add("update check of a hostile 8 MiB releases list: peak RSS",
                  "%s (%s more)" % (spread(r["hostile"], " MB"), spread(extra, " MB")),
                  "one release %s" % spread(r["small"], " MB"), spread(ratios(r["hostile"], r["small"]), "×", 2),
                  "≤ 24 MB more", statistics.median(extra) <= 24)
        if idle:
            rr = ratios(idle["rss"], idle["bare_rss"])
            t.add("peak RSS idle, Xvfb", spread(idle["rss"], " MB"), "bare window %s" % spread(idle["bare_rss"], " MB"),
                  spread(rr, "×", 2), "≤ 1.1×", statistics.median(rr) <= 1.1)
        if wanted("trial"):
            for dummy, goal in ((True, 1.15), (False, 1.0)):
                a, b = bench.first_frame(dummy, trial=True)
                rr = ratios(a, b)
                t.add("trial root: start to first presented frame, %s" % ("dummy driver" if dummy else "Xvfb"),
                      spread(a, " ms"), "bare window %s" % spread(b, " ms"), spread(rr, "×", 2),
                      "≤ %g×" % goal, statistics.median(rr) <= goal)
            r = bench.idle(trial=True)
            t.add("trial root: idle on the first screen, %g s: CPU of a core" % args.idle_secs,
                  "%s (%s frames/s)" % (spread(r["cpu"], " %", 2), spread(r["fps"], "", 0)),
                  "bare window %s (%s frames/s); the bare window only waiting, 50 ms at a time: %s"
                  % (spread(r["bare_cpu"], " %", 2), spread(r["bare_fps"], "", 0), spread(r["waiting_cpu"], " %", 2)),
                  "%s; against the waiting one %s" % (spread(ratios(r["cpu"], r["bare_cpu"]), "×"),
                                                      spread(ratios(r["cpu"], r["waiting_cpu"]), "×", 2)),
                  "≤ 0.3 %", statistics.median(r["cpu"]) <= 0.3)
            rr = ratios(r["rss"], r["bare_rss"])
            t.add("trial root: peak RSS idle, Xvfb", spread(r["rss"], " MB"), "bare window %s" % spread(r["bare_rss"], " MB"),
                  spread(rr, "×", 2), "≤ 1.1×", statistics.median(rr) <= 1.1)
        if wanted("pages"):
            r = bench.pages()
            bare = r["bare"]
            for name, _, _ in bench.PAGES:
                p = r[name]
                t.add("page %s idle, %g s: CPU of a core" % (name, args.page_secs),
                      "%s (%s frames/s)" % (spread(p["cpu"], " %", 2), spread(p["fps"], "", 0)),
                      "bare window %s (%s frames/s)" % (spread(bare["cpu"], " %", 2), spread(bare["fps"], "", 0)),
                      spread(ratios(p["cpu"], bare["cpu"]), "×"), "≤ 0.5 %", statistics.median(p["cpu"]) <= 0.5)
        if wanted("resize"):
            r = bench.resize()
            t.add("window resized by the window system: worst pass", spread(r["worst"], " ms"),
                  "idle pass %s" % spread(r["work"], " ms", 2), spread(ratios(r["worst"], r["work"]), "×", 0),
                  "≤ 33 ms", statistics.median(r["worst"]) <= 33)
        if wanted("change"):
            r = bench.settings_change()
            for kind, what in (("outside", "written by another program"), ("toggle", "a switch of the display page")):
                t.add("100 000-line game settings file %s: worst pass" % what, spread(r[kind], " ms"),
                      "1 000 lines %s" % spread(r["bare_" + kind], " ms"),
                      spread(ratios(r[kind], r["bare_" + kind]), "×"), "≤ 33 ms", statistics.median(r[kind]) <= 33)
        if wanted("runstart"):
            r = bench.run_start()
            t.add("run start: mods tab first visit / \"Refresh\", worst pass",
                  "%s / %s" % (spread(r["first"], " ms"), spread(r["refresh"], " ms")), "—", "—", "≤ 17 ms",
                  max(statistics.median(r["first"]), statistics.median(r["refresh"])) <= 17)
        if wanted("latency"):
            res, idle = bench.latency()
            for event, what in bench.LATENCY_EVENTS:
                long_ms, short_ms = res.get((event, "long"), []), res.get((event, "short"), [])
                long_idle, short_idle = idle.get((event, "long"), []), idle.get((event, "short"), [])
                medians = [statistics.median(v) for v in (long_ms, short_ms) if v]
                t.add("latency: %s" % what,
                      "after %s s idle: %s" % (spread(long_idle, "", 1), spread(long_ms, " ms")),
                      "after %s s idle: %s" % (spread(short_idle, "", 1), spread(short_ms, " ms")), "—",
                      "≤ 50 ms (one wait), both spells", bool(medians) and max(medians) <= 50)
        if wanted("download"):
            a, b = bench.download_row()
            rr = ratios(a, b)
            t.add("200 MB loopback download through the update path", spread(a, " ms", 0), "curl %s" % spread(b, " ms", 0),
                  spread(rr, "×", 2), "≤ 1.05×", statistics.median(rr) <= 1.05)
    finally:
        bench.close()
    print()
    for r in sorted(bench.renderers):
        print("renderer, %s" % r)
    return 0


if __name__ == "__main__":
    sys.exit(main())
