#!/usr/bin/python3
"""Draws the 29 images of the editor window as 8-bit RGBA PNG files.

Usage: /usr/bin/python3 tools/images/make_images.py [output folder]
(default: resources/images of this repository). Needs Pillow and the DejaVu fonts
(Debian: python3-pil, fonts-dejavu-core).

Every shape is drawn at four times its size and scaled down, which gives clean anti-aliased
edges. The editor lays these images out in a 980 x 980 design; the positions below are the
design positions of the knobs, buttons and meters that the background must make room for.
The knob pictures turn with the value: their pointer is at 12 o'clock, and their discs stay
inside the ring where the editor draws its light arc and trail.
"""

import math
import pathlib
import sys

import numpy as np
from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

SS = 4  # supersampling factor
FONT_DIR = pathlib.Path("/usr/share/fonts/truetype/dejavu")
BOLD = FONT_DIR / "DejaVuSans-Bold.ttf"
CONDENSED_BOLD = FONT_DIR / "DejaVuSansCondensed-Bold.ttf"

# Palette. The editor draws its arc in a light cream; the knob art keeps clear of that colour.
CHARCOAL = (22, 22, 24)
GRAPHITE = (38, 38, 41)
SLATE = (58, 58, 62)
STEEL = (150, 148, 146)
MUTED = (128, 122, 116)
COPPER = (229, 146, 114)
AMBER = (255, 178, 120)
EMBER = (255, 120, 60)
BONE = (232, 226, 214)
FORBIDDEN_KNOB_COLOUR = (0xFB, 0xF3, 0xE3)

# Design positions (980 x 980 window).
MAIN_KNOB_BOX = (242, 254, 496, 500)      # x, y, drawn width, height of the main knob
MAIN_RING_AT = (287, 309.5)               # top-left of the plate under the main knob
SMALL_KNOB_AT = [(132, 104), (804, 103.5)]
SMALL_RING_AT = [(131, 104), (803, 104)]
METERS_X = [116.1, 867.9]
METER_Y, METER_H = 110, 43.5
SLOT_ROW = (212, 183, 771, 255)            # bounds of the five preset-slot buttons
SECTION_ROW = (211, 745, 771, 817)         # bounds of the five section buttons
PRESET_BAR_H = 75
FOOTER_Y = 905

SECTION_BUTTONS = [("amp", "AMP", (104, 63)), ("pre", "PRE", (108, 69)), ("eq", "EQ", (105, 66)),
                   ("cab", "CAB", (106, 64)), ("fx", "FX", (108, 67))]
SLOT_BUTTONS = [("P1", (108, 69)), ("P2", (104, 63)), ("P3", (105, 66)), ("P4", (106, 64)),
                ("P5", (108, 67))]


def font(path, size):
    return ImageFont.truetype(str(path), int(round(size)))


def canvas(width, height, fill=(0, 0, 0, 0)):
    return Image.new("RGBA", (width * SS, height * SS), fill)


def finish(image, width, height):
    return image.resize((width, height), Image.LANCZOS)


def ellipse(draw, cx, cy, r, **kwargs):
    draw.ellipse([(cx - r) * SS, (cy - r) * SS, (cx + r) * SS, (cy + r) * SS], **kwargs)


def radial_gradient(size, centre, radius, inner, outer):
    """RGBA array: colour from inner at the centre to outer at radius, by distance."""
    h, w = size
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    d = np.clip(np.hypot(xx - centre[0], yy - centre[1]) / radius, 0.0, 1.0)[..., None]
    return (np.array(inner, float) * (1 - d) + np.array(outer, float) * d)


def masked(rgb, mask):
    """Combines an RGB float array and an L mask into an RGBA image."""
    rgba = np.dstack([np.clip(rgb, 0, 255), np.asarray(mask, dtype=np.float64)])
    return Image.fromarray(rgba.astype(np.uint8), "RGBA")


def disc_mask(size, cx, cy, r):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).ellipse([cx - r, cy - r, cx + r, cy + r], fill=255)
    return mask


def shadow(size, cx, cy, r, blur, strength):
    mask = disc_mask(size, cx, cy, r).filter(ImageFilter.GaussianBlur(blur))
    return Image.merge("RGBA", [Image.new("L", size, 0)] * 3
                       + [mask.point(lambda v: int(v * strength))])


def text_centred(draw, xy, text, fnt, fill):
    draw.text(xy, text, font=fnt, fill=fill, anchor="mm")


# ---------------------------------------------------------------- knobs


def knob(width, height, disc_radius, pointer, knurl_count, detail, clip_radius):
    """A machined dark knob centred in the image, pointer at 12 o'clock, transparent beyond
    clip_radius (its soft shadow included)."""
    w, h = width * SS, height * SS
    cx, cy = w / 2, h / 2
    r = disc_radius * SS
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    img.alpha_composite(shadow((w, h), cx, cy + 0.03 * r, r * 1.0, 0.025 * r, 0.8))

    # Skirt: a darker rim with knurled grooves.
    skirt = radial_gradient((h, w), (cx - 0.3 * r, cy - 0.4 * r), 2.0 * r, (78, 78, 82), (18, 18, 20))
    img.alpha_composite(masked(skirt, disc_mask((w, h), cx, cy, r)))
    draw = ImageDraw.Draw(img)
    for i in range(knurl_count):
        a = 2 * math.pi * i / knurl_count
        inner, outer = r * 0.90, r * 0.995
        draw.line([(cx + inner * math.sin(a), cy - inner * math.cos(a)),
                   (cx + outer * math.sin(a), cy - outer * math.cos(a))],
                  fill=(10, 10, 11, 200), width=max(1, int(r * 0.012)))

    # Cap: brushed concentric face, lit from the upper left.
    cap_r = r * 0.86
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    dist = np.hypot(xx - cx, yy - cy)
    angle = np.arctan2(yy - cy, xx - cx)
    base = 34 + 16 * np.cos(angle + math.pi * 0.75) * np.clip(dist / cap_r, 0, 1)
    if detail:
        rings = 3.0 * np.sin(dist / (0.012 * r) * 2 * math.pi) * np.exp(-dist / cap_r)
        base = base + rings
    face = np.dstack([base, base, base + 3])
    img.alpha_composite(masked(face, disc_mask((w, h), cx, cy, cap_r)))
    draw = ImageDraw.Draw(img)
    ellipse(draw, cx / SS, cy / SS, cap_r / SS, outline=(92, 92, 96, 255), width=max(1, int(0.012 * r)))
    ellipse(draw, cx / SS, cy / SS, r / SS, outline=(8, 8, 9, 255), width=max(1, int(0.01 * r)))

    # Pointer: a copper bar from the cap edge towards the centre, with a faint glow.
    top = cy - cap_r * pointer[1]
    bottom = cy - cap_r * pointer[0]
    half = max(SS, r * pointer[2])
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(glow).rounded_rectangle([cx - half * 2, top - half, cx + half * 2, bottom + half],
                                           radius=half * 2, fill=EMBER + (150,))
    img.alpha_composite(glow.filter(ImageFilter.GaussianBlur(half * 1.5)))
    draw = ImageDraw.Draw(img)
    draw.rounded_rectangle([cx - half, top, cx + half, bottom], radius=half, fill=COPPER + (255,))
    draw.rounded_rectangle([cx - half * 0.35, top + half, cx + half * 0.35, bottom - half],
                           radius=half * 0.35, fill=AMBER + (255,))
    small = finish(img, width, height)
    clip = disc_mask((width * SS, height * SS), cx, cy, clip_radius * SS).resize(
        (width, height), Image.BOX).point(lambda v: 255 if v == 255 else 0)
    small.putalpha(ImageChops.multiply(small.getchannel("A"), clip))
    return small


def main_knob():
    # 170 px disc: 68 % of 499, clear of the arc ring at about 194 px radius.
    return knob(499, 500, 170, pointer=(0.55, 0.96, 0.022), knurl_count=120, detail=True,
                clip_radius=186)


def small_knob():
    # 17 px disc (34 of 55 px across), clear of the arc ring at about 20 px radius.
    return knob(55, 55, 17, pointer=(0.30, 0.92, 0.075), knurl_count=24, detail=False,
                clip_radius=19)


def main_knob_plate():
    """The well under the main knob, concentric with the knob (not with this image)."""
    width, height = 406, 409
    cx = MAIN_KNOB_BOX[0] + MAIN_KNOB_BOX[2] / 2 - MAIN_RING_AT[0]
    cy = MAIN_KNOB_BOX[1] + MAIN_KNOB_BOX[3] / 2 - MAIN_RING_AT[1]
    img = canvas(width, height)
    w, h = img.size
    well_r = 188
    img.alpha_composite(shadow((w, h), cx * SS, cy * SS, well_r * SS, 6 * SS, 0.9))
    well = radial_gradient((h, w), (cx * SS, (cy + 60) * SS), well_r * SS, (30, 30, 33), (12, 12, 13))
    img.alpha_composite(masked(well, disc_mask((w, h), cx * SS, cy * SS, well_r * SS)))
    draw = ImageDraw.Draw(img)
    ellipse(draw, cx, cy, well_r, outline=(70, 68, 66, 255), width=2 * SS)
    ellipse(draw, cx, cy, well_r - 3, outline=(6, 6, 6, 255), width=SS)
    # Scale: 21 ticks over the knob's 270 degrees, longer every fifth.
    for i in range(21):
        a = math.radians(-135 + 270 * i / 20)
        inner = well_r - (14 if i % 5 == 0 else 9)
        outer = well_r - 5
        colour = COPPER + (255,) if i % 5 == 0 else MUTED + (220,)
        draw.line([((cx + inner * math.sin(a)) * SS, (cy - inner * math.cos(a)) * SS),
                   ((cx + outer * math.sin(a)) * SS, (cy - outer * math.cos(a)) * SS)],
                  fill=colour, width=(2 if i % 5 == 0 else 1) * SS)
    return finish(img, width, height)


def small_knob_plate():
    width, height = 57, 58
    img = canvas(width, height)
    w, h = img.size
    cx, cy = 28.5, 27.5
    img.alpha_composite(shadow((w, h), cx * SS, cy * SS, 19.5 * SS, 1.5 * SS, 0.9))
    well = radial_gradient((h, w), (cx * SS, (cy + 6) * SS), 19 * SS, (30, 30, 33), (12, 12, 13))
    img.alpha_composite(masked(well, disc_mask((w, h), cx * SS, cy * SS, 19 * SS)))
    draw = ImageDraw.Draw(img)
    ellipse(draw, cx, cy, 19, outline=(70, 68, 66, 255), width=SS)
    return finish(img, width, height)


# ---------------------------------------------------------------- buttons


def keycap(size, label, lit, label_size):
    """A rounded key with its label: unlit grey, or lit with a glowing amber label and LED."""
    width, height = size
    img = canvas(width, height)
    w, h = img.size
    m = 5 * SS
    radius = 9 * SS
    body = [m, m, w - m, h - m]
    drop = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(drop).rounded_rectangle([m, m + 2 * SS, w - m, h - m + 2 * SS], radius=radius,
                                           fill=(0, 0, 0, 200))
    img.alpha_composite(drop.filter(ImageFilter.GaussianBlur(2 * SS)))

    top, bottom = ((62, 56, 52), (34, 31, 30)) if lit else ((50, 50, 54), (26, 26, 28))
    t = np.linspace(0.0, 1.0, h)[:, None, None]
    grad = np.broadcast_to(np.array(top, float) * (1 - t) + np.array(bottom, float) * t, (h, w, 3))
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle(body, radius=radius, fill=255)
    img.alpha_composite(masked(grad, mask))
    draw = ImageDraw.Draw(img)
    draw.rounded_rectangle(body, radius=radius, outline=(COPPER if lit else (84, 84, 88)) + (255,),
                           width=SS * (2 if lit else 1))
    draw.rounded_rectangle([m + SS * 2, m + SS * 2, w - m - SS * 2, h - m - SS * 2],
                           radius=radius - 2 * SS, outline=(255, 255, 255, 18), width=SS)

    # LED strip along the top edge.
    led = [w / 2 - 12 * SS, m + 6 * SS, w / 2 + 12 * SS, m + 9 * SS]
    if lit:
        halo = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        ImageDraw.Draw(halo).rounded_rectangle([led[0] - 4 * SS, led[1] - 3 * SS, led[2] + 4 * SS,
                                                led[3] + 3 * SS], radius=4 * SS, fill=EMBER + (200,))
        img.alpha_composite(halo.filter(ImageFilter.GaussianBlur(3 * SS)))
    draw = ImageDraw.Draw(img)
    draw.rounded_rectangle(led, radius=1.5 * SS, fill=(AMBER if lit else (20, 20, 22)) + (255,))

    fnt = font(CONDENSED_BOLD, label_size * SS)
    centre = (w / 2, h / 2 + 4 * SS)
    if lit:
        glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        text_centred(ImageDraw.Draw(glow), centre, label, fnt, EMBER + (255,))
        img.alpha_composite(glow.filter(ImageFilter.GaussianBlur(3 * SS)))
        text_centred(ImageDraw.Draw(img), centre, label, fnt, AMBER + (255,))
    else:
        text_centred(draw, (centre[0], centre[1] + SS), label, fnt, (0, 0, 0, 200))
        text_centred(draw, centre, label, fnt, MUTED + (255,))
    return finish(img, width, height)


# ---------------------------------------------------------------- icons


def resize_icon(hover):
    width, height = 56, 55
    img = canvas(width, height)
    draw = ImageDraw.Draw(img)
    colour = (AMBER if hover else STEEL) + (255,)
    # A diagonal double arrow inside a frame corner.
    a, b = (17, 38), (39, 17)
    draw.line([(a[0] * SS, a[1] * SS), (b[0] * SS, b[1] * SS)], fill=colour, width=3 * SS)
    for tip, back in ((a, 1), (b, -1)):
        x, y = tip
        draw.polygon([(x * SS - back * 1 * SS, y * SS + back * 1 * SS),
                      ((x + back * 10) * SS, y * SS),
                      (x * SS, (y - back * 10) * SS)], fill=colour)
    for x0, y0, x1, y1 in ((10, 10, 22, 10), (10, 10, 10, 22), (46, 45, 34, 45), (46, 45, 46, 33)):
        draw.line([(x0 * SS, y0 * SS), (x1 * SS, y1 * SS)], fill=colour, width=2 * SS)
    if hover:
        img = glow_under(img, EMBER)
    return finish(img, width, height)


def tuner_icon(hover):
    width, height = 49, 42
    img = canvas(width, height)
    draw = ImageDraw.Draw(img)
    colour = (AMBER if hover else STEEL) + (255,)
    # A tuning fork: two tines joined by a U and a stem, with two sound arcs beside it.
    cx = 24.5
    draw.line([((cx - 5) * SS, 6 * SS), ((cx - 5) * SS, 21 * SS)], fill=colour, width=3 * SS)
    draw.line([((cx + 5) * SS, 6 * SS), ((cx + 5) * SS, 21 * SS)], fill=colour, width=3 * SS)
    draw.arc([(cx - 6.5) * SS, 14 * SS, (cx + 6.5) * SS, 27 * SS], 0, 180, fill=colour, width=3 * SS)
    draw.line([(cx * SS, 27 * SS), (cx * SS, 37 * SS)], fill=colour, width=3 * SS)
    ellipse(draw, cx, 37, 2.5, fill=colour)
    for r in (5, 9):
        for side in (-1, 1):
            x = cx + side * 11
            start, end = (135, 225) if side < 0 else (-45, 45)
            draw.arc([(x - r) * SS, (13 - r) * SS, (x + r) * SS, (13 + r) * SS], start, end,
                     fill=colour, width=2 * SS)
    if hover:
        img = glow_under(img, EMBER)
    return finish(img, width, height)


def glow_under(img, colour):
    alpha = img.getchannel("A").filter(ImageFilter.GaussianBlur(3 * SS))
    halo = Image.merge("RGBA", [Image.new("L", img.size, c) for c in colour]
                       + [alpha.point(lambda v: int(v * 0.7))])
    halo.alpha_composite(img)
    return halo


# ---------------------------------------------------------------- background


def background():
    size = 980
    rng = np.random.default_rng(7)
    yy, xx = np.mgrid[0:size, 0:size].astype(np.float64)
    # Dark plate, a little lighter behind the main knob, with a fine horizontal brushing.
    centre = (490.0, 504.0)
    light = np.exp(-((xx - centre[0]) ** 2 + (yy - centre[1]) ** 2) / (2 * 330.0 ** 2))
    base = 14 + 14 * light
    brush = rng.standard_normal((size, size))
    brush = np.asarray(Image.fromarray(((brush * 40) + 128).clip(0, 255).astype(np.uint8))
                       .resize((size // 8, size), Image.BILINEAR)
                       .resize((size, size), Image.BILINEAR), dtype=np.float64)
    base = base + (brush - 128) / 40 * 1.6
    rgb = np.dstack([base + 1, base, base - 1])
    img = Image.fromarray(np.clip(rgb, 0, 255).astype(np.uint8), "RGB").convert("RGBA")
    big = img.resize((size * SS, size * SS), Image.BICUBIC)
    draw = ImageDraw.Draw(big)

    def box(x0, y0, x1, y1):
        return [x0 * SS, y0 * SS, x1 * SS, y1 * SS]

    # Preset bar band across the top and a footer band at the bottom.
    draw.rectangle(box(0, 0, size, PRESET_BAR_H), fill=(9, 9, 10, 255))
    draw.line(box(0, PRESET_BAR_H, size, PRESET_BAR_H), fill=COPPER + (160,), width=SS)
    draw.rectangle(box(0, FOOTER_Y, size, size), fill=(10, 10, 11, 255))
    draw.line(box(0, FOOTER_Y, size, FOOTER_Y), fill=(60, 58, 56, 255), width=SS)

    # Recessed trays behind the slot row and the section row.
    for x0, y0, x1, y1 in (SLOT_ROW, SECTION_ROW):
        tray = box(x0 - 14, y0 - 10, x1 + 14, y1 + 10)
        draw.rounded_rectangle(tray, radius=14 * SS, fill=(8, 8, 9, 255),
                               outline=(48, 46, 44, 255), width=SS)
    small = font(BOLD, 11 * SS)

    # Input and output: captions above the knobs and grooves for the level meters.
    for (kx, ky), meter_x, caption in zip(SMALL_KNOB_AT, METERS_X, ("INPUT", "OUTPUT")):
        text_centred(draw, ((kx + 27.5) * SS, 88 * SS), caption, small, MUTED + (255,))
        draw.rounded_rectangle(box(meter_x - 2, METER_Y - 2, meter_x + 7, METER_Y + METER_H + 2),
                               radius=2 * SS, fill=(4, 4, 5, 255), outline=(44, 42, 40, 255), width=SS)

    # Logotype between the two gain knobs.
    text_centred(draw, (490 * SS, 118 * SS), "K E Z", font(BOLD, 34 * SS), COPPER + (255,))
    text_centred(draw, (490 * SS, 148 * SS), "T A V I X", font(BOLD, 13 * SS), STEEL + (255,))

    # Corner screws of the faceplate.
    for x, y in ((40, 110), (940, 110), (40, 870), (940, 870)):
        ellipse(draw, x, y, 7, fill=(44, 43, 42, 255), outline=(12, 12, 12, 255), width=SS)
        draw.line(box(x - 4, y - 4, x + 4, y + 4), fill=(14, 14, 14, 255), width=2 * SS)
    text_centred(draw, (120 * SS, 942 * SS), "KEZ  TAVIX", font(BOLD, 12 * SS), (90, 86, 82, 255))
    return finish(big, size, size)


# ---------------------------------------------------------------- checks and output


def check_knob(image, max_radius):
    """Transparent beyond the disc limit, and none of the arc's own colour."""
    a = np.asarray(image)
    h, w = a.shape[:2]
    yy, xx = np.mgrid[0:h, 0:w]
    outside = np.hypot(xx - (w - 1) / 2, yy - (h - 1) / 2) > max_radius
    assert not a[..., 3][outside].any(), "knob art reaches into the arc ring"
    assert not np.all(a[..., :3] == FORBIDDEN_KNOB_COLOUR, axis=-1).any()


def check_transparent_corners(image):
    a = np.asarray(image)
    for y, x in ((0, 0), (0, -1), (-1, 0), (-1, -1)):
        assert a[y, x, 3] == 0


def images():
    yield "background.png", background()
    yield "buttonbigv3.png", main_knob_plate()
    yield "rotaryv2.png", small_knob_plate()
    yield "buttonbigdial.png", main_knob()
    yield "rotarydial.png", small_knob()
    yield "resize.png", resize_icon(False)
    yield "resizehover.png", resize_icon(True)
    yield "tuner.png", tuner_icon(False)
    yield "tunerhover.png", tuner_icon(True)
    for short, label, size in SECTION_BUTTONS:
        for lit in (True, False):
            yield "button_%s_%s.png" % (short, "on" if lit else "off"), keycap(size, label, lit, 19)
    for label, size in SLOT_BUTTONS:
        for lit in (True, False):
            yield "button_%s_%s.png" % (label, "on" if lit else "off"), keycap(size, label, lit, 19)


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    out_dir = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "resources" / "images"
    out_dir.mkdir(parents=True, exist_ok=True)
    for name, image in images():
        assert image.mode == "RGBA"
        if name == "buttonbigdial.png":
            check_knob(image, 0.39 * 499)
        elif name == "rotarydial.png":
            check_knob(image, 20.0)
        if name.startswith(("button_", "resize", "tuner", "rotary", "buttonbig")):
            check_transparent_corners(image)
        image.save(out_dir / name, optimize=True)
        print("%-22s %4d x %-4d" % (name, *image.size))


if __name__ == "__main__":
    main()
