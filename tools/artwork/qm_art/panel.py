"""The face plate: everything that does not move, in design pixels."""

import math

import cairo

from . import layout
from .drawing import (ACCENT, INK, INK_DIM, LABEL_FAMILY, TEXT_FAMILY, draw_text, rgb, rounded_rect,
                      screw, set_colour, vertical_gradient)
from .geometry import angle_for_proportion, knob_geometry, polar

W, H = layout.DESIGN_WIDTH, layout.DESIGN_HEIGHT
CHEEK = 66
HEADER_BOTTOM = 190

PLATE_TOP = rgb("#2e3034")
PLATE_BOTTOM = rgb("#1c1d20")
HEADER_TOP = rgb("#3a3d42")
HEADER_BOTTOM_COLOUR = rgb("#2a2c30")


def draw_panel(ctx):
    _plate(ctx)
    _header(ctx)
    _cheeks(ctx)
    _screws(ctx)
    _preset_section(ctx)
    _meter_bezel(ctx)
    _overdrive_legends(ctx)
    _type_key_legends(ctx)
    _link_legend(ctx)
    _group_captions(ctx)
    _vent(ctx)
    for knob in layout.KNOBS:
        _knob_scale(ctx, knob)


def _plate(ctx):
    ctx.set_source(vertical_gradient(HEADER_BOTTOM, H, [(0, PLATE_TOP, 1), (1, PLATE_BOTTOM, 1)]))
    ctx.rectangle(0, 0, W, H)
    ctx.fill()


def _header(ctx):
    ctx.set_source(vertical_gradient(0, HEADER_BOTTOM,
                                     [(0, HEADER_TOP, 1), (1, HEADER_BOTTOM_COLOUR, 1)]))
    ctx.rectangle(0, 0, W, HEADER_BOTTOM)
    ctx.fill()
    ctx.set_source_surface(_brushed_texture(W, HEADER_BOTTOM), 0, 0)
    ctx.paint()
    # the seam between the two plates: a dark gap with a lit lower lip
    set_colour(ctx, (0, 0, 0), 0.85)
    ctx.rectangle(0, HEADER_BOTTOM - 3, W, 3)
    ctx.fill()
    set_colour(ctx, (1, 1, 1), 0.09)
    ctx.rectangle(0, HEADER_BOTTOM, W, 2)
    ctx.fill()
    set_colour(ctx, (1, 1, 1), 0.10)
    ctx.rectangle(0, 0, W, 2)
    ctx.fill()

    # product name, left
    name_x = CHEEK + 90
    name_width = draw_text(ctx, "QuillMere", name_x, 112, 96, INK, bold=True, family=TEXT_FAMILY,
                           align="left", spacing=1.0)
    sub_width = draw_text(ctx, "NEURAL DRIVE", name_x + 4, 163, 25, INK_DIM, bold=True, align="left",
                          spacing=6.0)
    set_colour(ctx, ACCENT, 1.0)
    ctx.rectangle(name_x + sub_width + 22, 150, name_width - sub_width - 22, 5)
    ctx.fill()
    # maker, right
    draw_text(ctx, "HALVORSAND", W - CHEEK - 110, 105, 30, INK_DIM, bold=True, align="right",
              spacing=9.0)


def _brushed_texture(width, height):
    """Fine horizontal streaks of a brushed plate, as a faint light/dark overlay."""
    import numpy as np

    rng = np.random.default_rng(20261217)
    noise = rng.standard_normal((height, width + 400)).astype(np.float32)
    kernel = np.ones(160, dtype=np.float32) / 160.0
    streaks = np.array([np.convolve(row, kernel, mode="same") for row in noise])[:, 200:200 + width]
    streaks /= np.abs(streaks).max()
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    buf = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(height, surface.get_stride() // 4, 4)
    alpha = np.clip(np.abs(streaks) * 0.10 * 255.0, 0, 255).astype(np.uint8)
    light = (streaks > 0).astype(np.uint8) * 255
    for channel in range(3):
        buf[:, :width, channel] = (light.astype(np.uint16) * alpha // 255).astype(np.uint8)
    buf[:, :width, 3] = alpha
    surface.mark_dirty()
    return surface


def _cheeks(ctx):
    for x0 in (0, W - CHEEK):
        wood = cairo.LinearGradient(x0, 0, x0 + CHEEK, 0)
        wood.add_color_stop_rgb(0.0, *rgb("#2a1810"))
        wood.add_color_stop_rgb(0.35, *rgb("#5a3520"))
        wood.add_color_stop_rgb(0.7, *rgb("#4a2b19"))
        wood.add_color_stop_rgb(1.0, *rgb("#24140c"))
        ctx.set_source(wood)
        ctx.rectangle(x0, 0, CHEEK, H)
        ctx.fill()
        # grain: long, slightly wandering strokes
        ctx.set_line_width(1.6)
        for i in range(9):
            gx = x0 + 6 + i * (CHEEK - 12) / 8.0
            set_colour(ctx, rgb("#1a0d07"), 0.35 if i % 2 else 0.22)
            ctx.move_to(gx, 0)
            for step in range(1, 41):
                yy = step * H / 40.0
                ctx.line_to(gx + 2.2 * math.sin(yy / 57.0 + i * 1.7) + 1.1 * math.sin(yy / 13.0 + i),
                            yy)
            ctx.stroke()
        # the joint between wood and metal
        edge = x0 + CHEEK if x0 == 0 else x0
        set_colour(ctx, (0, 0, 0), 0.7)
        ctx.rectangle(edge - 2, 0, 4, H)
        ctx.fill()


def _screws(ctx):
    for sx in (CHEEK + 34, W - CHEEK - 34):
        for sy in (34, H - 34):
            screw(ctx, sx, sy, 13, slot_angle=0.5 + sx * 0.001 + sy * 0.002)


def _recess(ctx, x, y, w, h, radius):
    # a dark window sunk into the plate: rim light below, shade inside the top edge
    set_colour(ctx, (1, 1, 1), 0.10)
    rounded_rect(ctx, x - 2, y - 2, w + 4, h + 5, radius + 2)
    ctx.fill()
    set_colour(ctx, rgb("#07080a"), 1.0)
    rounded_rect(ctx, x, y, w, h, radius)
    ctx.fill()
    ctx.set_source(vertical_gradient(y, y + 14, [(0, (0, 0, 0), 0.8), (1, (0, 0, 0), 0.0)]))
    rounded_rect(ctx, x, y, w, h, radius)
    ctx.fill()


def _preset_section(ctx):
    bx, by, bw, bh = layout.PRESET_BOX
    _recess(ctx, bx - 10, by - 10, bw + 20, bh + 20, 10)
    draw_text(ctx, "PRESET", bx - 26, by + bh / 2.0, 26, INK_DIM, align="right", middle=True,
              spacing=3.0)
    # one bed for the four preset buttons
    _recess(ctx, 1484, 28, 322, 82, 10)


def _meter_bezel(ctx):
    left = layout.METERS[0]["rect"]
    right = layout.METERS[1]["rect"]
    x0, y0 = left[0] - 12, left[1] - 12
    x1, y1 = right[0] + right[2] + 12, left[1] + left[3] + 12
    set_colour(ctx, (0, 0, 0), 0.45)
    rounded_rect(ctx, x0 - 4, y0 - 2, x1 - x0 + 8, y1 - y0 + 10, 16)
    ctx.fill()
    bezel = cairo.LinearGradient(0, y0, 0, y1)
    bezel.add_color_stop_rgb(0, 0.42, 0.43, 0.45)
    bezel.add_color_stop_rgb(0.5, 0.22, 0.23, 0.24)
    bezel.add_color_stop_rgb(1, 0.14, 0.14, 0.15)
    ctx.set_source(bezel)
    rounded_rect(ctx, x0, y0, x1 - x0, y1 - y0, 12)
    ctx.fill()
    set_colour(ctx, rgb("#08090a"), 1.0)
    ctx.rectangle(left[0] - 2, left[1] - 2, x1 - x0 - 20, left[3] + 4)
    ctx.fill()
    for meter, text in ((left, "L"), (right, "R")):
        draw_text(ctx, text, meter[0] + meter[2] / 2.0, y1 + 42, 28, INK_DIM)


def _overdrive_legends(ctx):
    x, y, w, h = layout.OVERDRIVE_SWITCH["rect"]
    cx, cy = x + w / 2.0, y + h / 2.0
    draw_text(ctx, "OVERDRIVE", cx, y - 18, 34, INK, spacing=4.0)
    draw_text(ctx, "OFF", cx + 62, cy - 80, 26, INK, align="left", middle=True, spacing=2.0)
    draw_text(ctx, "ON", cx + 62, cy + 80, 26, INK, align="left", middle=True, spacing=2.0)
    # the mounting plate behind the toggle
    set_colour(ctx, (0, 0, 0), 0.5)
    rounded_rect(ctx, cx - 46, cy - 126, 92, 258, 16)
    ctx.fill()
    plate = cairo.LinearGradient(cx - 42, cy - 126, cx + 42, cy + 126)
    plate.add_color_stop_rgb(0, *rgb("#4a4d52"))
    plate.add_color_stop_rgb(0.5, *rgb("#2e3034"))
    plate.add_color_stop_rgb(1, *rgb("#1e1f22"))
    ctx.set_source(plate)
    rounded_rect(ctx, cx - 42, cy - 126, 84, 252, 14)
    ctx.fill()
    set_colour(ctx, (1, 1, 1), 0.22)
    ctx.set_line_width(1.5)
    rounded_rect(ctx, cx - 41, cy - 125, 82, 250, 13)
    ctx.stroke()
    for sy in (cy - 108, cy + 108):
        screw(ctx, cx, sy, 8, slot_angle=1.2)


def _type_key_legends(ctx):
    first = layout.TYPE_KEYS[0]["rect"]
    last = layout.TYPE_KEYS[-1]["rect"]
    x0, x1 = first[0] + 8, last[0] + last[2] - 8
    cx = (x0 + x1) / 2.0
    base = 990
    width = draw_text(ctx, "MODEL TYPE", cx, base, 28, INK, spacing=4.0)
    set_colour(ctx, INK_DIM, 0.8)
    ctx.set_line_width(2.0)
    ly = base - 10
    for a, b in ((x0, cx - width / 2.0 - 18), (cx + width / 2.0 + 18, x1)):
        ctx.move_to(a, ly)
        ctx.line_to(b, ly)
        ctx.stroke()
    for xx in (x0, x1):
        ctx.move_to(xx, ly)
        ctx.line_to(xx, ly - 16)
        ctx.stroke()


def _link_legend(ctx):
    x, y, w, h = layout.LINK_SWITCH["rect"]
    draw_text(ctx, "LINK", x + w + 10, y + h / 2.0, 26, INK, align="left", middle=True, spacing=3.0)


def _group_captions(ctx):
    groups = (("TRIM (dB)", layout.KNOBS[2]["rect"], layout.KNOBS[3]["rect"]),
              ("FILTER (Hz)", layout.KNOBS[5]["rect"], layout.KNOBS[6]["rect"]))
    for text, a, b in groups:
        x0, x1 = a[0] + 10, b[0] + b[2] - 10
        cx = (x0 + x1) / 2.0
        base = 817
        width = draw_text(ctx, text, cx, base, 24, INK_DIM, spacing=4.0)
        set_colour(ctx, INK_DIM, 0.6)
        ctx.set_line_width(1.5)
        ly = base - 8
        for p, q in ((x0, cx - width / 2.0 - 14), (cx + width / 2.0 + 14, x1)):
            ctx.move_to(p, ly)
            ctx.line_to(q, ly)
            ctx.stroke()


def _vent(ctx):
    top, bottom = 300, 720
    for i in range(6):
        sx = 2298 + i * 26
        set_colour(ctx, (1, 1, 1), 0.07)
        rounded_rect(ctx, sx - 1, top - 1, 14, bottom - top + 4, 7)
        ctx.fill()
        set_colour(ctx, rgb("#0a0b0c"), 1.0)
        rounded_rect(ctx, sx, top, 12, bottom - top, 6)
        ctx.fill()


def _knob_scale(ctx, knob):
    g = knob_geometry(knob)
    cx, cy = g["design_cx"], g["design_cy"]
    span = knob["hi"] - knob["lo"]

    # a shallow well the knob sits in
    set_colour(ctx, (0, 0, 0), 0.35)
    ctx.arc(cx, cy + 2, g["r"] + 9, 0, 2 * math.pi)
    ctx.fill()

    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    values = [v for v, _ in knob["legends"]]
    for i, value in enumerate(values):
        p = (value - knob["lo"]) / span
        _tick(ctx, cx, cy, g["tick_in"], g["tick_major"], angle_for_proportion(p), g["tick_width"], 1.0)
        if i + 1 < len(values):
            q = (values[i + 1] - knob["lo"]) / span
            for m in range(1, knob["minor"] + 1):
                pm = p + (q - p) * m / (knob["minor"] + 1)
                _tick(ctx, cx, cy, g["tick_in"], g["tick_minor"], angle_for_proportion(pm),
                      g["tick_width"] * 0.7, 0.7)
    for value, text in knob["legends"]:
        if text is None:
            continue
        p = (value - knob["lo"]) / span
        if knob["size"] == "small":
            # no room around a small knob: the end legends sit outside the end ticks
            tx, ty = polar(cx, cy, g["tick_major"], angle_for_proportion(p))
            outward = -1 if p < 0.5 else 1
            draw_text(ctx, text, tx + outward * 4, ty + 5, g["legend_size"], INK, middle=True,
                      align="right" if outward < 0 else "left")
            continue
        lx, ly = polar(cx, cy, g["legend_r"], angle_for_proportion(p))
        draw_text(ctx, text, lx, ly, g["legend_size"], INK, middle=True, bold=True,
                  family=LABEL_FAMILY)
    draw_text(ctx, knob["label"], cx, knob["rect"][1] + g["label_y"], g["label_size"], INK,
              spacing=g["label_size"] * 0.08)


def _tick(ctx, cx, cy, r0, r1, angle, width, alpha):
    set_colour(ctx, INK, alpha)
    ctx.set_line_width(width)
    x0, y0 = polar(cx, cy, r0, angle)
    x1, y1 = polar(cx, cy, r1, angle)
    ctx.move_to(x0, y0)
    ctx.line_to(x1, y1)
    ctx.stroke()
