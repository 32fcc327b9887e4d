"""Small cairo helpers shared by the panel and the controls."""

import math

import cairo

# One palette for the whole face plate.
INK = (0.925, 0.890, 0.800)          # cream legends
INK_DIM = (0.62, 0.60, 0.55)
ACCENT = (0.949, 0.545, 0.157)       # amber-orange
ACCENT_DEEP = (0.78, 0.36, 0.08)

LABEL_FAMILY = "Open Sans Condensed"
TEXT_FAMILY = "Open Sans"


def rgb(hex_colour):
    hex_colour = hex_colour.lstrip("#")
    return tuple(int(hex_colour[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def set_colour(ctx, colour, alpha=1.0):
    ctx.set_source_rgba(colour[0], colour[1], colour[2], alpha)


def make_context(width, height, transparent=False):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    ctx = cairo.Context(surface)
    options = cairo.FontOptions()
    options.set_antialias(cairo.ANTIALIAS_GRAY)
    options.set_hint_style(cairo.HINT_STYLE_NONE)
    options.set_hint_metrics(cairo.HINT_METRICS_OFF)
    ctx.set_font_options(options)
    if not transparent:
        ctx.set_source_rgb(0, 0, 0)
        ctx.paint()
    return surface, ctx


def rounded_rect(ctx, x, y, w, h, r):
    r = min(r, w / 2.0, h / 2.0)
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def vertical_gradient(y0, y1, stops):
    gradient = cairo.LinearGradient(0, y0, 0, y1)
    for offset, colour, alpha in stops:
        gradient.add_color_stop_rgba(offset, colour[0], colour[1], colour[2], alpha)
    return gradient


def select_font(ctx, size, bold=True, family=LABEL_FAMILY):
    ctx.select_font_face(family, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)


def text_width(ctx, text, spacing=0.0):
    total = 0.0
    for i, ch in enumerate(text):
        total += ctx.text_extents(ch).x_advance
        if i < len(text) - 1:
            total += spacing
    return total


def draw_text(ctx, text, x, y, size, colour, alpha=1.0, bold=True, family=LABEL_FAMILY,
              align="centre", spacing=0.0, middle=False, engraved=False):
    """Draws text with its baseline at y (or its cap height centred on y when middle is set)."""
    select_font(ctx, size, bold, family)
    width = text_width(ctx, text, spacing)
    if align == "centre":
        x0 = x - width / 2.0
    elif align == "right":
        x0 = x - width
    else:
        x0 = x
    if middle:
        cap = ctx.text_extents("H").height
        y = y + cap / 2.0
    if engraved:
        # a faint dark edge above the letters sells the silk-screen on a lit plate
        _draw_run(ctx, text, x0, y - 1.0, spacing, (0, 0, 0), 0.35 * alpha)
    _draw_run(ctx, text, x0, y, spacing, colour, alpha)
    return width


def _draw_run(ctx, text, x0, y, spacing, colour, alpha):
    set_colour(ctx, colour, alpha)
    x = x0
    for ch in text:
        ctx.move_to(x, y)
        ctx.show_text(ch)
        x += ctx.text_extents(ch).x_advance + spacing


def screw(ctx, cx, cy, r, slot_angle=0.6):
    shadow = cairo.RadialGradient(cx + 1, cy + 3, r * 0.6, cx + 1, cy + 3, r * 1.5)
    shadow.add_color_stop_rgba(0, 0, 0, 0, 0.55)
    shadow.add_color_stop_rgba(1, 0, 0, 0, 0)
    ctx.set_source(shadow)
    ctx.arc(cx + 1, cy + 3, r * 1.5, 0, 2 * math.pi)
    ctx.fill()
    head = cairo.LinearGradient(cx - r, cy - r, cx + r, cy + r)
    head.add_color_stop_rgb(0, 0.78, 0.78, 0.76)
    head.add_color_stop_rgb(0.55, 0.46, 0.46, 0.45)
    head.add_color_stop_rgb(1, 0.24, 0.24, 0.24)
    ctx.set_source(head)
    ctx.arc(cx, cy, r, 0, 2 * math.pi)
    ctx.fill()
    ctx.set_line_width(max(1.5, r * 0.28))
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    dx, dy = math.cos(slot_angle) * r * 0.7, math.sin(slot_angle) * r * 0.7
    set_colour(ctx, (0.12, 0.12, 0.12), 0.9)
    ctx.move_to(cx - dx, cy - dy)
    ctx.line_to(cx + dx, cy + dy)
    ctx.stroke()
    set_colour(ctx, (1, 1, 1), 0.25)
    ctx.set_line_width(1.0)
    ctx.arc(cx, cy, r - 0.5, math.pi * 1.05, math.pi * 1.7)
    ctx.stroke()


def soft_disc_shadow(ctx, cx, cy, r, spread, alpha):
    shadow = cairo.RadialGradient(cx, cy, r * 0.85, cx, cy, r + spread)
    shadow.add_color_stop_rgba(0, 0, 0, 0, alpha)
    shadow.add_color_stop_rgba(0.45, 0, 0, 0, alpha * 0.45)
    shadow.add_color_stop_rgba(1, 0, 0, 0, 0)
    ctx.set_source(shadow)
    ctx.arc(cx, cy, r + spread, 0, 2 * math.pi)
    ctx.fill()


def surface_to_array(surface):
    """ARGB32 surface -> numpy (h, w, 4) RGBA, un-premultiplied."""
    import numpy as np

    surface.flush()
    h, w = surface.get_height(), surface.get_width()
    stride = surface.get_stride()
    data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, stride // 4, 4)[:, :w, :]
    b, g, r, a = (data[..., i].astype(np.float32) for i in range(4))
    out = np.zeros((h, w, 4), dtype=np.uint8)
    safe = np.where(a > 0, a, 1.0)
    for i, channel in enumerate((r, g, b)):
        value = np.where(a > 0, channel * 255.0 / safe, 0.0)
        out[..., i] = np.clip(np.rint(value), 0, 255).astype(np.uint8)
    out[..., 3] = a.astype(np.uint8)
    return out


def array_to_surface(array):
    """numpy (h, w, 3) RGB -> opaque ARGB32 surface."""
    import numpy as np

    h, w = array.shape[:2]
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    stride = surface.get_stride()
    buf = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(h, stride // 4, 4)
    buf[:, :w, 0] = array[..., 2]
    buf[:, :w, 1] = array[..., 1]
    buf[:, :w, 2] = array[..., 0]
    buf[:, :w, 3] = 255
    surface.mark_dirty()
    return surface
