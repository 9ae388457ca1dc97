#!/usr/bin/env python3
"""The Windows program under Wine, against the Linux program of the same sources.

    program_test.py --linux PROGRAM --windows PROGRAM.exe --helper windows_tests.exe --work DIR

Every case lays out a launcher root of its own. The pictures: both programs photograph a table
of demo states in screenshot mode, in both languages and at two scales, and the pictures must be
the same pixel for pixel but for the pixels named in ALLOWED_DIFFERENCES. The behaviour of the
Windows program alone: a second start raises the minimised first window and ends with 0; a
close request ends the program with its closing log line; a failing start shows the error box
and ends with 1; a new DPI of the window's display resizes it and shows the picture of a start at
that scale. Every wait is on the program's log or on a file, with generous bounds.

The Wine prefix (WINEPREFIX) must be set up already; drive Z: is the Linux root.
"""
import argparse
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import time
import zipfile

# The demo states photographed ("missing": no demo; without a Python interpreter for the tools
# the launcher starts on the missing-files screen).
DEMOS = ["choice", "dump_ok", "dump_bad", "hw", "build", "failed", "done", "update_ask", "missing"]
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
# bottom) in logical pixels, and why. The missing-files screen names the program file the user
# should start, "varnhollow-launcher" on Linux and "Varnhollow Launcher.exe" on Windows, in the
# second line of its text.
# The choice screen with a checked game copy names the install folder, the launcher's own folder,
# each system in its own spelling (/work/... and Z:\work\...), and the free space of its disk.
ALLOWED_REGIONS = {"missing": ((36, 138, 764, 160), "the program's file name in the text"),
                   "dump_ok": ((36, 296, 656, 345), "the install folder's path and free space")}

# The licences in the Windows archive: the fonts' and those of the libraries built into the program.
LICENCES = ["Inter-copyright.txt", "MontserratAlternates-OFL.txt", "SDL2-LICENSE.txt", "SDL2-hidapi-LICENSE-bsd.txt",
            "DearImGui-LICENSE.txt", "stb-copyright.txt", "mingw-w64-runtime-copyright.txt",
            "gcc-runtime-copyright.txt"]

WAIT_SECONDS = 180  # generous: 24 copies of the suite may run side by side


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
        # A link, not a copy: the suite lays out many roots, and the programs are large.
        target = os.path.join(root, os.path.basename(program))
        try:
            os.link(program, target)
        except OSError:
            shutil.copy2(program, target)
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
        region = ALLOWED_REGIONS.get(demo)
        if region:
            f = float(scale)
            l, t, r, btm = (int(v * f) for v in region[0])
            inside = [p for p in diff if l <= p[0] < r and t <= p[1] < btm]
            if inside:
                print(f"    {name}: {len(inside)} pixels differ in ({l},{t})-({r},{btm}) as they must: {region[1]}")
            diff = [p for p in diff if p not in inside]
        return name, a[:2], diff, shots

    def pictures(self):
        cases = [(d, l, s, "software") for d in DEMOS for l in LANGUAGES for s in SCALES]
        cases += [(d, "en", "1", "default") for d in DEMOS]
        # One pair at a time: a Wine window that closes hands the focus to another one, which
        # would then show the pointer's hover.
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
            futures = {pool.submit(self.photograph, c): c for c in cases}
            results = {}
            for f in concurrent.futures.as_completed(futures):
                results[futures[f]] = f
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
        print(f"windows program: {self.passed} passed, {len(self.failures)} failed", flush=True)
        for name in self.failures:
            print(f"  failed: {name}")
        return 0 if not self.failures else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--only", default="", help="pictures, single, close, failure, archive, scale (comma list)")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    suite = Suite(args)
    if args.only:
        table = {"pictures": suite.pictures, "single": lambda: suite.check("single", suite.single_instance),
                 "close": lambda: suite.check("close", suite.close_request),
                 "failure": lambda: suite.check("failure", suite.start_failure),
                 "archive": lambda: suite.check("archive", suite.release_archive),
                 "scale": lambda: suite.check("scale", suite.display_scale_change)}
        for name in args.only.split(","):
            table[name]()
        return 0 if not suite.failures else 1
    return suite.run()


if __name__ == "__main__":
    sys.exit(main())
