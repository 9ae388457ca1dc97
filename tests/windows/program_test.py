#!/usr/bin/env python3
"""The Windows program under Wine, against the Linux program of the same sources.

    program_test.py --linux PROGRAM --windows PROGRAM.exe --helper windows_tests.exe \
                    --standins DIR --work DIR

Every case lays out a launcher root of its own. The pictures: both programs photograph a table
of demo states in screenshot mode, in both languages and at two scales, and the pictures must be
the same pixel for pixel but for the pixels named in ALLOWED_REGIONS (and, with the default
renderers, DEFAULT_RENDERER_REGIONS). The behaviour of the Windows program alone: a second start
raises the minimised first window and ends with 0; a close request ends the program with its
closing log line; a failing start shows the error box and ends with 1; a new DPI of the window's
display resizes it and shows the picture of a start at that scale. The whole road, with the
Windows stand-ins of DIR (tests/windows/standins: the interpreter that runs the stand-in tools of
tests/standins with the Linux one, and the game): the game copy chosen in the folder dialog and
checked, the builder copy, the setup run with the hardware question answered, Done, the ready
screen, Play (mods build, graphics preparation, the game started detached); the update with its
restart; the stop question of a live preparation; a killed launcher's tool. The road is driven as
a user would, by clicks through the display (x_user.py), each step waiting on what the window
shows, on the log or on a file, with generous bounds.

The Wine prefix (WINEPREFIX) must be set up already; drive Z: is the Linux root. DISPLAY names
the display Wine draws on.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

import x_user

# The demo states photographed ("missing": no demo; without a Python interpreter for the tools
# the launcher starts on the missing-files screen).
DEMOS = ["choice", "dump_ok", "dump_bad", "hw", "build", "failed", "done", "update_ask", "missing"]
# The ready screen's states: its five tabs, the controls page for each of its three devices, the
# full rebuild's question and the update offer (the port's version line beside Play from the
# VERSION.txt laid out for them).
READY_DEMOS = ["play", "play_lang", "play_pad", "play_keys", "play_sticks", "play_mods", "play_debug", "play_full",
               "play_upd"]
DEMOS += READY_DEMOS
LANGUAGES = ["en", "ru"]
SCALES = ["1", "1.6"]

# Both programs draw with SDL's software renderer for the table: the same rasteriser on both
# systems, so every pixel must match. With each system's default renderer (OpenGL on Linux,
# Direct3D 9 on Windows, which Wine turns into OpenGL calls) the edges of text glyphs that sit at
# a fraction of a pixel are sampled from the font texture a little differently; those pictures
# are compared once per demo state (English, scale 1) and may differ in at most this share of
# their pixels.
DEFAULT_RENDERER_SHARE = 0.002
# Where the two programs say different things on purpose, by demo state: (left, top, right,
# bottom) in logical pixels, and why. The missing-files screen tells how each release is
# extracted (a ZIP on Windows, a .tar.gz on Linux), names the program file the user should start,
# "varnhollow-launcher" on Linux and "Varnhollow Launcher.exe" on Windows, and below its text the
# files it looked for, each system's interpreter in its own spelling.
# The choice screen with a checked game copy names the install folder, the launcher's own folder,
# each system in its own spelling (/work/... and Z:\work\...), and the free space of its disk.
ALLOWED_REGIONS = {"missing": ((32, 118, 768, 250), "the archive, the program's file name and the files looked for"),
                   "dump_ok": ((36, 296, 656, 345), "the install folder's path and free space")}
# With the default renderers alone: the tab bar's separator, a line one pixel thick on the row
# boundary y 60, lands on the row below it with OpenGL and on the row above with Direct3D 9,
# whose pixel centres lie half a pixel apart from OpenGL's.
DEFAULT_RENDERER_REGIONS = {demo: ((0, 59, 800, 61), "the tab bar's separator line") for demo in READY_DEMOS}
# Pairs photographed at once (each pair is two programs).
PAIRS_AT_ONCE = 4

# The licences in the Windows archive: the fonts' and those of the libraries built into the program.
LICENCES = ["Inter-copyright.txt", "MontserratAlternates-OFL.txt", "SDL2-LICENSE.txt", "SDL2-hidapi-LICENSE-bsd.txt",
            "DearImGui-LICENSE.txt", "stb-copyright.txt", "mingw-w64-runtime-copyright.txt",
            "gcc-runtime-copyright.txt"]

WAIT_SECONDS = 180  # generous: 24 copies of the suite may run side by side

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STANDIN_TOOLS = os.path.join(SOURCE, "tests", "standins", "tools")
UPDATE_ARCHIVE = "Varnhollow-0.3.0-windows-x86_64.zip"

# What the road looks for in the window (window pixels, scale 1): colours as 0xRRGGBB, boxes as
# (left, top, right, bottom).
GREEN = 0x207A60  # green buttons
DARK = 0x2E2E2E  # dark buttons, the selected tab
BAR_FILL = 0x3DD68C
CHECK_MARK = 0x40B396  # beside an accepted game copy
CHECK_MARK_AREA = (36, 215, 660, 250)  # the row of the game copy's path, whatever its length
CHOOSE_FOLDER = (36, 186, 764, 274)  # the choice screen's card without a game copy
PREPARE = (568, 408, 764, 456)
CONTINUE_ANYWAY = (36, 188, 196, 226)
DONE = (648, 408, 764, 456)
FIRST_TAB = (36, 22, 110, 50)
PLAY = (36, 408, 152, 456)
UPDATE_BUTTON = (160, 408, 296, 456)  # the ready screen's, with an offer
UPDATE_GO = (604, 408, 764, 456)  # the update screen's
STOP = (596, 408, 670, 456)  # the stop question's two answers
GO_ON = (682, 408, 764, 456)


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_bmp(path):
    """Width, height and rows top to bottom of R, G, B bytes of a 24-bit BMP file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path} is no BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 24:
        raise ValueError(f"{path}: {bits} bits per pixel, 24 expected")
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = abs(height) - 1 - y if height > 0 else y
        start = offset + source * stride
        rows.append(data[start:start + width * 3])
    return width, abs(height), rows


def differing_pixels(a, b):
    """The pixels where two pictures of one size differ: (x, y, largest channel difference)."""
    out = []
    for y, (ra, rb) in enumerate(zip(a[2], b[2])):
        if ra == rb:
            continue
        for x in range(a[0]):
            pa, pb = ra[3 * x:3 * x + 3], rb[3 * x:3 * x + 3]
            if pa != pb:
                out.append((x, y, max(abs(p - q) for p, q in zip(pa, pb))))
    return out


def wait_for(test, what, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.1)
    raise AssertionError(f"waited {seconds} s for {what}")


def read_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def link_or_copy(source, target):
    # A link where it can be: the suite lays out many roots, and the programs are large.
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def indent(data):
    """A log's bytes for a person to read, a run of NUL bytes named as such."""
    text = re.sub(r"\0+", lambda m: f"<{len(m.group(0))} NUL bytes>", data.decode(errors="replace"))
    return "".join(f"      {line}\n" for line in text.splitlines())


def linux_processes(text):
    """The Linux processes whose command line holds text; one that has ended (a zombie) is none."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        if text in command and stat[stat.rfind(")") + 2:][:1] != "Z":
            found.append(int(pid))
    return found


def log_lines(root):
    try:
        with open(os.path.join(root, "varnhollow-launcher.log"), encoding="utf-8", errors="replace") as f:
            return [line.split("] ", 1)[-1].rstrip("\n") for line in f]
    except FileNotFoundError:
        return []


class Suite:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.failures = []
        self.passed = 0
        self.servers = []  # the stand-in releases services this suite started
        self.service_base = None

    def check(self, name, fn):
        start = time.monotonic()
        try:
            fn()
        except Exception as e:  # every case reports, the next one still runs
            self.failures.append(name)
            print(f"[  FAILED  ] {name}: {e}", flush=True)
            return
        self.passed += 1
        print(f"[       OK ] {name} ({time.monotonic() - start:.1f} s)", flush=True)

    def root(self, name, program, lang=None):
        root = os.path.join(self.work, name)
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        link_or_copy(program, os.path.join(root, os.path.basename(program)))
        if lang:
            with open(os.path.join(root, "varnhollow-launcher.ini"), "w") as f:
                f.write(f"lang={lang}\n")
        return root

    def env(self, **extra):
        env = dict(os.environ)
        for name in ["VRNHW_ROOT", "SteamDeck", "VRNHW_LAUNCHER_SHOT_KEYS", "VRNHW_LAUNCHER_SHOT_SECS",
                     "VRNHW_LAUNCHER_DEMO_OPEN", "VRNHW_LAUNCHER_DEMO_WAIT", "VRNHW_LAUNCHER_DEMO_PLATFORM",
                     "SDL_VIDEODRIVER", "VRNHW_PYTHON", "VRNHW_LAUNCHER_SHOT", "VRNHW_LAUNCHER_DEMO", "VRNHW_LAUNCHER_SCALE"]:
            env.pop(name, None)
        for name in [n for n in env if n.startswith("VRNHW_STANDIN_")]:
            env.pop(name)
        # No case asks the real releases service.
        env["VRNHW_UPDATE_API"] = "http://127.0.0.1:9"
        env.update(extra)
        return env

    def wine(self, root, args=(), **env):
        exe = os.path.join(root, os.path.basename(self.args.windows))
        return subprocess.Popen(["wine", exe, *args], cwd=root, env=self.env(**env),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def helper(self, *args):
        """The Windows test program's window helper: its exit code and what it printed."""
        r = subprocess.run(["wine", self.args.helper, *args], capture_output=True, text=True,
                           env=self.env(), timeout=WAIT_SECONDS)
        return r.returncode, r.stdout.replace("\r", "").strip()

    # ---- the pictures ----

    def photograph(self, case):
        demo, lang, scale, renderer = case
        name = f"shot-{demo}-{lang}-{scale}-{renderer}"
        shots = {}
        procs = []
        for side, program in (("linux", self.args.linux), ("windows", self.args.windows)):
            root = self.root(f"{name}-{side}", program, lang)
            if demo in READY_DEMOS:
                write_text(os.path.join(root, "VERSION.txt"), "Varnhollow 0.2.0\n")
            bmp = os.path.join(root, "shot.bmp")
            env = self.env(VRNHW_LAUNCHER_SHOT=winpath(bmp) if side == "windows" else bmp,
                           VRNHW_LAUNCHER_DEMO="" if demo == "missing" else demo,
                           VRNHW_LAUNCHER_SCALE=scale)
            if renderer == "software":
                env["SDL_RENDER_DRIVER"] = "software"
            if side == "windows":
                # The pointer rests in the middle of the screen, where both windows are centred.
                # On a bare Xvfb the Linux window never gets the input focus, so it shows no
                # hover; Wine activates its window, and the interface library then takes the
                # pointer's place as a hover. Shown without activation, it is as the Linux one.
                env["SDL_WINDOW_NO_ACTIVATION_WHEN_SHOWN"] = "1"
            command = [os.path.join(root, os.path.basename(program))]
            if side == "windows":
                command.insert(0, "wine")
            procs.append((side, subprocess.Popen(command, cwd=root, env=env, stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL)))
            shots[side] = bmp
        for side, p in procs:
            code = p.wait(timeout=WAIT_SECONDS)
            if code != 0:
                raise AssertionError(f"{side} program ended with {code}")
        a, b = read_bmp(shots["linux"]), read_bmp(shots["windows"])
        if a[:2] != b[:2]:
            raise AssertionError(f"sizes differ: Linux {a[0]}x{a[1]}, Windows {b[0]}x{b[1]}")
        expected = (int(800 * float(scale)), int(480 * float(scale)))
        if a[:2] != expected:
            raise AssertionError(f"picture is {a[0]}x{a[1]}, {expected[0]}x{expected[1]} expected")
        diff = differing_pixels(a, b)
        for region in (ALLOWED_REGIONS.get(demo), renderer == "default" and DEFAULT_RENDERER_REGIONS.get(demo)):
            if not region:
                continue
            f = float(scale)
            l, t, r, btm = (int(v * f) for v in region[0])
            inside = [p for p in diff if l <= p[0] < r and t <= p[1] < btm]
            if inside:
                print(f"    {name}: {len(inside)} pixels differ in ({l},{t})-({r},{btm}) as they may: {region[1]}")
            diff = [p for p in diff if p not in inside]
        return name, a[:2], diff, shots

    def pictures(self):
        cases = [(d, l, s, "software") for d in DEMOS for l in LANGUAGES for s in SCALES]
        cases += [(d, "en", "1", "default") for d in DEMOS]
        # Several pairs at once. A Wine window that closes hands the focus to another one, which
        # then shows a hover where the pointer is: the pointer rests in the screen's corner, away
        # from every window, held there by a connection of ours for as long as they run.
        display = x_user.XDisplay(os.environ["DISPLAY"])
        display.warp_pointer(0, 0)
        try:
            with concurrent.futures.ThreadPoolExecutor(max_workers=PAIRS_AT_ONCE) as pool:
                futures = {pool.submit(self.photograph, c): c for c in cases}
                results = {}
                for f in concurrent.futures.as_completed(futures):
                    results[futures[f]] = f
        finally:
            display.close()
        identical = {"software": 0, "default": 0}
        for case in cases:
            name = "pictures: %s in %s at scale %s, %s renderer" % case

            def judge(case=case):
                _, size, diff, shots = results[case].result()
                worst = max((d for _, _, d in diff), default=0)
                listed = ", ".join(f"({x},{y}) by {d}" for x, y, d in diff[:12])
                if diff:
                    print(f"    {len(diff)} of {size[0] * size[1]} pixels differ, at most by {worst}: {listed}")
                allowed = DEFAULT_RENDERER_SHARE * size[0] * size[1] if case[3] == "default" else 0
                if len(diff) > allowed:
                    keep = os.path.join(self.work, "differing")
                    os.makedirs(keep, exist_ok=True)
                    for side, path in shots.items():
                        shutil.copy2(path, os.path.join(keep, f"{'-'.join(case)}-{side}.bmp"))
                    raise AssertionError(f"{len(diff)} pixels differ, at most by {worst} levels "
                                         f"(pictures kept in {keep})")
            self.check(name, judge)
            if results[case].exception() is None:
                if not results[case].result()[2]:
                    identical[case[3]] += 1
                # The pictures that differ too much are kept apart; the roots go.
                for path in results[case].result()[3].values():
                    shutil.rmtree(os.path.dirname(path), ignore_errors=True)
        for renderer in identical:
            count = sum(1 for c in cases if c[3] == renderer)
            print(f"pictures, {renderer} renderer: {identical[renderer]} of {count} pairs identical pixel for pixel",
                  flush=True)

    # ---- the Windows program alone ----

    def wait_logged(self, root, line, what=None):
        wait_for(lambda: line in log_lines(root), what or f'"{line}" in the log')

    def single_instance(self):
        root = self.root("single", self.args.windows)
        first = self.wine(root)
        try:
            self.wait_logged(root, "first frame presented")
            code, out = self.helper("--window", "minimise")
            assert code == 0, f"the first window could not be minimised ({out})"
            wait_for(lambda: self.helper("--window", "state")[1] == "minimised", "the window minimised")
            second = self.wine(root)
            assert second.wait(timeout=WAIT_SECONDS) == 0, "the second start did not end with 0"
            wait_for(lambda: self.helper("--window", "state")[1] == "normal", "the first window restored")
            assert first.poll() is None, "the first launcher ended"
            # The second start left the first one's log alone.
            assert log_lines(root).count("first frame presented") == 1, "the log was started again"
        finally:
            self.helper("--window", "close")
            first.wait(timeout=WAIT_SECONDS)

    def close_request(self):
        root = self.root("close", self.args.windows)
        p = self.wine(root)
        self.wait_logged(root, "first frame presented")
        code, out = self.helper("--window", "close")
        assert code == 0, f"no window to close ({out})"
        assert p.wait(timeout=WAIT_SECONDS) == 0, "the program did not end with 0"
        lines = log_lines(root)
        assert lines and lines[-1] == "closed", f"the last log line is {lines[-1:]}"

    def start_failure(self):
        root = self.root("failure", self.args.windows)
        # No such video driver: the platform layer cannot start.
        p = self.wine(root, SDL_VIDEODRIVER="none-such")
        self.wait_logged(root, "cannot start: SDL_Init: none-such not available", "the start failure in the log")
        code, out = self.helper("--window", "message-box")
        assert code == 0, f"no error box was shown ({out})"
        assert "The launcher could not open its window:" in out and "varnhollow-launcher.log" in out, out
        assert p.wait(timeout=WAIT_SECONDS) == 1, "the program did not end with 1"

    def display_scale_change(self):
        # The screenshot mode's picture of a start at scale 1.5 (the DPI 144 gives), then a
        # launcher started at scale 1 that is told its display's DPI is now 144, as the system
        # tells a per-monitor aware window that moves to such a display. (Wine gives every
        # display the one DPI of its settings, so a real move between two displays changes none.)
        demo = dict(VRNHW_LAUNCHER_DEMO="dump_bad", SDL_RENDER_DRIVER="software",
                    SDL_WINDOW_NO_ACTIVATION_WHEN_SHOWN="1")
        shot_root = self.root("scale-shot", self.args.windows)
        bmp = os.path.join(shot_root, "shot.bmp")
        shot = self.wine(shot_root, VRNHW_LAUNCHER_SHOT=winpath(bmp), VRNHW_LAUNCHER_SCALE="1.5", **demo)
        assert shot.wait(timeout=WAIT_SECONDS) == 0, "the screenshot at scale 1.5 failed"
        expected = read_bmp(bmp)
        assert expected[:2] == (1200, 720), f"the screenshot is {expected[0]}x{expected[1]}"

        root = self.root("scale-change", self.args.windows)
        live = os.path.join(root, "live.bmp")
        p = self.wine(root, **demo)
        try:
            self.wait_logged(root, "first frame presented")
            assert self.helper("--window", "dpi 144")[0] == 0, "the new DPI could not be sent"
            self.wait_logged(root, "display scale 1.50: window 1200x720")
            assert self.helper("--window", "size")[1] == "1200x720", "the window was not resized"
            differing = []

            def shows_the_screenshot():
                if self.helper("--window", "picture " + winpath(live))[0] != 0:
                    return False
                shown = read_bmp(live)
                differing[:] = differing_pixels(shown, expected) if shown[:2] == expected[:2] else [None]
                return not differing
            wait_for(shows_the_screenshot, f"the window to show the screenshot at 1.5 ({len(differing)} pixels differ)")
        finally:
            self.helper("--window", "close")
            p.wait(timeout=WAIT_SECONDS)

        # A scale that the environment fixes stays as it is.
        root = self.root("scale-fixed", self.args.windows)
        p = self.wine(root, VRNHW_LAUNCHER_SCALE="1", **demo)
        try:
            self.wait_logged(root, "first frame presented")
            assert self.helper("--window", "dpi 144")[0] == 0, "the new DPI could not be sent"
            self.wait_logged(root, "display scale 1.50: the window stays at scale 1.00")
            assert self.helper("--window", "size")[1] == "800x480", "the fixed scale's window was resized"
        finally:
            self.helper("--window", "close")
            p.wait(timeout=WAIT_SECONDS)

    def release_archive(self):
        out = os.path.join(self.work, "dist")
        shutil.rmtree(out, ignore_errors=True)
        source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        made = subprocess.run(["bash", os.path.join(source, "scripts", "package.sh"), "--windows", "--program",
                               self.args.windows, "--out", out], capture_output=True, text=True, check=True)
        archive = made.stdout.strip().splitlines()[-1]
        assert os.path.basename(archive).startswith("varnhollow-launcher-") and \
            archive.endswith("-windows-x86_64.zip"), archive
        with zipfile.ZipFile(archive) as z:
            names = sorted(z.namelist())
            expected = ["README.txt", "Varnhollow Launcher.exe"] + [f"licenses/{n}" for n in LICENCES]
            assert names == sorted(expected), f"the archive holds {names}"
            readme = z.read("README.txt").decode()
            assert "deps\\python\\python.exe" in readme and "\r\n" in readme, readme
            root = os.path.join(self.work, "unpacked")
            shutil.rmtree(root, ignore_errors=True)
            z.extractall(root)
        # The program alone in its folder: every library it needs is inside it.
        exe = os.path.join(root, "Varnhollow Launcher.exe")
        code, out = self.helper("--resources", winpath(exe))
        assert code == 0, f"resources missing: {out}"
        assert out.splitlines()[0] == "icon 16 20 24 32 40 48 64 96 128 256", out.splitlines()[0]
        for setting in ["Microsoft.Windows.Common-Controls", "<activeCodePage", ">UTF-8<", "PerMonitorV2"]:
            assert setting in out, f"the manifest lacks {setting}"
        p = subprocess.Popen(["wine", exe], cwd=root, env=self.env(), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            self.wait_logged(root, "first frame presented")
            # No Python for the tools beside it: the missing-files screen, as on Linux.
            assert any(l.startswith("window ") and l.endswith("renderer direct3d") for l in log_lines(root))
        finally:
            self.helper("--window", "close")
            assert p.wait(timeout=WAIT_SECONDS) == 0

    # ---- the whole road, with the stand-in tools run through the interpreter shim ----

    def tool_root(self, name, ini):
        """A launcher root as the release archive lays it out: the program, the interpreter (the
        shim) under deps\\python, the stand-in tools with the Windows stand-in game beside them,
        VERSION.txt, and a game copy that the stand-in builder accepts."""
        root = self.root(name, self.args.windows)
        os.makedirs(os.path.join(root, "deps", "python"))
        link_or_copy(os.path.join(self.args.standins, "python.exe"), os.path.join(root, "deps", "python", "python.exe"))
        tools = os.path.join(root, "tools")
        os.makedirs(tools)
        for name in sorted(os.listdir(STANDIN_TOOLS)):
            if name.endswith(".py"):
                shutil.copy2(os.path.join(STANDIN_TOOLS, name), tools)
        # The builder installs the game it finds beside itself.
        link_or_copy(os.path.join(self.args.standins, "Varnhollow.exe"), os.path.join(tools, "Varnhollow.exe"))
        write_text(os.path.join(tools, "disk_space.json"), '{"build_gb": 1, "copy_gb": 0.1, "deck_gb": 0.5}\n')
        write_text(os.path.join(root, "VERSION.txt"), "Varnhollow 0.2.0\n")
        write_text(os.path.join(root, "game-copy", "exefs", "main"), "WOTM stand-in game code\n")
        write_text(os.path.join(root, "game-copy", "romfs", "version.txt"), "1.4.3\n")
        write_text(os.path.join(root, "varnhollow-launcher.ini"), ini)
        return root

    def tool_env(self, root, **extra):
        # The builder copy leaves the interpreter behind (the stand-in copies the tools alone), so
        # the install folder's runs find it through VRNHW_PYTHON, as on Linux.
        env = {"VRNHW_PYTHON": winpath(os.path.join(root, "deps", "python", "python.exe")),
               "VRNHW_STANDIN_LINUX_PYTHON": sys.executable, "VRNHW_STANDIN_DELAY": "0.05"}
        env.update(extra)
        return env

    def user(self):
        return x_user.User(os.environ["DISPLAY"])

    def click(self, user, box):
        user.click(box)
        # The pointer leaves the window, so that no hover colours what the next wait looks for.
        user.xdotool("mousemove", "0", "0")

    def see(self, user, shows, what):
        try:
            user.wait_for(wait_for, shows, what)
        except AssertionError:
            keep = os.path.join(self.work, "last-seen")
            os.makedirs(keep, exist_ok=True)
            user.keep(os.path.join(keep, what.replace(" ", "-").replace('"', "")[:60] + ".png"))
            raise

    def releases(self):
        """The stand-in releases service, offering 0.3.0 of the road's launcher: a Windows archive
        with the new VERSION.txt and the program (with bytes of its own at the end)."""
        if self.service_base:
            return self.service_base
        served = os.path.join(self.work, "releases")
        shutil.rmtree(served, ignore_errors=True)
        os.makedirs(served)
        with open(self.args.windows, "rb") as f:
            self.new_program = f.read() + b"\r\nVarnhollow Launcher of release 0.3.0\r\n"
        archive = os.path.join(served, UPDATE_ARCHIVE)
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("VERSION.txt", "Varnhollow 0.3.0\n")
            z.writestr(os.path.basename(self.args.windows), self.new_program)
        with open(archive, "rb") as f:
            data = f.read()
        release = {"tag_name": "v0.3.0", "draft": False, "prerelease": False, "html_url": "{base}/releases/v0.3.0",
                   "assets": [{"name": UPDATE_ARCHIVE, "size": len(data), "browser_download_url": "{base}/files/" + UPDATE_ARCHIVE,
                               "digest": "sha256:" + hashlib.sha256(data).hexdigest()}]}
        write_text(os.path.join(served, "releases.json"), json.dumps([release]))
        service = subprocess.Popen([sys.executable, "-u", os.path.join(SOURCE, "tests", "standins", "releases_service.py"),
                                    "--releases", os.path.join(served, "releases.json"), "--files", served],
                                   stdout=subprocess.PIPE, text=True)
        self.servers.append(service)
        port = service.stdout.readline().strip()  # its first line, once it listens
        assert port.isdigit(), f"the releases service did not start ({port!r})"
        self.service_base = f"http://127.0.0.1:{port}"
        return self.service_base

    def road(self):
        """The road from the game copy to Play and to the update's restart, one step after the
        other in one launcher root; a step that fails ends the road."""
        install = os.path.join(self.work, "road-Игра")  # no space: the game's path is quoted all the same
        shutil.rmtree(install, ignore_errors=True)
        root = self.tool_root("road root", f"lang=en\ninstall={winpath(install)}\n")
        game, shim, exe = (os.path.join(root, "game-copy"), winpath(os.path.join(root, "deps", "python", "python.exe")),
                           winpath(os.path.join(install, "Varnhollow.exe")))
        mark = os.path.join(install, "varnhollow-started.json")
        state = {"stopped": None}
        step = self.stepper("road", state)
        user = self.user()
        launcher = self.wine(root, **self.tool_env(root, VRNHW_UPDATE_API=self.releases(),
                                                   VRNHW_STANDIN_SETUP_MODE="ask"))

        def folder_chosen():
            self.wait_logged(root, "first frame presented")
            user.find_window(wait_for)
            self.click(user, CHOOSE_FOLDER)
            # The system's folder dialog, owned by the window: the game copy typed in, chosen.
            chosen = []

            def choose():
                code, out = self.helper("--window", "choose-folder " + winpath(game))
                chosen.append(out)
                return code == 0
            wait_for(choose, "the folder dialog")
            print(f"    the folder dialog \"{chosen[-1]}\" chose {winpath(game)}", flush=True)
            wait_for(lambda: any(f"{shim} {winpath(root)}\\tools/setup.py --check-dump {winpath(game)} --json" in l
                                 for l in log_lines(root)), "the game copy check in the log")
            self.see(user, lambda p: p.count_near(CHECK_MARK_AREA, CHECK_MARK, 24) > 40, "the game copy accepted")
            # The check names the folder as the launcher spells it, and it is remembered.
            wait_for(lambda: f"dump={winpath(game)}\n" in read_text(os.path.join(root, "varnhollow-launcher.ini")),
                     "the game copy in the settings")

        def prepared():
            self.click(user, PREPARE)
            self.see(user, lambda p: p.count_near(CONTINUE_ANYWAY, GREEN) > 2000, "the hardware question")
            lines = log_lines(root)
            assert any(f"{shim} {winpath(root)}\\tools/install_to.py {winpath(install)} (in {winpath(root)}," in l
                       for l in lines), "no builder copy in the log"
            assert os.path.isfile(os.path.join(install, "tools", "setup.py")), "the builder was not copied"
            assert any(f"{shim} {winpath(install)}\\tools/setup.py --json --cpus " in l and
                       f"--dump {winpath(game)} --platform windows (in {winpath(install)}," in l for l in lines), \
                "no setup run of the install folder in the log"

        def answered():
            self.click(user, CONTINUE_ANYWAY)
            # The stand-in goes on only after reading "yes" on its input.
            self.see(user, lambda p: p.at(700, 170) == BAR_FILL and p.count_near(DONE, GREEN) > 2000,
                     "the finished preparation")
            # The run's log is complete once its output has ended.
            wait_for(lambda: '"ev": "done"' in read_text(os.path.join(install, "varnhollow-setup.log")), "the setup log")
            assert '"ev": "ask"' in read_text(os.path.join(install, "varnhollow-setup.log")), "no question in the log"
            assert os.path.isfile(os.path.join(install, "Varnhollow.exe")), "no game installed"

        def ready():
            self.click(user, DONE)
            # The first tab, and Play (dark beside the green Update of the offer the check found).
            self.see(user, lambda p: p.count_near(FIRST_TAB, DARK, 4) > 1200 and p.count_near(PLAY, DARK, 4) > 2000
                     and p.count_near(UPDATE_BUTTON, GREEN) > 2000, "the ready screen with the offer")

        def played():
            write_text(os.path.join(install, "mods", "Swift Skiffs", "exefs", "speed.ips"), "PATCH\n")
            self.click(user, PLAY)
            wait_for(lambda: read_text(mark), "the game's start")
            lines = log_lines(root)
            at = [next((i for i, l in enumerate(lines) if text in l), -1) for text in
                  (f"\\tools/mods_code.py build (in {winpath(install)},",
                   f"builder: {exe} --prepare-shaders (in {winpath(install)},", f"play: {exe}")]
            assert -1 not in at and at == sorted(at), f"mods build, graphics and start at lines {at} of the log"
            assert os.path.isfile(os.path.join(install, "mods", ".code-built")), "the mods build did not run"
            assert "prepare-shaders: 3 of 3" in read_text(os.path.join(install, "varnhollow-prepare.log"))
            started = [json.loads(l) for l in read_text(mark).splitlines()]
            state["started"] = started
            # No console and no job: started detached, outside the tools' jobs.
            assert [{k: v for k, v in s.items() if k != "command_line"} for s in started] == \
                [{"argv": [exe], "cwd": winpath(install), "console": False, "job": False}], f"the game was started so: {started}"

        def quoted():
            command_line = state["started"][0]["command_line"]
            assert command_line == f'"{exe}"', f"the command line is {command_line}"

        try:
            step("the game copy chosen in the folder dialog passes its check", folder_chosen)
            step("Prepare copies the builder into the install folder and starts the setup, which asks about "
                 "the hardware", prepared)
            step('"Continue anyway" answers on the tool\'s input; the preparation finishes', answered)
            step('"Done" leads to the ready screen, with the update offer', ready)
            step("Play builds the mods, prepares the graphics and starts the game detached in the install folder",
                 played)
            step("the game's command line is its path in double quotes (a path without spaces too)", quoted,
                 blocking=False)
        finally:
            user.close()
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()

    def stepper(self, road, state):
        """Checks that run one after the other: a step the next ones stand on ends the road when it
        fails; a check of what a step left behind does not."""
        def step(name, fn, blocking=True):
            def guarded():
                if state["stopped"]:
                    raise AssertionError(f"the road stopped before: {state['stopped']}")
                try:
                    fn()
                except Exception:
                    if blocking:
                        state["stopped"] = name
                    raise
            self.check(f"{road}: {name}", guarded)
        return step

    def update_road(self):
        """The update of a launcher whose game is installed in its own folder (where the update tool
        puts the release): offered on the ready screen, downloaded, installed, and the launcher
        started again from the new program."""
        root = self.tool_root("update root", "lang=en\n")
        game = os.path.join(root, "game-copy")
        with open(os.path.join(root, "varnhollow-launcher.ini"), "a", encoding="utf-8") as f:
            f.write(f"dump={winpath(game)}\n")
        link_or_copy(os.path.join(self.args.standins, "Varnhollow.exe"), os.path.join(root, "Varnhollow.exe"))
        write_text(os.path.join(root, "varnhollow.cfg"), "")
        write_text(os.path.join(root, "data", "setup.json"), '{"package": "Varnhollow 0.2.0", "platforms": ["windows"], '
                                                             '"romfs": "data/romfs/romfs.bin", "full_secs": 60}\n')
        write_text(os.path.join(root, "data", "romfs", "romfs.bin"), "ROMFS\n")
        state = {"stopped": None}
        step = self.stepper("update", state)
        user = self.user()
        launcher = self.wine(root, **self.tool_env(root, VRNHW_UPDATE_API=self.releases()))

        def updated():
            self.wait_logged(root, "first frame presented")
            user.find_window(wait_for)
            # The check's offer: Play dark beside the green Update.
            self.see(user, lambda p: p.count_near(PLAY, DARK, 4) > 2000 and p.count_near(UPDATE_BUTTON, GREEN) > 2000,
                     "the ready screen with the offer")
            self.click(user, UPDATE_BUTTON)
            self.see(user, lambda p: p.count_near(UPDATE_GO, GREEN) > 3000, "the update screen")
            self.click(user, UPDATE_GO)
            # The old launcher ends; the one it started writes a log of its own.
            assert launcher.wait(timeout=WAIT_SECONDS) == 0, "the updating launcher did not end with 0"
            wait_for(lambda: log_lines(root)[:1] == ["Varnhollow Launcher, 0.3.0"] and
                     "first frame presented" in log_lines(root), "the restarted launcher's first frame")
            assert read_text(os.path.join(root, "VERSION.txt")) == "Varnhollow 0.3.0\n", "the version file is not new"
            with open(os.path.join(root, os.path.basename(self.args.windows)), "rb") as f:
                assert f.read() == self.new_program, "the program is not the release's"
            code, out = self.helper("--window", "close")
            assert code == 0, f"no restarted launcher to close ({out})"
            # Started by the launcher, not by us: its end is that of its process.
            program = winpath(os.path.join(root, os.path.basename(self.args.windows)))
            wait_for(lambda: not linux_processes(program), "the restarted launcher's end")
            # What the update left behind, cleared by the restarted launcher.
            for left in ("update", "VERSION.txt.old-update", os.path.basename(self.args.windows) + ".old-update"):
                assert not os.path.exists(os.path.join(root, left)), f"{left} is left"

        def log_pair():
            before, after = (read_bytes(os.path.join(root, name)) for name in
                             ("varnhollow-launcher-previous.log", "varnhollow-launcher.log"))
            print("    varnhollow-launcher-previous.log:\n" + indent(before) +
                  "    varnhollow-launcher.log:\n" + indent(after), flush=True)
            assert b"\0" not in before and b"\0" not in after, "NUL bytes in a log"
            old = [l.split("] ", 1)[-1] for l in before.decode().splitlines()]
            new = [l.split("] ", 1)[-1] for l in after.decode().splitlines()]
            assert old[:1] == ["Varnhollow Launcher, 0.2.0"] and "update installed: restarting" in old, \
                "the previous log is not the updating session's"
            assert any(f"tools/apply_update.py {winpath(root)}\\update\\{UPDATE_ARCHIVE} --root {winpath(root)}" in l
                       for l in old), "the previous log lacks the installation"
            assert old[-1:] == ["closed"] and old.count("closed") == 1, "the previous log does not end with \"closed\""
            assert new[:1] == ["Varnhollow Launcher, 0.3.0"] and "Varnhollow Launcher, 0.2.0" not in new, \
                "the log holds more than the restarted launcher's lines"
            assert new[-1:] == ["closed"] and new.count("closed") == 1, "the log does not end with \"closed\""

        try:
            step("Update downloads, installs and restarts the launcher", updated)
            step('the log pair: the restarted launcher\'s lines alone, the previous log the whole updating session '
                 'with "closed" last', log_pair, blocking=False)
        finally:
            user.close()
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()

    def tool_running(self, root):
        return linux_processes(f"{root}/tools/setup.py --json")

    def live_preparation(self, name):
        """A launcher whose setup run hangs after its first step, as a long preparation does."""
        game = os.path.join(self.work, name, "game-copy")
        root = self.tool_root(name, f"lang=en\nupdates=off\ndump={winpath(game)}\n")
        user = self.user()
        launcher = self.wine(root, **self.tool_env(root, VRNHW_STANDIN_SETUP_MODE="hang"))
        try:
            self.wait_logged(root, "first frame presented")
            user.find_window(wait_for)
            self.see(user, lambda p: p.count_near(CHECK_MARK_AREA, CHECK_MARK, 24) > 40, "the game copy accepted")
            self.click(user, PREPARE)
            wait_for(lambda: self.tool_running(root), "the setup run's tool")
        except Exception:
            user.close()
            launcher.kill()
            launcher.wait()
            raise
        return root, user, launcher

    def stop_question(self):
        root, user, launcher = self.live_preparation("stop")
        try:
            for answer in (GO_ON, STOP):
                code, out = self.helper("--window", "close")
                assert code == 0, f"no window to close ({out})"
                self.see(user, lambda p: p.count_near(GO_ON, GREEN) > 2000 and p.count_near(STOP, DARK, 4) > 1500,
                         "the stop question")
                self.click(user, answer)
                if answer == GO_ON:
                    self.see(user, lambda p: p.count_near(GO_ON, GREEN) < 100, "the question gone")
                    assert launcher.poll() is None and self.tool_running(root), "Go on did not go on"
            # The close request that opened the question is carried out once the run is stopped.
            assert launcher.wait(timeout=WAIT_SECONDS) == 0, "the launcher did not end with 0"
            assert log_lines(root)[-1:] == ["closed"], f"the last log line is {log_lines(root)[-1:]}"
            wait_for(lambda: not self.tool_running(root), "the tool's end")
        finally:
            user.close()
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()

    def killed_launcher(self):
        root, user, launcher = self.live_preparation("killed")
        user.close()
        shim = winpath(os.path.join(root, "deps", "python", "python.exe"))
        assert linux_processes(shim), "no interpreter process"
        # Nothing of the launcher runs any more: only its job, closed with its last handle, ends the tool.
        launcher.kill()
        launcher.wait()
        wait_for(lambda: not self.tool_running(root) and not linux_processes(shim), "the tool's end")

    def shim(self):
        """The interpreter's hand-over, started by Wine directly: the arguments (Windows paths as
        Linux paths, other arguments as they are), the working folder, the input, the output and
        the errors in one stream, and the exit code."""
        folder = os.path.join(self.work, "shim", "папка с пробелом")
        shutil.rmtree(os.path.dirname(folder), ignore_errors=True)
        script = os.path.join(folder, "tool.py")
        write_text(script, "import json, os, sys\n"
                           "print(json.dumps({'argv': sys.argv[1:], 'cwd': os.getcwd(), 'input': sys.stdin.readline(),"
                           " 'paths': os.environ.get('VRNHW_STANDIN_PATHS')}), flush=True)\n"
                           "print('on the error stream', file=sys.stderr, flush=True)\n"
                           "sys.exit(int(sys.argv[-1]))\n")
        shim = os.path.join(self.args.standins, "python.exe")
        r = subprocess.run(["wine", shim, winpath(script), winpath(folder) + "\\", "--json", "", "C:\\windows",
                            "Z:/forward/slashes", "7"], cwd=folder, input=b"yes\n", capture_output=True, timeout=WAIT_SECONDS,
                           env=self.env(VRNHW_STANDIN_LINUX_PYTHON=sys.executable))
        out = r.stdout.decode().splitlines()
        assert r.returncode == 7, f"exit code {r.returncode}: {r.stdout!r} {r.stderr!r}"
        got = json.loads(out[0])
        prefix = os.environ["WINEPREFIX"]
        assert got == {"argv": [folder + "/", "--json", "", os.path.join(prefix, "dosdevices", "c:", "windows"),
                                "/forward/slashes", "7"],
                       "cwd": folder, "input": "yes\n", "paths": "windows"}, got
        assert out[1:] == ["on the error stream"], out

    def road_cases(self):
        self.check("interpreter shim: Windows paths become Linux ones, the other arguments, the input, the output "
                   "with the errors and the exit code pass unchanged", self.shim)
        self.road()
        self.update_road()
        self.check("stop question during a live preparation: a close request asks, \"Go on\" goes on, \"Stop\" "
                   "ends the tool and the launcher", self.stop_question)
        self.check("a killed launcher: its job ends the interpreter and the tool", self.killed_launcher)

    def end(self):
        for service in self.servers:
            service.kill()
            service.wait()

    def run(self):
        self.pictures()
        self.check("single instance: a second start raises the minimised first window and ends with 0",
                   self.single_instance)
        self.check('close request: the program ends with 0 and "closed" as its last log line', self.close_request)
        self.check("start failure: the error box names the failure and the log, the program ends with 1",
                   self.start_failure)
        self.check("display scale: a new DPI of 144 resizes the window to 1200x720 and shows the screenshot at 1.5; "
                   "a scale fixed by VRNHW_LAUNCHER_SCALE stays", self.display_scale_change)
        self.check("release archive: the program with its icon sizes and manifest, the licences and README.txt; "
                   "the program starts from the unpacked folder", self.release_archive)
        self.road_cases()
        print(f"windows program: {self.passed} passed, {len(self.failures)} failed", flush=True)
        for name in self.failures:
            print(f"  failed: {name}")
        return 0 if not self.failures else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--standins", required=True, help="the folder of the Windows stand-ins")
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", default="",
                        help="pictures, single, close, failure, archive, scale, shim, road, update, stop, killed "
                             "(comma list)")
    args = parser.parse_args()
    args.standins = os.path.abspath(args.standins)
    os.makedirs(args.work, exist_ok=True)
    suite = Suite(args)
    try:
        if not args.only:
            return suite.run()
        table = {"pictures": suite.pictures, "single": lambda: suite.check("single", suite.single_instance),
                 "close": lambda: suite.check("close", suite.close_request),
                 "failure": lambda: suite.check("failure", suite.start_failure),
                 "archive": lambda: suite.check("archive", suite.release_archive),
                 "scale": lambda: suite.check("scale", suite.display_scale_change),
                 "shim": lambda: suite.check("shim", suite.shim), "road": suite.road, "update": suite.update_road,
                 "stop": lambda: suite.check("stop", suite.stop_question),
                 "killed": lambda: suite.check("killed", suite.killed_launcher)}
        for name in args.only.split(","):
            table[name]()
        return 0 if not suite.failures else 1
    finally:
        suite.end()


if __name__ == "__main__":
    sys.exit(main())
