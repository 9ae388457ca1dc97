"""A person in front of the X display that Wine draws the Windows program's window on: finds the
window, looks at what it shows (its pixels, read back from the server through libX11, loaded at
run time) and clicks or presses keys through the server (xdotool), waiting on what the window
shows rather than on time. The Python twin of tests/x_session.h, for tests/windows/program_test.py.
"""
import ctypes
import ctypes.util
import os
import subprocess
import struct
import zlib


class Picture:
    """A window's pixels: width, height and rows top to bottom of R, G, B bytes."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def at(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        p = self.rows[y][3 * x:3 * x + 3]
        return (p[0] << 16) | (p[1] << 8) | p[2]

    def count_near(self, box, colour, tol=8):
        """Pixels in box (x0, y0, x1, y1) within tol of colour (0xRRGGBB) in every channel."""
        x0, y0, x1, y1 = box
        r, g, b = (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF
        n = 0
        for y in range(max(y0, 0), min(y1, self.height)):
            row = self.rows[y]
            for x in range(max(x0, 0), min(x1, self.width)):
                if abs(row[3 * x] - r) <= tol and abs(row[3 * x + 1] - g) <= tol and abs(row[3 * x + 2] - b) <= tol:
                    n += 1
        return n

    def save_png(self, path):
        """For a person to look at."""
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        raw = b"".join(b"\0" + row for row in self.rows)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_IS_VIEWABLE = 2
_Z_PIXMAP = 2
_ALL_PLANES = 0xFFFFFFFFFFFFFFFF


class XDisplay:
    """One connection to the display, through libX11 loaded at run time."""

    def __init__(self, name):
        self.name = name
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage = None  # a macro in Xlib; the image is freed through XFree of its parts
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        # A window may go between the listing and the question about it: that is no failure.
        self._on_error = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler(ctypes.cast(self._on_error, ctypes.c_void_p))
        self.x = x
        self.dpy = x.XOpenDisplay(name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open the display {name}")

    def warp_pointer(self, x, y):
        """The pointer to (x, y) of the screen. It stays there while some client is connected: the
        server resets itself, the pointer back in the middle, when its last client leaves."""
        self.x.XWarpPointer(self.dpy, 0, self.x.XDefaultRootWindow(self.dpy), 0, 0, 0, 0, x, y)
        self.x.XSync(self.dpy, 0)

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(self.dpy)
            self.dpy = None

    def _attributes(self, window):
        a = _XWindowAttributes()
        return a if self.x.XGetWindowAttributes(self.dpy, window, ctypes.byref(a)) else None

    def shown_windows(self, min_width):
        """The shown top-level windows at least min_width wide: (window, x, y, width, height)."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        n = ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, self.x.XDefaultRootWindow(self.dpy), ctypes.byref(root),
                                 ctypes.byref(parent), ctypes.byref(children), ctypes.byref(n)):
            return []
        found = []
        for i in range(n.value):
            a = self._attributes(children[i])
            if a and a.map_state == _IS_VIEWABLE and a.width >= min_width:
                found.append((children[i], a.x, a.y, a.width, a.height))
        if children:
            self.x.XFree(children)
        return found

    def capture(self, window):
        a = self._attributes(window)
        if not a or a.map_state != _IS_VIEWABLE:
            return None
        img = self.x.XGetImage(self.dpy, window, 0, 0, a.width, a.height, _ALL_PLANES, _Z_PIXMAP)
        if not img:
            return None
        try:
            im = img.contents
            if im.bits_per_pixel != 32:
                raise RuntimeError(f"{im.bits_per_pixel} bits per pixel on the display, 32 expected")
            raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        finally:
            self.x.XFree(img.contents.data)
            self.x.XFree(img)
        rows = []
        for y in range(a.height):
            line = raw[y * im.bytes_per_line:y * im.bytes_per_line + 4 * a.width]
            # B, G, R, X in memory: R, G, B kept.
            rgb = bytearray(3 * a.width)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(rgb))
        return Picture(a.width, a.height, rows)


class User:
    """Finds the launcher's window (the shown window of its width) and works it by mouse."""

    def __init__(self, display, width=800):
        self.display = display
        self.width = width
        self.x = XDisplay(display)
        self.window = None
        self.origin = (0, 0)
        self.last = None

    def close(self):
        self.x.close()

    def find_window(self, wait_for, what="the launcher's window"):
        def shown():
            windows = [w for w in self.x.shown_windows(self.width) if w[3] == self.width]
            if len(windows) != 1:
                return False
            self.window, ox, oy = windows[0][0], windows[0][1], windows[0][2]
            self.origin = (ox, oy)
            return True
        wait_for(shown, what)

    def look(self):
        self.last = self.x.capture(self.window) if self.window else None
        return self.last

    def wait_for(self, wait_for, shows, what):
        """Waits until the window shows what the test shows() looks for."""
        wait_for(lambda: self.look() is not None and shows(self.last), what)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def click(self, box):
        """A left click in the middle of box (window pixels)."""
        x = self.origin[0] + (box[0] + box[2]) // 2
        y = self.origin[1] + (box[1] + box[3]) // 2
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def keep(self, path):
        if self.last:
            self.last.save_png(path)
