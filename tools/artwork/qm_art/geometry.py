"""Knob geometry shared by the panel (scale and label) and the knob itself."""

import math

SWEEP_DEGREES = 270.0


def knob_geometry(knob):
    x, y, w, h = knob["rect"]
    size = knob["size"]
    if size == "large":
        cy = 250 if h >= 515 else 245
        g = dict(r=150, tick_in=172, tick_major=197, tick_minor=186, legend_r=229, legend_size=32,
                 label_y=cy + 234, label_size=46, tick_width=4.0, cy=cy)
    elif size == "medium":
        g = dict(r=88, tick_in=101, tick_major=117, tick_minor=110, legend_r=141, legend_size=24,
                 label_y=333, label_size=33, tick_width=3.0, cy=163)
    else:
        g = dict(r=40, tick_in=47, tick_major=58, tick_minor=53, legend_r=68, legend_size=22,
                 label_y=h - 13, label_size=25, tick_width=2.5, cy=73)
    g["cx"] = w / 2.0
    g["design_cx"] = x + g["cx"]
    g["design_cy"] = y + g["cy"]
    return g


def angle_for_proportion(p):
    """Clockwise from twelve o'clock, in radians: -135 degrees at the minimum, +135 at the maximum."""
    return math.radians(-SWEEP_DEGREES / 2.0 + SWEEP_DEGREES * p)


def polar(cx, cy, radius, angle):
    return cx + radius * math.sin(angle), cy - radius * math.cos(angle)
