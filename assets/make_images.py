#!/usr/bin/env python3
"""Draws the launcher's bitmap images: the emblem (80x80), the tileable background pattern
(256x256) and the application icon in ten sizes (app_icon_N.png, the emblem's shield on a dark
rounded tile). Run it from this folder after changing a shape; the PNGs are committed.
Only the standard library is used (zlib for the PNG stream), so it runs anywhere."""
import math
import random
import struct
import zlib


def write_png(path, width, height, rgba):
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # filter: none
        raw += rgba[y * width * 4:(y + 1) * width * 4]

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def shield_half_width(v):
    """Half width of the shield at height v (unit square), or -1 outside it."""
    top, shoulder, tip = 0.08, 0.50, 0.94
    if v < top or v > tip:
        return -1.0
    if v <= shoulder:
        return 0.40
    k = (v - shoulder) / (tip - shoulder)
    return 0.40 * math.sqrt(max(0.0, 1.0 - k * k)) * (1.0 - 0.35 * k)


def in_shield(u, v, inset=0.0):
    hw = shield_half_width(v)
    if hw < 0:
        return False
    # Round the two top corners a little.
    r = 0.08
    cx = 0.5 - 0.40 + r
    if v < 0.08 + r and abs(u - 0.5) > 0.40 - r:
        ex = 0.5 + (0.40 - r) * (1 if u > 0.5 else -1)
        if math.hypot(u - ex, v - (0.08 + r)) > r - inset:
            return False
    _ = cx
    return abs(u - 0.5) <= hw - inset and v >= 0.08 + inset and v <= 0.94 - inset * 1.6


def emblem():
    size, ss = 80, 4
    top_col = (70, 222, 150)
    bottom_col = (26, 110, 88)
    rim_col = (16, 64, 52)
    mark_col = (246, 246, 246)
    px = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    u = (x + (sx + 0.5) / ss) / size
                    v = (y + (sy + 0.5) / ss) / size
                    if not in_shield(u, v):
                        continue
                    if not in_shield(u, v, 0.045):
                        col = rim_col
                    else:
                        t = (v - 0.08) / 0.86
                        col = tuple(top_col[i] * (1 - t) + bottom_col[i] * t for i in range(3))
                        # A soft sheen on the upper left half.
                        if u < 0.5 and v < 0.5:
                            col = tuple(min(255.0, c + 14.0 * (1 - v / 0.5)) for c in col)
                        # The "V" of the name, with a small wave under it for the mire.
                        d = min(seg_dist(u, v, 0.31, 0.26, 0.50, 0.66),
                                seg_dist(u, v, 0.69, 0.26, 0.50, 0.66))
                        wave_y = 0.78 + 0.025 * math.sin((u - 0.34) / 0.32 * 2 * math.pi)
                        w = abs(v - wave_y) if 0.34 <= u <= 0.66 else 1.0
                        if d < 0.062 or w < 0.022:
                            col = mark_col
                    acc[0] += col[0]
                    acc[1] += col[1]
                    acc[2] += col[2]
                    acc[3] += 1.0
            n = ss * ss
            i = (y * size + x) * 4
            if acc[3] > 0:
                px[i] = int(acc[0] / acc[3] + 0.5)
                px[i + 1] = int(acc[1] / acc[3] + 0.5)
                px[i + 2] = int(acc[2] / acc[3] + 0.5)
                px[i + 3] = int(255 * acc[3] / n + 0.5)
    return size, px


def pattern():
    """Faint diamond lattice with dots at the crossings and a light grain; every feature
    repeats with a period that divides 256, so the tile joins seamlessly."""
    size, period = 256, 32
    rnd = random.Random(7)
    px = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            a = 0.0
            for s in (x - y, x + y):
                t = (s + 0.5) % period
                d = min(t, period - t) / math.sqrt(2.0)
                a = max(a, max(0.0, 1.0 - d) * 9.0)
            # Dots where the diagonals cross (every 16 px on the half grid).
            gx = (x + 0.5) % period - period / 2
            gy = (y + 0.5) % period - period / 2
            r = math.hypot(gx, gy)
            a = max(a, max(0.0, min(1.0, 2.2 - r)) * 22.0)
            a += rnd.random() * 3.0
            i = (y * size + x) * 4
            px[i] = px[i + 1] = px[i + 2] = 255
            px[i + 3] = min(255, int(a + 0.5))
    return size, px


ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 96, 128, 256)


def icon_sample(u, v, small):
    """Colour (r, g, b, a) of the application icon at (u, v) in the unit square."""
    # The tile: a rounded square with a little margin, dark like the launcher's cards, lit
    # from the top, with a faint edge so that it stands out on a dark panel too.
    margin, radius = (0.02, 0.16) if small else (0.06, 0.20)
    qx = max(margin + radius - u, 0.0, u - (1 - margin - radius))
    qy = max(margin + radius - v, 0.0, v - (1 - margin - radius))
    edge = radius - math.hypot(qx, qy)
    if edge < 0:
        return None
    t = (v - margin) / (1 - 2 * margin)
    col = tuple(c0 * (1 - t) + c1 * t for c0, c1 in zip((40, 46, 44), (16, 19, 18)))
    if edge < (0.035 if small else 0.02):
        col = (62, 72, 68)
    # The emblem's shield, larger on the small sizes, where detail would blur away.
    k = 0.92 if small else 0.78
    su, sv = (u - 0.5) / k + 0.5, (v - 0.5) / k + 0.51
    if in_shield(su, sv):
        if not in_shield(su, sv, 0.03 if small else 0.045):
            col = (16, 64, 52)
        else:
            s = (sv - 0.08) / 0.86
            col = tuple(a * (1 - s) + b * s for a, b in zip((70, 222, 150), (26, 110, 88)))
            d = min(seg_dist(su, sv, 0.31, 0.26, 0.50, 0.66), seg_dist(su, sv, 0.69, 0.26, 0.50, 0.66))
            wave_y = 0.78 + 0.025 * math.sin((su - 0.34) / 0.32 * 2 * math.pi)
            w = abs(sv - wave_y) if 0.34 <= su <= 0.66 else 1.0
            if d < (0.095 if small else 0.062) or (not small and w < 0.022):
                col = (246, 246, 246)
    return col


def app_icon(size):
    ss = 4 if size >= 64 else 8
    small = size <= 24
    px = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    col = icon_sample((x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size, small)
                    if col is None:
                        continue
                    for i in range(3):
                        acc[i] += col[i]
                    acc[3] += 1.0
            i = (y * size + x) * 4
            if acc[3] > 0:
                for c in range(3):
                    px[i + c] = int(acc[c] / acc[3] + 0.5)
                px[i + 3] = int(255 * acc[3] / (ss * ss) + 0.5)
    return size, px


if __name__ == "__main__":
    n, data = emblem()
    write_png("l_emblem.png", n, n, data)
    n, data = pattern()
    write_png("l_pattern.png", n, n, data)
    for size in ICON_SIZES:
        n, data = app_icon(size)
        write_png("app_icon_%d.png" % size, n, n, data)
