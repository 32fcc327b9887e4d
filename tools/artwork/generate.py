#!/usr/bin/python3
"""Draws every picture of the editor and writes them under Resources/, plus the preview under docs/.

    /usr/bin/python3 tools/artwork/generate.py

See tools/artwork/README.md for what it needs and what it writes.
"""

import argparse
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import cairo
import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from qm_art import controls, layout  # noqa: E402
from qm_art.drawing import array_to_surface, make_context, surface_to_array  # noqa: E402
from qm_art.geometry import knob_geometry  # noqa: E402
from qm_art.panel import draw_panel  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
IMAGES = os.path.join(ROOT, "Resources", "images")
FONTS = os.path.join(ROOT, "Resources", "fonts")
DOCS = os.path.join(ROOT, "docs")

FONT_SOURCE = "/usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf"
FONT_LICENCE_SOURCES = ("/usr/share/doc/fonts-open-sans/copyright", "/usr/share/common-licenses/Apache-2.0")
PREVIEW_SMALL = (1403, 565)
RESERVED_PLATE_COLOURS = 64


def render_panel():
    surface, ctx = make_context(layout.DESIGN_WIDTH, layout.DESIGN_HEIGHT)
    draw_panel(ctx)
    return surface_to_array(surface)[..., :3].copy()


def crop(panel, rect):
    x, y, w, h = rect
    return panel[y:y + h, x:x + w].copy()


def render_on_crop(panel_crop, draw):
    surface = array_to_surface(panel_crop)
    ctx = cairo.Context(surface)
    ctx.set_font_options(make_context(1, 1)[1].get_font_options())
    draw(ctx)
    return surface_to_array(surface)[..., :3]


def render_transparent(width, height, draw):
    surface, ctx = make_context(width, height, transparent=True)
    draw(ctx)
    return surface_to_array(surface)


# ---------------------------------------------------------------- palette strips

def quantise_strip(strip_rgb, frame_height, plate_pixels, palette_sample_step=2):
    """One shared palette for the whole strip, no dithering, so a pixel that does not change
    between frames gets the same index in every frame. The most common colours of the bare
    plate get exact entries, so the plate around the knob matches the background to the bit.
    The palette is sorted by brightness, which lets the PNG filters find more runs."""
    colours, counts = np.unique(plate_pixels.reshape(-1, 3), axis=0, return_counts=True)
    order = np.argsort(-counts, kind="stable")
    reserved = colours[order[:RESERVED_PLATE_COLOURS]]
    frames = strip_rgb.reshape(-1, frame_height, strip_rgb.shape[1], 3)
    sample = np.ascontiguousarray(np.concatenate(list(frames[::palette_sample_step]), axis=0))
    adaptive = Image.fromarray(sample, "RGB").quantize(colors=256 - len(reserved), method=Image.Quantize.MEDIANCUT)
    adaptive_colours = np.array(adaptive.getpalette()[:3 * (256 - len(reserved))], dtype=np.uint8).reshape(-1, 3)
    palette = np.concatenate([reserved.astype(np.uint8), adaptive_colours], axis=0)
    palette = np.concatenate([palette, np.zeros((256 - len(palette), 3), dtype=np.uint8)], axis=0)
    indices = nearest_palette_indices(strip_rgb, palette)
    order = np.argsort(palette.astype(np.int32) @ np.array([299, 587, 114]), kind="stable")
    rank = np.empty(256, dtype=np.uint8)
    rank[order] = np.arange(256, dtype=np.uint8)
    return rank[indices], palette[order]


def nearest_palette_indices(rgb, palette):
    """Exact nearest colour for every pixel (the library's own mapping rounds colours to a
    coarse cache first, which would shift the plate by a few levels)."""
    packed = (rgb[..., 0].astype(np.int32) << 16) | (rgb[..., 1].astype(np.int32) << 8) | rgb[..., 2]
    unique, inverse = np.unique(packed.reshape(-1), return_inverse=True)
    colours = np.stack([(unique >> 16) & 255, (unique >> 8) & 255, unique & 255], axis=1).astype(np.int32)
    pal = palette.astype(np.int32)
    best = np.empty(len(colours), dtype=np.uint8)
    for start in range(0, len(colours), 65536):
        chunk = colours[start:start + 65536]
        distance = ((chunk[:, None, :] - pal[None, :, :]) ** 2).sum(axis=2)
        best[start:start + 65536] = np.argmin(distance, axis=1)
    return best[inverse].reshape(rgb.shape[:2])


def save_palette_png(path, indices, palette):
    image = Image.fromarray(indices, "P")
    image.putpalette(palette.flatten().tolist())
    image.save(path, optimize=False, compress_level=9)


# ---------------------------------------------------------------- pictures

def make_knob(panel, background, knob):
    x, y, w, h = knob["rect"]
    g = knob_geometry(knob)
    base = crop(panel, knob["rect"])
    frames = []
    for k in range(layout.KNOB_FRAMES):
        p = k / float(layout.KNOB_FRAMES - 1)
        frames.append(render_on_crop(base, lambda ctx: controls.draw_knob(ctx, g["cx"], g["cy"], g["r"], p)))
    strip = np.concatenate(frames, axis=0)
    untouched = np.all(np.stack(frames) == base[None], axis=(0, 3))
    indices, palette = quantise_strip(strip, h, base[untouched])
    quantised = palette[indices]
    # where no frame differs from the bare plate, the background takes the strip's own pixels,
    # so the frames sit in it without a seam
    region = background[y:y + h, x:x + w]
    region[untouched] = quantised[:h][untouched]
    save_palette_png(os.path.join(IMAGES, knob["file"]), indices, palette)
    return quantised


def make_meters():
    strips = []
    for meter in layout.METERS:
        x, y, w, h = meter["rect"]
        frames = []
        for k in range(layout.METER_FRAMES):
            level = k / float(layout.METER_FRAMES - 1)
            surface, ctx = make_context(w, h)
            controls.draw_meter_frame(ctx, meter["rect"], level)
            frames.append(surface_to_array(surface)[..., :3])
        strip = np.concatenate(frames, axis=0)
        Image.fromarray(strip, "RGB").save(os.path.join(IMAGES, meter["file"]))
        strips.append(strip)
    return strips


def make_overdrive(panel):
    x, y, w, h = layout.OVERDRIVE_SWITCH["rect"]
    base = crop(panel, layout.OVERDRIVE_SWITCH["rect"])
    # top frame: toggle on = lever up at "Off"; bottom frame: lever down at "On"
    frames = [render_on_crop(base, lambda ctx, up=up: controls.draw_toggle(ctx, w / 2.0, h / 2.0, up))
              for up in (True, False)]
    strip = np.concatenate(frames, axis=0)
    Image.fromarray(strip, "RGB").save(os.path.join(IMAGES, layout.OVERDRIVE_SWITCH["file"]))
    return strip


def make_type_keys(panel):
    strips = []
    for key in layout.TYPE_KEYS:
        x, y, w, h = key["rect"]
        base = crop(panel, key["rect"])
        # top frame unlit, bottom frame lit
        frames = [render_on_crop(base, lambda ctx, lit=lit: controls.draw_type_key(ctx, w, h, key["legend"], lit))
                  for lit in (False, True)]
        strip = np.concatenate(frames, axis=0)
        Image.fromarray(strip, "RGB").save(os.path.join(IMAGES, key["file"]))
        strips.append(strip)
    return strips


def make_link():
    pw, ph = layout.LINK_SWITCH["picture"]
    # top frame: link active (orange), bottom: grey
    frames = [render_transparent(pw, ph, lambda ctx, a=a: controls.draw_link(ctx, pw, ph, a)) for a in (True, False)]
    strip = np.concatenate(frames, axis=0)
    Image.fromarray(strip, "RGBA").save(os.path.join(IMAGES, layout.LINK_SWITCH["file"]))
    return strip


def make_preset_buttons():
    size = layout.PRESET_BUTTON_FRAME
    strips = []
    for button in layout.PRESET_BUTTONS:
        # top frame dim (released), bottom frame bright (pressed)
        frames = [render_transparent(size, size, lambda ctx, b=b: controls.draw_preset_symbol(ctx, size, button["symbol"], b))
                  for b in (False, True)]
        strip = np.concatenate(frames, axis=0)
        Image.fromarray(strip, "RGBA").save(os.path.join(IMAGES, button["file"]))
        strips.append(strip)
    return strips


def copy_font():
    shutil.copyfile(FONT_SOURCE, os.path.join(FONTS, "preset_menu_font.ttf"))
    parts = ["The preset menu font, preset_menu_font.ttf, is Open Sans Semibold (OpenSans-Semibold.ttf)\n"
             "from Debian's fonts-open-sans package, unchanged. Its copyright file and the licence it\n"
             "refers to follow.\n"]
    for source in FONT_LICENCE_SOURCES:
        with open(source, encoding="utf-8") as f:
            parts.append("\n==== %s ====\n\n%s" % (os.path.basename(source), f.read()))
    with open(os.path.join(FONTS, "preset_menu_font.LICENSE.txt"), "w", encoding="utf-8") as f:
        f.write("".join(parts))


# ---------------------------------------------------------------- preview

def make_preview(background, knob_strips, meter_strips, overdrive, keys, link, buttons):
    canvas = background.copy()

    def place(rgb, rect):
        x, y, w, h = rect
        canvas[y:y + h, x:x + w] = rgb[:h, :w]

    for knob, strip in zip(layout.KNOBS, knob_strips):
        h = knob["rect"][3]
        k = layout.knob_frame_for_value(knob, knob["default"])
        place(strip[k * h:(k + 1) * h], knob["rect"])
    for meter, strip in zip(layout.METERS, meter_strips):
        place(strip[:meter["rect"][3]], meter["rect"])
    place(overdrive[:layout.OVERDRIVE_SWITCH["rect"][3]], layout.OVERDRIVE_SWITCH["rect"])
    for key, strip in zip(layout.TYPE_KEYS, keys):
        h = key["rect"][3]
        frame = strip[h:2 * h] if key["lit_by_default"] else strip[:h]
        place(frame, key["rect"])

    surface = array_to_surface(canvas)
    ctx = cairo.Context(surface)

    def paint_scaled(rgba, frame_index, frame_h, rect):
        x, y, w, h = rect
        frame = rgba[frame_index * frame_h:(frame_index + 1) * frame_h]
        image = Image.fromarray(np.ascontiguousarray(frame), "RGBA").resize((w, h), Image.Resampling.LANCZOS)
        rgba_small = np.array(image)
        src = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
        buf = np.frombuffer(src.get_data(), dtype=np.uint8).reshape(h, src.get_stride() // 4, 4)
        a = rgba_small[..., 3:4].astype(np.float32) / 255.0
        buf[:, :w, 0:3] = np.rint(rgba_small[..., 2::-1] * a).astype(np.uint8)
        buf[:, :w, 3] = rgba_small[..., 3]
        src.mark_dirty()
        ctx.set_source_surface(src, x, y)
        ctx.paint()

    lx, ly, lw, lh = layout.LINK_SWITCH["rect"]
    paint_scaled(link, 0, layout.LINK_SWITCH["picture"][1], (lx, ly, lw, lh))
    for button, strip in zip(layout.PRESET_BUTTONS, buttons):
        bx, by, bw, bh = button["rect"]
        paint_scaled(strip, 0, layout.PRESET_BUTTON_FRAME, (bx, by, bw, bh // 2))

    # the preset box as the editor draws it: white text at height 30, the framework's small arrow
    px, py, pw, ph = layout.PRESET_BOX
    # a font of height 30 spans ascent plus descent, not the em: scale by the font's own metrics
    ctx.select_font_face("Open Sans Semibold", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(100.0)
    ascent, descent = ctx.font_extents()[:2]
    em = 30.0 * 100.0 / (ascent + descent)
    ctx.set_font_size(em)
    ascent = ascent * em / 100.0
    label_top, label_height = py + 1, ph - 2
    ctx.set_source_rgb(1, 1, 1)
    ctx.move_to(px + 1 + 5, label_top + (label_height - 30.0) / 2.0 + ascent)
    ctx.show_text("Default")
    ax, acy = px + pw - 30, py + ph // 2
    ctx.set_line_width(2)
    ctx.move_to(ax + 3, acy - 2)
    ctx.line_to(ax + 10, acy + 3)
    ctx.line_to(ax + 17, acy - 2)
    ctx.set_source_rgba(1, 1, 1, 0.9)
    ctx.stroke()
    full = surface_to_array(surface)[..., :3]
    Image.fromarray(full, "RGB").save(os.path.join(DOCS, "editor-preview-full.png"))
    small = Image.fromarray(full, "RGB").resize(PREVIEW_SMALL, Image.Resampling.LANCZOS)
    small.save(os.path.join(DOCS, "editor-preview.png"))


# ---------------------------------------------------------------- main

def optimise(paths, level):
    def run(path):
        # knob strips keep their 8-bit palette: no colour-type or bit-depth reduction
        keep = ["-nc", "-nb"] if os.path.basename(path).startswith("knob_") else []
        subprocess.run(["optipng", "-quiet", "-o%d" % level, "-strip", "all"] + keep + [path], check=True)

    with ThreadPoolExecutor(max_workers=4) as pool:
        list(pool.map(run, paths))


def check_fonts():
    """Cairo quietly substitutes a missing family; refuse to draw with the wrong letters."""
    families = subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True, check=True).stdout
    missing = [f for f in ("Open Sans", "Open Sans Condensed") if f not in families]
    if missing or not os.path.exists(FONT_SOURCE):
        sys.exit("missing fonts %s: apt-get install fonts-open-sans" % (missing or [FONT_SOURCE]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--optimise-level", type=int, default=2, help="optipng -o level (default 2)")
    args = parser.parse_args()
    check_fonts()

    os.makedirs(IMAGES, exist_ok=True)
    os.makedirs(FONTS, exist_ok=True)
    os.makedirs(DOCS, exist_ok=True)

    panel = render_panel()
    background = panel.copy()
    knob_strips = [make_knob(panel, background, knob) for knob in layout.KNOBS]
    meter_strips = make_meters()
    overdrive = make_overdrive(panel)
    keys = make_type_keys(panel)
    link = make_link()
    buttons = make_preset_buttons()
    Image.fromarray(background, "RGB").save(os.path.join(IMAGES, "background.png"))
    copy_font()
    make_preview(background, knob_strips, meter_strips, overdrive, keys, link, buttons)

    pngs = sorted(os.path.join(IMAGES, f) for f in os.listdir(IMAGES) if f.endswith(".png"))
    pngs += [os.path.join(DOCS, f) for f in ("editor-preview.png", "editor-preview-full.png")]
    optimise(pngs, args.optimise_level)
    total = 0
    for path in pngs:
        size = os.path.getsize(path)
        if path.startswith(IMAGES):
            total += size
        print("%9d  %s" % (size, os.path.relpath(path, ROOT)))
    print("%9d  total under Resources/images" % total)


if __name__ == "__main__":
    main()
