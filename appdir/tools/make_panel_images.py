#!/usr/bin/env python3
"""Writes the pictures of the widget selector's panels:

- images/app/on-switch.png and off-switch.png: the Enabled switch of a widget row (and
  of the boolean rows of settings panels), on (green, knob right) and off (grey, knob
  left);
- images/app/arrow.png: the arrow at the right end of the list and file rows of settings
  panels, which open a picker.

Run from anywhere: python3 appdir/tools/make_panel_images.py
The output is deterministic; only the standard library is used.
"""

from make_screen_images import Canvas, box, circle, polyline

WIDTH, HEIGHT = 44, 22
ON = (46, 160, 67, 255)
OFF = (170, 170, 170, 255)
KNOB = (255, 255, 255, 255)


def switch(on):
    c = Canvas(WIDTH, HEIGHT)
    c.paint(box(0, 0, WIDTH, HEIGHT, HEIGHT / 2), ON if on else OFF)
    r = HEIGHT / 2 - 2
    cx = WIDTH - HEIGHT / 2 if on else HEIGHT / 2
    c.paint(circle(cx, HEIGHT / 2, r), KNOB)
    c.save("images", "app", "on-switch.png" if on else "off-switch.png")


def arrow():
    c = Canvas(12, 20)
    c.paint(polyline([(3, 3), (9, 10), (3, 17)], 2.5), (90, 90, 90, 255))
    c.save("images", "app", "arrow.png")


if __name__ == "__main__":
    switch(True)
    switch(False)
    arrow()
