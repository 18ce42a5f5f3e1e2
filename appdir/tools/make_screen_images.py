#!/usr/bin/env python3
"""Writes the pictures of the Today screen and of the sample widgets:

- images/app/WidgetsBarButton.<side>.png and WidgetsBarButton.big.<side>.png: the button
  that shows and hides the widgets bar, two frames side by side (0 the bar is hidden,
  1 it is shown), for the four dock sides; the .big ones for VGA screens;
- images/app/settings.png and settings.vga.png: the settings icon of the widgets bar,
  which opens the widget selector;
- images/backgrounds/BackP.png, BackL.png, BackBigP.png, BackBigL.png: the default
  backgrounds of a new layout set, portrait and landscape, for normal and VGA screens;
- images/widgets/*.png: the icons and pictures of the sample widgets in objects/, each
  with a ".vga.png" twin drawn at twice the size, which the widgets show on VGA screens;
- packages/sample/images/sample/*.png: the pictures of the sample widget package (its
  icon and its widget's picture, each with a ".vga.png" twin), packed into the package.

Run from anywhere: python3 appdir/tools/make_screen_images.py
The output is deterministic, so the committed PNGs are exactly what this script makes.
Only the standard library is used (zlib for the PNG data).
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
APPDIR = os.path.join(HERE, os.pardir)


def write_png(path, width, height, rows):
    """rows: a list of `height` bytearrays of width * 4 RGBA bytes."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        raw.extend(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# Shapes are signed distance functions of a pixel centre: negative inside, positive
# outside, in pixels. Painting one covers a pixel by 0.5 - distance, clamped to 0..1,
# which gives a one-pixel soft edge.

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def box(x0, y0, x1, y1, r=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return sdf


def segment(ax, ay, bx, by, width):
    def sdf(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, (px * dx + py * dy) / length2))
        return math.hypot(px - dx * t, py - dy * t) - width / 2
    return sdf


def polyline(points, width):
    parts = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: min(p(x, y) for p in parts)


def ring(cx, cy, r, width):
    inner = circle(cx, cy, r)
    return lambda x, y: abs(inner(x, y)) - width / 2


def polygon(points):
    def sdf(x, y):
        d = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            d = min(d, segment(ax, ay, bx, by, 0)(x, y))
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -d if inside else d
    return sdf


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


class Canvas:
    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.px = [[list(map(float, background)) for _ in range(width)] for _ in range(height)]

    def paint(self, sdf, color):
        r, g, b, a = color
        for y in range(self.height):
            row = self.px[y]
            for x in range(self.width):
                cover = 0.5 - sdf(x + 0.5, y + 0.5)
                if cover <= 0:
                    continue
                alpha = min(cover, 1.0) * a / 255.0
                p = row[x]
                out_a = alpha + p[3] / 255.0 * (1 - alpha)
                if out_a <= 0:
                    continue
                for i, c in enumerate((r, g, b)):
                    p[i] = (c * alpha + p[i] * p[3] / 255.0 * (1 - alpha)) / out_a
                p[3] = out_a * 255.0

    def paste(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                self.px[oy + y][ox + x] = list(other.px[y][x])

    def rows(self):
        return [bytearray(int(round(max(0.0, min(255.0, c)))) for p in row for c in p) for row in self.px]

    def save(self, *path):
        write_png(os.path.join(APPDIR, *path), self.width, self.height, self.rows())


# --- The widgets-bar button -------------------------------------------------------------

BUTTON = (32, 38, 48, 215)
BUTTON_EDGE = (120, 150, 190, 255)
ARROW = (255, 255, 255, 255)


def button_frame(length, depth, scale, side, opened):
    """One frame of the button docked at `side`: a tab whose flat edge touches the bar,
    with a chevron pointing where the bar goes when tapped."""
    across, along = depth * scale, length * scale
    c = Canvas(across, along)
    r = 6 * scale
    # A tab drawn for the left dock (flat on its left edge), turned for the others below.
    c.paint(box(-r - 2, 0.5, across - 0.5, along - 0.5, r), BUTTON_EDGE)
    c.paint(box(-r - 2, 1.5 * scale, across - 1.5 * scale, along - 1.5 * scale, r - scale), BUTTON)
    mid_x, mid_y, size = across / 2 - scale, along / 2, 4 * scale
    # Hidden bar: the chevron points out of the bar (open it); shown: back towards it.
    tip = 1 if not opened else -1
    chevron = [(mid_x - tip * size / 2, mid_y - size), (mid_x + tip * size / 2, mid_y),
               (mid_x - tip * size / 2, mid_y + size)]
    c.paint(polyline(chevron, 2.2 * scale), ARROW)
    return turned(c, side)


def turned(c, side):
    """The left-dock picture c, mirrored or turned for the other sides."""
    if side == "left":
        return c
    if side == "right":
        out = Canvas(c.width, c.height)
        for y in range(c.height):
            for x in range(c.width):
                out.px[y][x] = list(c.px[y][c.width - 1 - x])
        return out
    out = Canvas(c.height, c.width)
    for y in range(out.height):
        for x in range(out.width):
            # top: the tab's flat edge goes up; bottom: down.
            sx = y if side == "top" else c.width - 1 - y
            out.px[y][x] = list(c.px[x][sx])
    return out


def bar_buttons():
    for scale, infix in ((1, ""), (2, ".big")):
        for side in ("left", "right", "top", "bottom"):
            frames = [button_frame(44, 18, scale, side, opened) for opened in (False, True)]
            w, h = frames[0].width, frames[0].height
            strip = Canvas(2 * w, h)
            strip.paste(frames[0], 0, 0)
            strip.paste(frames[1], w, 0)
            strip.save("images", "app", "WidgetsBarButton%s.%s.png" % (infix, side))


# --- Backgrounds ------------------------------------------------------------------------

def background(width, height, name, span):
    """A calm vertical gradient, night blue at the top to teal `span` rows down, teal below.
    The normal pictures are as large as the VGA ones, so that a layout made on one kind
    of screen fills the other as well."""
    top, bottom = (22, 40, 72), (20, 104, 112)
    rows = []
    for y in range(height):
        t = min(1.0, y / max(1, span - 1))
        colour = bytes(int(round(a + (b - a) * t)) for a, b in zip(top, bottom)) + b"\xff"
        rows.append(bytearray(colour * width))
    write_png(os.path.join(APPDIR, "images", "backgrounds", name), width, height, rows)


# --- Sample widgets ---------------------------------------------------------------------

def clock_icon(size=40):
    c = Canvas(size, size)
    s = size / 40.0
    m = size / 2
    c.paint(circle(m, m, 18 * s), (250, 250, 245, 255))
    c.paint(ring(m, m, 17 * s, 3 * s), (44, 62, 80, 255))
    for hour in range(12):
        a = math.radians(hour * 30)
        c.paint(segment(m + 12.5 * s * math.sin(a), m - 12.5 * s * math.cos(a),
                        m + 14.5 * s * math.sin(a), m - 14.5 * s * math.cos(a), 1.5 * s), (44, 62, 80, 255))
    c.paint(segment(m, m, m - 7 * s, m - 5 * s, 2.6 * s), (44, 62, 80, 255))    # hour hand at ten
    c.paint(segment(m, m, m + 8 * s, m - 10 * s, 2.0 * s), (44, 62, 80, 255))   # minute hand at two
    c.paint(circle(m, m, 2 * s), (231, 76, 60, 255))
    return c


NOTE_COLOURS = [(255, 226, 110), (178, 228, 150), (158, 204, 242), (246, 178, 202)]


def note_sheet(size, colour):
    c = Canvas(size, size)
    s = size / 100.0
    fold = 18 * s
    body = subtract(box(2 * s, 2 * s, size - 2 * s, size - 2 * s, 3 * s),
                    polygon([(size - 2 * s - fold, size), (size, size), (size, size - 2 * s - fold)]))
    c.paint(body, colour + (255,))
    shade = tuple(int(v * 0.8) for v in colour) + (255,)
    c.paint(polygon([(size - 2 * s - fold, size - 2 * s), (size - 2 * s - fold, size - 2 * s - fold),
                     (size - 2 * s, size - 2 * s - fold)]), shade)
    return c


def note_icon(size=40):
    c = note_sheet(size, NOTE_COLOURS[0])
    s = size / 40.0
    for y in (12, 19, 26):
        c.paint(segment(8 * s, y * s, (30 if y < 26 else 22) * s, y * s, 1.6 * s), (150, 120, 40, 255))
    return c


def note_paper(sheet=100):
    strip = Canvas(sheet * len(NOTE_COLOURS), sheet)
    for i, colour in enumerate(NOTE_COLOURS):
        strip.paste(note_sheet(sheet, colour), sheet * i, 0)
    return strip


def padlock(size, locked, body_colour):
    c = Canvas(size, size)
    s = size / 48.0
    lift = 0 if locked else 7 * s
    # The shackle: a U over the body; open, it is lifted out of the body on the right.
    shackle = [(15 * s, 23 * s), (15 * s, 14 * s - lift)]
    arc = [(24 * s - 9 * s * math.cos(math.radians(a)), 14 * s - lift - 9 * s * math.sin(math.radians(a)))
           for a in range(0, 181, 10)]
    legs = shackle + arc[1:] + [(33 * s, 23 * s - lift if locked else 17 * s - lift)]
    c.paint(polyline(legs, 5 * s), (150, 160, 170, 255))
    c.paint(box(9 * s, 22 * s, 39 * s, 44 * s, 4 * s), body_colour + (255,))
    c.paint(circle(24 * s, 31 * s, 3.5 * s), (40, 40, 40, 255))
    c.paint(segment(24 * s, 31 * s, 24 * s, 38 * s, 2.6 * s), (40, 40, 40, 255))
    return c


def lock_states(cell=48):
    strip = Canvas(2 * cell, cell)
    strip.paste(padlock(cell, False, (120, 200, 120)), 0, 0)
    strip.paste(padlock(cell, True, (236, 180, 60)), cell, 0)
    return strip


def dice_icon(size=40):
    c = Canvas(size, size)
    s = size / 40.0
    c.paint(box(3 * s, 3 * s, 37 * s, 37 * s, 7 * s), (60, 60, 60, 255))
    c.paint(box(4.5 * s, 4.5 * s, 35.5 * s, 35.5 * s, 6 * s), (250, 250, 250, 255))
    for px, py in ((12, 12), (28, 12), (20, 20), (12, 28), (28, 28)):
        c.paint(circle(px * s, py * s, 3.2 * s), (192, 57, 43, 255))
    return c


def settings_icon(size=40):
    """A gear: twelve teeth around a wheel with a hole, light on the dark bar."""
    c = Canvas(size, size)
    s = size / 40.0
    m = size / 2
    teeth = []
    for i in range(8):
        a = math.radians(i * 45)
        teeth.append(segment(m + 11 * s * math.cos(a), m + 11 * s * math.sin(a),
                             m + 16 * s * math.cos(a), m + 16 * s * math.sin(a), 6 * s))
    wheel = circle(m, m, 12.5 * s)
    gear = subtract(lambda x, y: min([wheel(x, y)] + [t(x, y) for t in teeth]), circle(m, m, 5 * s))
    c.paint(gear, (225, 230, 238, 255))
    return c


SAMPLE_BLUE = (46, 134, 193)


def sample_icon(size=40):
    """The sample package's own icon: a blue tile with a white star."""
    c = Canvas(size, size)
    s = size / 40.0
    c.paint(box(3 * s, 3 * s, 37 * s, 37 * s, 8 * s), SAMPLE_BLUE + (255,))
    c.paint(star(20 * s, 21 * s, 13 * s, 5.5 * s), (255, 255, 255, 255))
    return c


def sample_picture(size=64):
    """The sample widget's picture: a large star over a pale disc."""
    c = Canvas(size, size)
    s = size / 64.0
    c.paint(circle(32 * s, 32 * s, 30 * s), (214, 234, 248, 255))
    c.paint(star(32 * s, 34 * s, 26 * s, 11 * s), SAMPLE_BLUE + (255,))
    return c


def star(cx, cy, outer, inner):
    points = []
    for i in range(10):
        a = math.radians(-90 + i * 36)
        r = outer if i % 2 == 0 else inner
        points.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(points)


if __name__ == "__main__":
    bar_buttons()
    background(480, 640, "BackP.png", 320)
    background(640, 480, "BackL.png", 240)
    background(480, 640, "BackBigP.png", 640)
    background(640, 480, "BackBigL.png", 480)
    # The widgets' pictures, and their ".vga" twins at twice the size for VGA screens.
    for scale, suffix in ((1, ".png"), (2, ".vga.png")):
        clock_icon(40 * scale).save("images", "widgets", "clock-icon" + suffix)
        note_icon(40 * scale).save("images", "widgets", "note-icon" + suffix)
        note_paper(100 * scale).save("images", "widgets", "note-paper" + suffix)
        padlock(40 * scale, True, (236, 180, 60)).save("images", "widgets", "wlock-icon" + suffix)
        lock_states(48 * scale).save("images", "widgets", "wlock-states" + suffix)
        dice_icon(40 * scale).save("images", "widgets", "dice-icon" + suffix)
        settings_icon(40 * scale).save("images", "app", "settings" + suffix)
        sample_icon(40 * scale).save("packages", "sample", "images", "sample", "sample-icon" + suffix)
        sample_picture(64 * scale).save("packages", "sample", "images", "sample", "sample" + suffix)
