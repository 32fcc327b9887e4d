"""The moving parts: knobs, meter columns, the toggle, the type keys, the link and preset symbols.

Every function draws into a context whose origin is the top-left of its own picture frame.
Light comes from above, a little from the left, as on the plate.
"""

import math

import cairo

from .drawing import (ACCENT, ACCENT_DEEP, INK, LABEL_FAMILY, TEXT_FAMILY, draw_text, rgb, rounded_rect,
                      set_colour, soft_disc_shadow)
from .geometry import angle_for_proportion, polar

LIGHT_ANGLE = math.radians(-25.0)  # clockwise from straight up


# ---------------------------------------------------------------- knobs

def draw_knob(ctx, cx, cy, r, p):
    angle = angle_for_proportion(p)
    soft_disc_shadow(ctx, cx + 3, cy + 9, r, r * 0.22, 0.75)
    _skirt(ctx, cx, cy, r, angle)
    _cap(ctx, cx, cy, r * 0.76)
    _pointer(ctx, cx, cy, r, angle)


def _skirt(ctx, cx, cy, r, angle):
    body = cairo.LinearGradient(cx, cy - r, cx, cy + r)
    body.add_color_stop_rgb(0, *rgb("#2c2d30"))
    body.add_color_stop_rgb(1, *rgb("#0c0c0d"))
    ctx.set_source(body)
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.fill()
    # grip flutes turn with the knob; how bright each one is depends on where it faces the light
    count = 72 if r > 60 else 36
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    for i in range(count):
        a = angle + 2 * math.pi * i / count
        facing = math.cos(a - LIGHT_ANGLE)
        lit = 0.10 + 0.22 * max(0.0, facing)
        set_colour(ctx, (1, 1, 1), lit)
        ctx.set_line_width(max(1.0, r * 0.018))
        x0, y0 = polar(cx, cy, r * 0.80, a)
        x1, y1 = polar(cx, cy, r * 0.985, a)
        ctx.move_to(x0, y0)
        ctx.line_to(x1, y1)
        ctx.stroke()
        set_colour(ctx, (0, 0, 0), 0.45)
        b = a + math.pi / count
        x0, y0 = polar(cx, cy, r * 0.80, b)
        x1, y1 = polar(cx, cy, r * 0.985, b)
        ctx.move_to(x0, y0)
        ctx.line_to(x1, y1)
        ctx.stroke()
    # rim light on the upper edge, shade on the lower
    rim = cairo.LinearGradient(cx, cy - r, cx, cy + r)
    rim.add_color_stop_rgba(0, 1, 1, 1, 0.35)
    rim.add_color_stop_rgba(0.5, 1, 1, 1, 0.0)
    rim.add_color_stop_rgba(1, 0, 0, 0, 0.5)
    ctx.set_source(rim)
    ctx.set_line_width(max(1.5, r * 0.02))
    ctx.arc(cx, cy, r - r * 0.01, 0, 2 * math.pi)
    ctx.stroke()


def _cap(ctx, cx, cy, rc):
    # the cap's drop onto the skirt
    soft_disc_shadow(ctx, cx, cy + rc * 0.05, rc, rc * 0.10, 0.7)
    face = cairo.LinearGradient(cx - rc * 0.4, cy - rc, cx + rc * 0.4, cy + rc)
    face.add_color_stop_rgb(0, *rgb("#4b4e53"))
    face.add_color_stop_rgb(0.5, *rgb("#2a2c30"))
    face.add_color_stop_rgb(1, *rgb("#16171a"))
    ctx.set_source(face)
    ctx.arc(cx, cy, rc, 0, 2 * math.pi)
    ctx.fill()
    # machined rings
    rings = 14 if rc > 60 else 6
    ctx.set_line_width(max(0.8, rc * 0.008))
    for i in range(1, rings):
        rr = rc * i / rings
        set_colour(ctx, (1, 1, 1) if i % 2 else (0, 0, 0), 0.035)
        ctx.arc(cx, cy, rr, 0, 2 * math.pi)
        ctx.stroke()
    # sheen of the top light
    sheen = cairo.RadialGradient(cx - rc * 0.25, cy - rc * 0.55, 0, cx - rc * 0.25, cy - rc * 0.55, rc * 1.1)
    sheen.add_color_stop_rgba(0, 1, 1, 1, 0.20)
    sheen.add_color_stop_rgba(1, 1, 1, 1, 0.0)
    ctx.set_source(sheen)
    ctx.arc(cx, cy, rc, 0, 2 * math.pi)
    ctx.fill()
    # bevelled edge
    bevel = cairo.LinearGradient(cx, cy - rc, cx, cy + rc)
    bevel.add_color_stop_rgba(0, 1, 1, 1, 0.45)
    bevel.add_color_stop_rgba(0.45, 1, 1, 1, 0.05)
    bevel.add_color_stop_rgba(1, 0, 0, 0, 0.6)
    ctx.set_source(bevel)
    ctx.set_line_width(max(1.5, rc * 0.035))
    ctx.arc(cx, cy, rc - rc * 0.0175, 0, 2 * math.pi)
    ctx.stroke()


def _pointer(ctx, cx, cy, r, angle):
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    width = max(3.0, r * 0.055)
    x0, y0 = polar(cx, cy, r * 0.30, angle)
    x1, y1 = polar(cx, cy, r * 0.70, angle)
    set_colour(ctx, (0, 0, 0), 0.55)
    ctx.set_line_width(width + max(2.0, r * 0.02))
    ctx.move_to(x0, y0 + 1)
    ctx.line_to(x1, y1 + 1)
    ctx.stroke()
    set_colour(ctx, INK, 1.0)
    ctx.set_line_width(width)
    ctx.move_to(x0, y0)
    ctx.line_to(x1, y1)
    ctx.stroke()
    # a notch in the skirt that carries the pointer out to the scale
    set_colour(ctx, INK, 0.9)
    ctx.set_line_width(max(2.5, r * 0.035))
    x0, y0 = polar(cx, cy, r * 0.82, angle)
    x1, y1 = polar(cx, cy, r * 0.97, angle)
    ctx.move_to(x0, y0)
    ctx.line_to(x1, y1)
    ctx.stroke()


# ---------------------------------------------------------------- meters

METER_SEGMENTS = 30
METER_TOP = 221        # design y of the top of the LED column
METER_BOTTOM = 566     # design y of its bottom


def draw_meter_frame(ctx, frame_rect, level):
    """One meter frame: glass, LED column lit up to level (0..1). frame_rect is the design rectangle."""
    fx, fy, fw, fh = frame_rect
    ctx.save()
    ctx.translate(-fx, -fy)
    set_colour(ctx, rgb("#08090a"), 1.0)
    ctx.rectangle(fx, fy, fw, fh)
    ctx.fill()
    seg_pitch = (METER_BOTTOM - METER_TOP) / METER_SEGMENTS
    seg_h = seg_pitch - 3.0
    col_w = fw - 26
    col_x = fx + (fw - col_w) / 2.0
    lit_segments = level * METER_SEGMENTS
    for i in range(METER_SEGMENTS):
        y = METER_BOTTOM - (i + 1) * seg_pitch + 1.5
        height_fraction = (i + 0.5) / METER_SEGMENTS
        if height_fraction > 0.86:
            colour = rgb("#ff4530")
        elif height_fraction > 0.66:
            colour = rgb("#ffb22e")
        else:
            colour = rgb("#56e07a")
        amount = min(1.0, max(0.0, lit_segments - i))
        set_colour(ctx, tuple(c * 0.12 for c in colour), 1.0)
        rounded_rect(ctx, col_x, y, col_w, seg_h, 2.0)
        ctx.fill()
        if amount > 0.0:
            glow = cairo.RadialGradient(col_x + col_w / 2, y + seg_h / 2, 0,
                                        col_x + col_w / 2, y + seg_h / 2, col_w * 0.8)
            glow.add_color_stop_rgba(0, colour[0], colour[1], colour[2], 0.35 * amount)
            glow.add_color_stop_rgba(1, colour[0], colour[1], colour[2], 0.0)
            ctx.set_source(glow)
            ctx.rectangle(col_x - 10, y - 6, col_w + 20, seg_h + 12)
            ctx.fill()
            set_colour(ctx, colour, amount)
            rounded_rect(ctx, col_x, y, col_w, seg_h, 2.0)
            ctx.fill()
            set_colour(ctx, (1, 1, 1), 0.35 * amount)
            rounded_rect(ctx, col_x + 2, y + 1.5, col_w - 4, seg_h * 0.35, 1.5)
            ctx.fill()
    # glass reflection
    ctx.set_source(_glass(fx, fy, fw, fh))
    ctx.rectangle(fx, fy, fw, fh)
    ctx.fill()
    ctx.restore()


def _glass(fx, fy, fw, fh):
    glass = cairo.LinearGradient(0, 209, 0, 578)
    glass.add_color_stop_rgba(0, 1, 1, 1, 0.07)
    glass.add_color_stop_rgba(0.35, 1, 1, 1, 0.0)
    glass.add_color_stop_rgba(1, 1, 1, 1, 0.0)
    return glass


# ---------------------------------------------------------------- OverDrive toggle

def draw_toggle(ctx, cx, cy, lever_up):
    # hex nut
    ctx.save()
    ctx.translate(cx, cy)
    set_colour(ctx, (0, 0, 0), 0.5)
    _hexagon(ctx, 0, 4, 34)
    ctx.fill()
    nut = cairo.LinearGradient(-30, -30, 30, 30)
    nut.add_color_stop_rgb(0, 0.92, 0.92, 0.90)
    nut.add_color_stop_rgb(0.5, 0.58, 0.58, 0.57)
    nut.add_color_stop_rgb(1, 0.30, 0.30, 0.30)
    ctx.set_source(nut)
    _hexagon(ctx, 0, 0, 32)
    ctx.fill()
    ring = cairo.LinearGradient(0, -20, 0, 20)
    ring.add_color_stop_rgb(0, 0.35, 0.35, 0.35)
    ring.add_color_stop_rgb(1, 0.85, 0.85, 0.84)
    ctx.set_source(ring)
    ctx.arc(0, 0, 20, 0, 2 * math.pi)
    ctx.fill()
    set_colour(ctx, (0.08, 0.08, 0.08), 1.0)
    ctx.arc(0, 0, 13, 0, 2 * math.pi)
    ctx.fill()

    direction = -1.0 if lever_up else 1.0
    length = 78.0
    tip_y = direction * length
    # shadow of the lever falls down and to the right
    set_colour(ctx, (0, 0, 0), 0.35)
    _lever_path(ctx, 6, 10, tip_y + (10 if lever_up else 14))
    ctx.fill()
    metal = cairo.LinearGradient(-12, 0, 12, 0)
    metal.add_color_stop_rgb(0, 0.45, 0.45, 0.45)
    metal.add_color_stop_rgb(0.35, 0.97, 0.97, 0.96)
    metal.add_color_stop_rgb(0.7, 0.62, 0.62, 0.62)
    metal.add_color_stop_rgb(1, 0.30, 0.30, 0.30)
    ctx.set_source(metal)
    _lever_path(ctx, 0, 0, tip_y)
    ctx.fill()
    # ball end
    ball = cairo.RadialGradient(-5, tip_y - 6, 1, 0, tip_y, 17)
    ball.add_color_stop_rgb(0, 1, 1, 1)
    ball.add_color_stop_rgb(0.5, 0.70, 0.70, 0.70)
    ball.add_color_stop_rgb(1, 0.28, 0.28, 0.28)
    ctx.set_source(ball)
    ctx.arc(0, tip_y, 16, 0, 2 * math.pi)
    ctx.fill()
    ctx.restore()


def _lever_path(ctx, dx, dy, tip_y):
    ctx.new_path()
    ctx.move_to(dx - 10, dy)
    ctx.line_to(dx - 7, dy + tip_y)
    ctx.line_to(dx + 7, dy + tip_y)
    ctx.line_to(dx + 10, dy)
    ctx.close_path()


def _hexagon(ctx, cx, cy, r):
    ctx.new_path()
    for i in range(6):
        a = math.pi / 6 + i * math.pi / 3
        ctx.line_to(cx + r * math.cos(a), cy + r * math.sin(a))
    ctx.close_path()


# ---------------------------------------------------------------- type keys

def draw_type_key(ctx, w, h, legend, lit):
    kw, kh = w - 26, h - 30
    kx, ky = (w - kw) / 2.0, (h - kh) / 2.0 - 3
    # drop shadow and the slot the key sits in
    set_colour(ctx, (0, 0, 0), 0.55)
    rounded_rect(ctx, kx - 5, ky - 4, kw + 10, kh + 14, 14)
    ctx.fill()
    press = 3 if lit else 0  # a lit key is latched down
    body = cairo.LinearGradient(0, ky, 0, ky + kh)
    body.add_color_stop_rgb(0, *rgb("#505358"))
    body.add_color_stop_rgb(0.12, *rgb("#3a3c41"))
    body.add_color_stop_rgb(1, *rgb("#1b1c1f"))
    ctx.set_source(body)
    rounded_rect(ctx, kx, ky + press, kw, kh, 11)
    ctx.fill()
    top = cairo.LinearGradient(0, ky, 0, ky + kh)
    top.add_color_stop_rgb(0, *rgb("#3d4045"))
    top.add_color_stop_rgb(1, *rgb("#25272b"))
    ctx.set_source(top)
    rounded_rect(ctx, kx + 7, ky + press + 6, kw - 14, kh - 18, 8)
    ctx.fill()
    # indicator window across the top of the key
    wx, wy, ww, wh = kx + 18, ky + press + 16, kw - 36, 12
    set_colour(ctx, (0, 0, 0), 0.9)
    rounded_rect(ctx, wx - 2, wy - 2, ww + 4, wh + 4, 5)
    ctx.fill()
    if lit:
        # the lamp lights the key top only, so nothing spills over the frame's edge
        ctx.save()
        rounded_rect(ctx, kx + 7, ky + press + 6, kw - 14, kh - 18, 8)
        ctx.clip()
        glow = cairo.RadialGradient(wx + ww / 2, wy + wh / 2, 0, wx + ww / 2, wy + wh / 2, ww * 0.75)
        glow.add_color_stop_rgba(0, ACCENT[0], ACCENT[1], ACCENT[2], 0.55)
        glow.add_color_stop_rgba(1, ACCENT[0], ACCENT[1], ACCENT[2], 0.0)
        ctx.set_source(glow)
        ctx.paint()
        ctx.restore()
        lamp = cairo.LinearGradient(0, wy, 0, wy + wh)
        lamp.add_color_stop_rgb(0, 1.0, 0.86, 0.55)
        lamp.add_color_stop_rgb(1, *ACCENT)
        ctx.set_source(lamp)
    else:
        set_colour(ctx, ACCENT_DEEP, 0.35)
    rounded_rect(ctx, wx, wy, ww, wh, 4)
    ctx.fill()
    # legend
    colour = (1.0, 0.80, 0.50) if lit else INK
    size = 58 if len(legend) == 1 else 52
    draw_text(ctx, legend, w / 2.0, ky + press + kh * 0.64, size, (0, 0, 0), 0.6, bold=True,
              family=TEXT_FAMILY, middle=True)
    draw_text(ctx, legend, w / 2.0, ky + press + kh * 0.64 - 1.5, size, colour, 1.0 if lit else 0.85,
              bold=True, family=TEXT_FAMILY, middle=True)
    # edge light
    edge = cairo.LinearGradient(0, ky, 0, ky + kh)
    edge.add_color_stop_rgba(0, 1, 1, 1, 0.35)
    edge.add_color_stop_rgba(0.2, 1, 1, 1, 0.0)
    ctx.set_source(edge)
    ctx.set_line_width(2)
    rounded_rect(ctx, kx + 1, ky + press + 1, kw - 2, kh - 2, 10)
    ctx.stroke()


# ---------------------------------------------------------------- link symbol

def draw_link(ctx, w, h, active):
    """Two interlocked chain links across a w x h transparent frame."""
    colour = ACCENT if active else rgb("#6d7075")
    highlight = 0.45 if active else 0.22
    stroke = h * 0.13
    lw, lh = w * 0.50, h * 0.42
    left = (w * 0.34, h * 0.5)
    right = (w * 0.66, h * 0.5)

    def link(centre, shadow):
        cx, cy = centre
        ctx.save()
        ctx.translate(cx, cy)
        ctx.rotate(-0.35)
        if shadow:
            set_colour(ctx, (0, 0, 0), 0.45)
            ctx.set_line_width(stroke)
            rounded_rect(ctx, -lw / 2 + 1.5, -lh / 2 + 3, lw, lh, lh / 2)
            ctx.stroke()
        else:
            set_colour(ctx, colour, 1.0)
            ctx.set_line_width(stroke)
            rounded_rect(ctx, -lw / 2, -lh / 2, lw, lh, lh / 2)
            ctx.stroke()
            set_colour(ctx, (1, 1, 1), highlight)
            ctx.set_line_width(stroke * 0.25)
            rounded_rect(ctx, -lw / 2, -lh / 2 - stroke * 0.22, lw, lh, lh / 2)
            ctx.stroke()
        ctx.restore()

    link(left, True)
    link(right, True)
    link(left, False)
    link(right, False)
    # the left link passes over the right one at the bottom: redraw that crossing on top
    ctx.save()
    ctx.rectangle(w * 0.40, h * 0.52, w * 0.22, h * 0.48)
    ctx.clip()
    link(left, False)
    ctx.restore()


# ---------------------------------------------------------------- preset symbols

def draw_preset_symbol(ctx, size, symbol, bright):
    colour = (1.0, 1.0, 1.0) if bright else rgb("#9a9ca1")
    s = size
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    if bright:
        # the glow stays inside the middle: Previous and Next overlap at their outer columns
        glow = cairo.RadialGradient(s / 2, s / 2, 0, s / 2, s / 2, s * 0.3)
        glow.add_color_stop_rgba(0, ACCENT[0], ACCENT[1], ACCENT[2], 0.5)
        glow.add_color_stop_rgba(1, ACCENT[0], ACCENT[1], ACCENT[2], 0.0)
        ctx.set_source(glow)
        ctx.arc(s / 2, s / 2, s * 0.3, 0, 2 * math.pi)
        ctx.fill()
    set_colour(ctx, colour, 1.0)
    if symbol in ("previous", "next"):
        ctx.save()
        if symbol == "previous":
            ctx.translate(s, 0)
            ctx.scale(-1, 1)
        ctx.move_to(s * 0.36, s * 0.27)
        ctx.line_to(s * 0.68, s * 0.50)
        ctx.line_to(s * 0.36, s * 0.73)
        ctx.close_path()
        ctx.fill()
        ctx.restore()
    elif symbol == "save":
        # a floppy disk
        x0, y0, d = s * 0.28, s * 0.28, s * 0.44
        ctx.new_path()
        ctx.move_to(x0, y0)
        ctx.line_to(x0 + d * 0.8, y0)
        ctx.line_to(x0 + d, y0 + d * 0.2)
        ctx.line_to(x0 + d, y0 + d)
        ctx.line_to(x0, y0 + d)
        ctx.close_path()
        ctx.fill()
        ctx.set_operator(cairo.OPERATOR_CLEAR)
        ctx.rectangle(x0 + d * 0.22, y0 + d * 0.08, d * 0.46, d * 0.26)
        ctx.fill()
        ctx.rectangle(x0 + d * 0.16, y0 + d * 0.52, d * 0.68, d * 0.40)
        ctx.fill()
        ctx.set_operator(cairo.OPERATOR_OVER)
        ctx.rectangle(x0 + d * 0.50, y0 + d * 0.11, d * 0.12, d * 0.19)
        ctx.fill()
    elif symbol == "delete":
        # a waste bin
        x0, y0, d = s * 0.30, s * 0.25, s * 0.40
        ctx.set_line_width(s * 0.05)
        ctx.move_to(x0 - d * 0.08, y0 + d * 0.16)
        ctx.line_to(x0 + d * 1.08, y0 + d * 0.16)
        ctx.stroke()
        ctx.move_to(x0 + d * 0.35, y0 + d * 0.16)
        ctx.line_to(x0 + d * 0.38, y0)
        ctx.line_to(x0 + d * 0.62, y0)
        ctx.line_to(x0 + d * 0.65, y0 + d * 0.16)
        ctx.stroke()
        ctx.move_to(x0 + d * 0.06, y0 + d * 0.30)
        ctx.line_to(x0 + d * 0.14, y0 + d * 1.22)
        ctx.line_to(x0 + d * 0.86, y0 + d * 1.22)
        ctx.line_to(x0 + d * 0.94, y0 + d * 0.30)
        ctx.close_path()
        ctx.stroke()
        ctx.set_line_width(s * 0.035)
        for fx in (0.34, 0.5, 0.66):
            ctx.move_to(x0 + d * fx, y0 + d * 0.48)
            ctx.line_to(x0 + d * fx, y0 + d * 1.04)
            ctx.stroke()
