#!/usr/bin/python3
"""Draws every picture the page ships under frontend/assets/.

The pictures are our own simple drawings: one motif per icon name on a 64-unit
grid, rendered in six styles; provider marks; the backgrounds; the mascot.
The output is committed, so a build never runs this; run it again after
changing a drawing (Debian's python3-pil; the letters use the Inter face from
frontend/node_modules). The noise is seeded, so a rerun gives the same files.

  /usr/bin/python3 scripts/draw-page-pictures.py [output folder]
"""
import math
import os
import random
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT_BOLD = os.path.join(ROOT, "frontend/node_modules/@expo-google-fonts/inter/700Bold/Inter_700Bold.ttf")

ICON_NAMES = [
    "about", "agents", "appearance", "camera", "channels", "chats", "clipboard", "commands", "compress", "files",
    "hangup", "language", "live", "mail", "model", "new_chat", "notify", "paperclip", "reasoning", "security",
    "send", "settings", "speaker", "stop", "telegram", "trash", "undo", "usage", "voice", "whatsapp",
]
LARGE_IN_METAL = {"channels", "mail", "telegram", "whatsapp"}
SUPERSAMPLE = 4


# ---------- Drawing on a 64-unit grid ----------

class Pen:
    """Draws white (ink) or black (erase) shapes on a mask, in grid units."""

    def __init__(self, size):
        self.size = size * SUPERSAMPLE
        self.unit = self.size / 64.0
        self.mask = Image.new("L", (self.size, self.size), 0)
        self.draw = ImageDraw.Draw(self.mask)
        self.ink = 255

    def erase(self):
        self.ink = 0
        return self

    def paint(self):
        self.ink = 255
        return self

    def _p(self, x, y):
        return (x * self.unit, y * self.unit)

    def circle(self, cx, cy, r):
        self.draw.ellipse([*self._p(cx - r, cy - r), *self._p(cx + r, cy + r)], fill=self.ink)

    def ellipse(self, x0, y0, x1, y1):
        self.draw.ellipse([*self._p(x0, y0), *self._p(x1, y1)], fill=self.ink)

    def ring(self, cx, cy, r, w):
        self.draw.ellipse([*self._p(cx - r, cy - r), *self._p(cx + r, cy + r)], outline=self.ink,
                          width=max(1, round(w * self.unit)))

    def rect(self, x0, y0, x1, y1, r=0):
        box = [*self._p(x0, y0), *self._p(x1, y1)]
        if r:
            self.draw.rounded_rectangle(box, radius=r * self.unit, fill=self.ink)
        else:
            self.draw.rectangle(box, fill=self.ink)

    def outline_rect(self, x0, y0, x1, y1, r, w):
        self.draw.rounded_rectangle([*self._p(x0, y0), *self._p(x1, y1)], radius=r * self.unit, outline=self.ink,
                                    width=max(1, round(w * self.unit)))

    def polygon(self, points):
        self.draw.polygon([self._p(x, y) for x, y in points], fill=self.ink)

    def line(self, points, w):
        pts = [self._p(x, y) for x, y in points]
        self.draw.line(pts, fill=self.ink, width=max(1, round(w * self.unit)))
        for x, y in points:  # round caps and joints
            self.circle(x, y, w / 2)

    def arc(self, cx, cy, r, start, end, w):
        box = [*self._p(cx - r, cy - r), *self._p(cx + r, cy + r)]
        self.draw.arc(box, start, end, fill=self.ink, width=max(1, round(w * self.unit)))
        for angle in (start, end):
            a = math.radians(angle)
            self.circle(cx + (r - w / 2) * math.cos(a), cy + (r - w / 2) * math.sin(a), w / 2)

    def rotate(self, degrees):
        self.mask = self.mask.rotate(degrees, resample=Image.BICUBIC)
        self.draw = ImageDraw.Draw(self.mask)

    def result(self, size):
        return self.mask.resize((size, size), Image.LANCZOS)


def gear_points(cx, cy, r_in, r_out, teeth, phase=0.0):
    points = []
    for i in range(teeth * 4):
        angle = phase + 2 * math.pi * i / (teeth * 4)
        r = r_out if i % 4 in (1, 2) else r_in
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return points


# One function per icon name: the motif as a filled shape with cut-outs.
def m_about(p):
    p.circle(32, 32, 25)
    p.erase().circle(32, 19, 4.5)
    p.rect(28, 27, 36, 47, 2.5)


def m_agents(p):
    p.line([(32, 16), (32, 8)], 4)
    p.circle(32, 8, 4)
    p.rect(12, 16, 52, 48, 10)
    p.rect(6, 26, 12, 38, 3)
    p.rect(52, 26, 58, 38, 3)
    p.erase().circle(24, 30, 5)
    p.circle(40, 30, 5)
    p.rect(23, 39, 41, 43, 2)
    p.paint().rect(20, 50, 44, 57, 3)


def m_appearance(p):
    p.ellipse(7, 10, 57, 54)
    p.erase()
    for x, y, r in [(20, 24, 5), (32, 18, 5), (44, 24, 5), (20, 37, 4.5)]:
        p.circle(x, y, r)
    p.circle(39, 41, 6)


def m_camera(p):
    p.rect(18, 12, 40, 22, 3)
    p.rect(6, 18, 58, 52, 7)
    p.erase().circle(32, 35, 12)
    p.paint().circle(32, 35, 7.5)
    p.erase().circle(49, 26, 2.5)


def m_channels(p):
    p.circle(32, 30, 6)
    p.polygon([(32, 32), (40, 58), (24, 58)])
    for r in (14, 23):
        p.arc(32, 30, r, -50, 50, 4.5)
        p.arc(32, 30, r, 130, 230, 4.5)


def m_chats(p):
    p.rect(6, 8, 42, 36, 9)
    p.polygon([(12, 33), (10, 44), (22, 35)])
    p.erase().rect(21, 21, 61, 55, 12)
    p.paint().rect(25, 25, 58, 51, 9)
    p.polygon([(50, 48), (56, 58), (42, 50)])


def m_clipboard(p):
    p.rect(12, 10, 52, 58, 6)
    p.erase().rect(17, 18, 47, 53, 2)
    p.paint().rect(22, 6, 42, 18, 4)
    for y, x1 in [(26, 42), (34, 42), (42, 34)]:
        p.rect(22, y, x1, y + 4, 2)


def m_commands(p):
    p.rect(6, 10, 58, 54, 8)
    p.erase().line([(17, 24), (26, 32), (17, 40)], 5)
    p.line([(31, 42), (45, 42)], 5)


def m_compress(p):
    for direction in (1, -1):
        top = 32 - direction * 24
        tip = 32 - direction * 8
        p.line([(32, top), (32, tip - direction * 4)], 6)
        p.polygon([(22, tip - direction * 10), (42, tip - direction * 10), (32, tip)])
    p.rect(10, 30, 54, 34, 2)


def m_files(p):
    p.rect(6, 12, 28, 24, 4)
    p.rect(6, 18, 58, 54, 6)
    p.erase().rect(6, 22, 58, 25)
    p.paint().rect(6, 25, 58, 54, 6)


def m_hangup(p):
    p.arc(32, 46, 24, 200, 340, 10)
    p.rect(6, 34, 22, 45, 4)
    p.rect(42, 34, 58, 45, 4)


def m_language(p):
    p.ring(32, 32, 24, 4.5)
    p.draw.ellipse([*p._p(21, 8), *p._p(43, 56)], outline=255, width=round(4.5 * p.unit))
    p.line([(9, 32), (55, 32)], 4.5)
    p.line([(14, 20), (50, 20)], 4)
    p.line([(14, 44), (50, 44)], 4)


def m_live(p):
    for x, h in [(9, 10), (18, 24), (27, 40), (36, 30), (45, 18), (54, 8)]:
        p.rect(x - 3, 32 - h / 2, x + 3, 32 + h / 2, 3)


def m_mail(p):
    p.rect(6, 14, 58, 50, 6)
    p.erase().line([(10, 19), (32, 36), (54, 19)], 4.5)


def m_model(p):
    pts = [(32 + 25 * math.cos(math.radians(a)), 33 + 25 * math.sin(math.radians(a))) for a in range(-90, 270, 60)]
    p.polygon(pts)
    p.erase().line([(32, 33), (32, 58)], 3.5)
    p.line([(32, 33), pts[5]], 3.5)
    p.line([(32, 33), pts[1]], 3.5)


def m_new_chat(p):
    p.rect(6, 8, 54, 46, 11)
    p.polygon([(14, 42), (10, 56), (28, 45)])
    p.erase().rect(27, 16, 33, 38, 2.5)
    p.rect(19, 24, 41, 30, 2.5)


def m_notify(p):
    p.circle(32, 9, 3.5)
    p.ellipse(16, 10, 48, 40)
    p.polygon([(16, 26), (48, 26), (54, 46), (10, 46)])
    p.rect(8, 44, 56, 49, 2.5)
    p.circle(32, 53, 5)


def m_paperclip(p):
    p.outline_rect(18, 4, 46, 58, 14, 4.5)
    p.outline_rect(25, 12, 39, 46, 7, 4.5)
    p.erase().rect(34, 42, 47, 60)
    p.rect(17, 4, 28, 30)
    p.paint().line([(20.3, 30), (20.3, 43)], 4.5)
    p.rotate(-35)


def m_reasoning(p):
    p.circle(32, 25, 17)
    p.polygon([(22, 34), (42, 34), (39, 46), (25, 46)])
    p.rect(24, 47, 40, 51, 2)
    p.rect(26, 53, 38, 57, 2)
    p.erase().line([(28, 30), (32, 36), (36, 30)], 2.5)


def m_security(p):
    p.polygon([(32, 5), (54, 13), (53, 32), (44, 48), (32, 59), (20, 48), (11, 32), (10, 13)])
    p.erase().line([(21, 32), (29, 40), (43, 24)], 5.5)


def m_send(p):
    p.polygon([(6, 30), (58, 8), (42, 56), (31, 37)])
    p.erase().line([(31, 37), (56, 10)], 3)


def m_settings(p):
    p.polygon(gear_points(32, 32, 19, 27, 8, phase=math.radians(-11)))
    p.circle(32, 32, 20)
    p.erase().circle(32, 32, 8.5)


def m_speaker(p):
    p.polygon([(6, 24), (18, 24), (32, 11), (32, 53), (18, 40), (6, 40)])
    p.arc(32, 32, 11, -50, 50, 4.5)
    p.arc(32, 32, 21, -50, 50, 4.5)


def m_stop(p):
    p.rect(13, 13, 51, 51, 9)


def m_telegram(p):
    p.circle(32, 32, 27)
    p.erase().polygon([(13, 31), (49, 17), (42, 48), (30, 39)])
    p.paint().polygon([(24, 34), (30, 39), (27, 46)])


def m_trash(p):
    p.rect(25, 6, 39, 13, 3)
    p.rect(10, 11, 54, 18, 3)
    p.polygon([(14, 21), (50, 21), (46, 58), (18, 58)])
    p.erase()
    for x in (24, 32, 40):
        p.rect(x - 1.7, 27, x + 1.7, 52, 1.5)


def m_undo(p):
    p.line([(18, 20), (38, 20)], 6)
    p.arc(38, 34, 14, 270, 450, 6)
    p.line([(38, 48), (22, 48)], 6)
    p.polygon([(5, 20), (20, 9), (20, 31)])


def m_usage(p):
    p.rect(9, 34, 21, 54, 3)
    p.rect(26, 22, 38, 54, 3)
    p.rect(43, 10, 55, 54, 3)
    p.rect(5, 56, 59, 60, 2)


def m_voice(p):
    p.rect(22, 5, 42, 40, 10)
    p.arc(32, 28, 18, 0, 180, 4.5)
    p.rect(29.5, 45, 34.5, 54)
    p.rect(20, 53, 44, 58, 2.5)


def m_whatsapp(p):
    p.circle(32, 31, 26)
    p.polygon([(8, 58), (12, 41), (24, 51)])
    p.erase().circle(32, 31, 20)
    p.paint().arc(32, 31, 12, 100, 190, 6)
    p.circle(21.3, 27, 4.5)
    p.circle(30, 42, 4.5)


MOTIFS = {name: globals()["m_" + name] for name in ICON_NAMES}


def motif_mask(name, size):
    pen = Pen(size)
    MOTIFS[name](pen)
    return pen.result(size)


# ---------- Image helpers ----------

def hex_rgb(code):
    code = code.lstrip("#")
    return tuple(int(code[i:i + 2], 16) for i in (0, 2, 4))


def banded_gradient(size, stops, angle=90, bands=40):
    """A linear gradient in a few dozen flat bands (keeps the PNGs small)."""
    w, h = size
    a = math.radians(angle)
    dx, dy = math.cos(a), math.sin(a)
    span = abs(dx) * w + abs(dy) * h
    offset = min(0, dx * w) + min(0, dy * h)
    colours = [(pos, hex_rgb(c)) for pos, c in stops]
    lut = []
    for band in range(bands):
        t = band / (bands - 1)
        for (p0, c0), (p1, c1) in zip(colours, colours[1:]):
            if p0 <= t <= p1:
                k = 0 if p1 == p0 else (t - p0) / (p1 - p0)
                lut.append(tuple(round(c0[i] + (c1[i] - c0[i]) * k) for i in range(3)))
                break
    ramp = Image.new("RGB", (bands, 1))
    ramp.putdata(lut)
    # Project each pixel onto the gradient axis by rendering a coarse grid.
    grid = 64
    coarse = Image.new("L", (grid, grid))
    coarse.putdata([
        max(0, min(bands - 1, int(((x + .5) / grid * w * dx + (y + .5) / grid * h * dy - offset) / span * bands)))
        for y in range(grid) for x in range(grid)
    ])
    index = coarse.resize((w, h), Image.BILINEAR)
    return _apply_ramp(index, lut)


def _apply_ramp(index, lut):
    channels = [index.point([lut[min(v, len(lut) - 1)][c] for v in range(256)]) for c in range(3)]
    return Image.merge("RGB", channels)


def with_alpha(rgb, alpha):
    out = rgb.convert("RGBA")
    out.putalpha(alpha)
    return out


def solid(size, colour, alpha):
    return with_alpha(Image.new("RGB", size, hex_rgb(colour)), alpha)


def scale_alpha(mask, factor):
    return mask.point(lambda v: round(v * factor))


def shift(mask, dx, dy):
    return ImageChops.offset(mask, round(dx), round(dy))


def grow(mask, px):
    px = max(1, int(px)) | 1
    return mask.filter(ImageFilter.MaxFilter(px))


def shrink(mask, px):
    px = max(1, int(px)) | 1
    return mask.filter(ImageFilter.MinFilter(px))


def over(base, layer):
    return Image.alpha_composite(base, layer)


def tile_mask(size, margin=0.06, radius=0.24):
    n = size * SUPERSAMPLE
    m = Image.new("L", (n, n), 0)
    ImageDraw.Draw(m).rounded_rectangle([n * margin, n * margin, n * (1 - margin), n * (1 - margin)],
                                        radius=n * radius, fill=255)
    return m.resize((size, size), Image.LANCZOS)


def glyph_in_tile(name, size, scale=0.62):
    inner = round(size * scale)
    glyph = motif_mask(name, inner)
    canvas = Image.new("L", (size, size), 0)
    canvas.paste(glyph, ((size - inner) // 2, (size - inner) // 2))
    return canvas


def quantise(img):
    """Fewer distinct levels per channel: smaller files, no visible change."""
    return img.point(lambda v: (v // 4) * 4 + 2 if 4 <= v < 252 else v)


# ---------- The six icon styles ----------

def style_metal(name, size):
    u = size / 256
    m = motif_mask(name, round(size * .86))
    mask = Image.new("L", (size, size), 0)
    mask.paste(m, ((size - m.width) // 2, (size - m.height) // 2))
    rim = ImageChops.subtract(mask, shrink(mask, 9 * u))
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    shadow = shift(mask, 5 * u, 9 * u).filter(ImageFilter.GaussianBlur(7 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (20, 12, 4)), scale_alpha(shadow, .55)))
    brass = banded_gradient((size, size), [(0, "#FFF1C2"), (.35, "#E8B553"), (.7, "#A66E1F"), (1, "#5E3B0E")], 100)
    out = over(out, with_alpha(brass, mask))
    steel = banded_gradient((size, size), [(0, "#F4F7FB"), (.5, "#9AA3B0"), (1, "#4A515C")], 80)
    out = over(out, with_alpha(steel, rim))
    light = ImageChops.subtract(mask, shift(mask, 4 * u, 4 * u))
    dark = ImageChops.subtract(mask, shift(mask, -4 * u, -4 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (255, 255, 240)), scale_alpha(light, .8)))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (40, 22, 4)), scale_alpha(dark, .6)))
    # a diagonal sheen across the metal
    sheen = Image.new("L", (size, size), 0)
    ImageDraw.Draw(sheen).polygon([(0, size * .42), (size * .42, 0), (size * .6, 0), (0, size * .6)], fill=110)
    out = over(out, with_alpha(Image.new("RGB", (size, size), (255, 255, 255)), ImageChops.multiply(sheen, shrink(mask, 9 * u))))
    return out


def style_glass(name, size, dark):
    u = size / 256
    tile = tile_mask(size)
    glyph = glyph_in_tile(name, size)
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    shadow = shift(tile, 0, 8 * u).filter(ImageFilter.GaussianBlur(8 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (0, 0, 0) if dark else (15, 23, 42)),
                               scale_alpha(shadow, .45 if dark else .16)))
    body = banded_gradient((size, size), [(0, "#3A3F52"), (1, "#14161F")] if dark else [(0, "#FFFFFF"), (1, "#E3EAF2")], 90)
    out = over(out, with_alpha(body, scale_alpha(tile, .78 if dark else .74)))
    edge = ImageChops.subtract(tile, shrink(tile, 5 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (255, 255, 255)), scale_alpha(edge, .38 if dark else .95)))
    # the upper half catches the light
    gloss = Image.new("L", (size, size), 0)
    ImageDraw.Draw(gloss).ellipse([-size * .3, -size * .75, size * 1.3, size * .48], fill=60 if dark else 120)
    out = over(out, with_alpha(Image.new("RGB", (size, size), (255, 255, 255)), ImageChops.multiply(gloss, shrink(tile, 5 * u))))
    ink = (236, 240, 250) if dark else (51, 65, 85)
    drop = shift(glyph, 0, 3 * u).filter(ImageFilter.GaussianBlur(3 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (0, 0, 0) if dark else (255, 255, 255)), scale_alpha(drop, .5)))
    out = over(out, with_alpha(Image.new("RGB", (size, size), ink), scale_alpha(glyph, .92)))
    return out


def style_neon(name, size, dark):
    u = size / 256
    tile = tile_mask(size)
    glyph = glyph_in_tile(name, size, .6)
    line = ImageChops.subtract(grow(glyph, 5 * u), shrink(glyph, 5 * u))
    colour = (56, 242, 230) if dark else (224, 48, 154)
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    base = banded_gradient((size, size), [(0, "#141828"), (1, "#07080F")] if dark else [(0, "#FFFFFF"), (1, "#EEEAF8")], 90)
    out = over(out, with_alpha(base, tile))
    frame = ImageChops.subtract(tile, shrink(tile, 3 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (255, 107, 158) if dark else (124, 58, 237)),
                               scale_alpha(frame, .55)))
    glow = line.filter(ImageFilter.GaussianBlur(9 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), colour), ImageChops.multiply(scale_alpha(glow, 1.0), tile)))
    out = over(out, with_alpha(Image.new("RGB", (size, size), colour), scale_alpha(glyph, .14)))
    core = (220, 255, 252) if dark else colour
    out = over(out, with_alpha(Image.new("RGB", (size, size), core), line))
    return out


def style_vice(name, size):
    u = size / 256
    tile = tile_mask(size)
    glyph = glyph_in_tile(name, size, .62)
    out = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    sky = banded_gradient((size, size), [(0, "#2B0F4C"), (.62, "#5B1A6E"), (.63, "#14081F"), (1, "#0C0416")], 90)
    out = over(out, with_alpha(sky, tile))
    horizon = Image.new("L", (size, size), 0)
    d = ImageDraw.Draw(horizon)
    for i in range(1, 5):
        y = size * (.66 + .07 * i)
        d.line([(0, y), (size, y)], fill=70, width=max(1, round(2 * u)))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (255, 77, 151)), ImageChops.multiply(horizon, tile)))
    glow = grow(glyph, 5 * u).filter(ImageFilter.GaussianBlur(10 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (255, 77, 151)), scale_alpha(glow, .85)))
    fill = banded_gradient((size, size), [(0, "#FF4D97"), (.5, "#C084FC"), (1, "#38F2E6")], 45)
    out = over(out, with_alpha(fill, glyph))
    top = ImageChops.subtract(glyph, shift(glyph, 0, 3 * u))
    out = over(out, with_alpha(Image.new("RGB", (size, size), (255, 246, 250)), scale_alpha(top, .8)))
    return out


STYLES = {
    "icons3d": style_metal,
    "icons-glass3d-dark": lambda n, s: style_glass(n, s, True),
    "icons-glass3d-light": lambda n, s: style_glass(n, s, False),
    "icons-neon-dark": lambda n, s: style_neon(n, s, True),
    "icons-neon-light": lambda n, s: style_neon(n, s, False),
    "icons-vice": style_vice,
}


# ---------- Provider marks ----------

def letters(img, text, colour, size_px, centre=None):
    font = ImageFont.truetype(FONT_BOLD, size_px)
    d = ImageDraw.Draw(img)
    w, h = img.size
    cx, cy = centre or (w / 2, h / 2)
    d.text((cx, cy), text, font=font, fill=colour, anchor="mm")


def provider_tile(size, colours, radius=.26):
    tile = tile_mask(size, .03, radius)
    fill = banded_gradient((size, size), colours, 60)
    return with_alpha(fill, tile)


def star_mask(size, points, r_out, r_in, rotation=-90.0):
    n = size * SUPERSAMPLE
    m = Image.new("L", (n, n), 0)
    pts = []
    for i in range(points * 2):
        r = (r_out if i % 2 == 0 else r_in) * n
        a = math.radians(rotation + 180.0 * i / points)
        pts.append((n / 2 + r * math.cos(a), n / 2 + r * math.sin(a)))
    ImageDraw.Draw(m).polygon(pts, fill=255)
    return m.resize((size, size), Image.LANCZOS)


def provider(name, size=128):
    white = (255, 255, 255)
    if name == "anthropic":
        img = provider_tile(size, [(0, "#E3C3A3"), (1, "#C99A72")])
        letters(img, "A\\", (25, 20, 15), 60)
    elif name == "claude":
        img = provider_tile(size, [(0, "#F2E8DC"), (1, "#E9DCCB")])
        burst = star_mask(size, 10, .36, .1)
        img = over(img, with_alpha(Image.new("RGB", (size, size), (217, 119, 87)), burst))
    elif name == "deepseek":
        img = provider_tile(size, [(0, "#6A86FF"), (1, "#3550E0")])
        letters(img, "DS", white, 50)
    elif name == "gemini":
        img = provider_tile(size, [(0, "#FFFFFF"), (1, "#EEF2FF")])
        star = star_mask(size, 4, .4, .09)
        img = over(img, with_alpha(banded_gradient((size, size), [(0, "#4285F4"), (.6, "#9B72CB"), (1, "#D96570")], 45), star))
    elif name == "minimax":
        img = provider_tile(size, [(0, "#FF5A7A"), (1, "#E0245E")])
        letters(img, "MM", white, 46)
    elif name == "ollama":
        img = provider_tile(size, [(0, "#FFFFFF"), (1, "#ECECEC")])
        pen = Pen(size)
        pen.rect(22, 20, 30, 34, 4)  # ears
        pen.rect(34, 20, 42, 34, 4)
        pen.rect(18, 28, 46, 54, 12)
        pen.erase().circle(26.5, 38, 2.4)
        pen.circle(37.5, 38, 2.4)
        pen.rect(27, 44, 37, 50, 4)
        img = over(img, with_alpha(Image.new("RGB", (size, size), (20, 20, 20)), pen.result(size)))
    elif name == "openai":
        img = provider_tile(size, [(0, "#1F1F1F"), (1, "#050505")])
        pen = Pen(size)
        for k in range(6):
            a = math.radians(60 * k - 90)
            pen.ring(32 + 9 * math.cos(a), 32 + 9 * math.sin(a), 10, 3)
        img = over(img, with_alpha(Image.new("RGB", (size, size), white), pen.result(size)))
    elif name == "qwen":
        img = provider_tile(size, [(0, "#7C77F5"), (1, "#4B45D8")])
        pen = Pen(size)
        pen.polygon([(32 + 24 * math.cos(math.radians(a)), 32 + 24 * math.sin(math.radians(a))) for a in range(-90, 270, 60)])
        pen.erase().polygon([(32 + 13 * math.cos(math.radians(a)), 32 + 13 * math.sin(math.radians(a))) for a in range(-90, 270, 60)])
        pen.paint().line([(38, 38), (48, 50)], 6)
        img = over(img, with_alpha(Image.new("RGB", (size, size), white), pen.result(size)))
    elif name == "vllm":
        img = provider_tile(size, [(0, "#FFFFFF"), (1, "#EEF2F7")])
        pen = Pen(size)
        pen.polygon([(12, 14), (26, 14), (32, 42), (38, 14), (52, 14), (38, 52), (26, 52)])
        mark = pen.result(size)
        split = Image.new("L", (size, size), 0)
        ImageDraw.Draw(split).rectangle([0, 0, size // 2, size], fill=255)
        img = over(img, with_alpha(Image.new("RGB", (size, size), (253, 183, 38)), ImageChops.multiply(mark, split)))
        img = over(img, with_alpha(Image.new("RGB", (size, size), (48, 162, 255)), ImageChops.subtract(mark, split)))
    else:
        raise ValueError(name)
    return img


PROVIDERS = ["anthropic", "claude", "deepseek", "gemini", "minimax", "ollama", "openai", "qwen", "vllm"]


# ---------- Backgrounds ----------

def vice_background(light):
    w, h = 720, 1280
    horizon = 820
    sky = banded_gradient((w, horizon), [(0, "#FFE9F4"), (.55, "#FFC6DF"), (1, "#FFB3A7")] if light else
                          [(0, "#0E0520"), (.45, "#3A0F55"), (.8, "#9C2A72"), (1, "#E0507A")], 90, bands=64)
    img = Image.new("RGB", (w, h))
    img.paste(sky, (0, 0))
    # the sun: a banded disc cut by widening gaps towards the horizon
    r = 230
    cx, cy = w // 2, horizon - 40
    sun = banded_gradient((2 * r, 2 * r), [(0, "#FFF3A8"), (.5, "#FFB36B"), (1, "#FF4D97")], 90, bands=32)
    disc = Image.new("L", (2 * r, 2 * r), 0)
    dd = ImageDraw.Draw(disc)
    dd.ellipse([0, 0, 2 * r - 1, 2 * r - 1], fill=255)
    for i in range(7):
        y = round(r * .25) + i * 26
        dd.rectangle([0, y, 2 * r, y + 4 + i * 3], fill=0)
    img.paste(sun, (cx - r, cy - r), disc)
    # mountains on the horizon
    d = ImageDraw.Draw(img)
    ridge = [(0, horizon)]
    rng = random.Random(7)
    x = 0
    while x < w:
        x += rng.randint(40, 90)
        ridge.append((min(x, w), horizon - rng.randint(30, 140)))
    ridge.append((w, horizon))
    d.polygon(ridge, fill=hex_rgb("#E9B7D6" if light else "#1C0A2E"))
    # the ground with a perspective grid
    ground = banded_gradient((w, h - horizon), [(0, "#F7DDF0"), (1, "#CFF6FF")] if light else
                             [(0, "#1A0830"), (1, "#06020C")], 90, bands=32)
    img.paste(ground, (0, horizon))
    line = hex_rgb("#C084FC" if light else "#FF4D97")
    cross = hex_rgb("#38B2E6" if light else "#38F2E6")
    for k in range(-12, 13):
        d.line([(cx + k * 12, horizon), (cx + k * 140, h)], fill=cross, width=2)
    y, step = horizon, 8.0
    while y < h:
        d.line([(0, round(y)), (w, round(y))], fill=line, width=2)
        step *= 1.28
        y += step
    d.line([(0, horizon), (w, horizon)], fill=hex_rgb("#FFFFFF" if light else "#FFB36B"), width=3)
    return img


def grain():
    rng = random.Random(42)
    size = 200
    img = Image.new("RGBA", (size, size))
    img.putdata([(v, v, v, rng.choice((0, 0, 8, 14, 20))) for v in (rng.choice((0, 255)) for _ in range(size * size))])
    return img


# ---------- The mascot: a smiling stone figure reading a book on a plinth ----------

GROUND = "#2A1C12"


def mascot_layers(w, h):
    """The figure as (mask, colour) layers on a canvas of w x h, in order."""
    s = min(w / 614, h / 813)
    ox, oy = (w - 614 * s) / 2, (h - 813 * s) / 2

    def box(x0, y0, x1, y1):
        return [ox + x0 * s, oy + y0 * s, ox + x1 * s, oy + y1 * s]

    layers = []

    def layer(colour, draw_fn):
        m = Image.new("L", (w * 2, h * 2), 0)
        d = ImageDraw.Draw(m)
        draw_fn(d, lambda b: [v * 2 for v in b])
        layers.append((m.resize((w, h), Image.LANCZOS), colour))

    # plinth: a stepped block
    layer("#7D746A", lambda d, k: (d.rectangle(k(box(120, 650, 494, 790)), fill=255), d.rectangle(k(box(95, 760, 519, 800)), fill=255)))
    layer("#968D82", lambda d, k: d.rectangle(k(box(120, 650, 494, 672)), fill=255))
    # seated body and crossed legs
    layer("#A39C92", lambda d, k: (d.ellipse(k(box(150, 330, 464, 700)), fill=255), d.rounded_rectangle(k(box(130, 560, 484, 668)), radius=60 * s * 2, fill=255)))
    layer("#8C857B", lambda d, k: d.rounded_rectangle(k(box(130, 610, 484, 668)), radius=50 * s * 2, fill=255))
    # head with a gentle smile and closed, happy eyes
    layer("#B3ACA2", lambda d, k: d.ellipse(k(box(192, 110, 422, 340)), fill=255))
    layer("#C6C0B7", lambda d, k: d.ellipse(k(box(225, 130, 330, 220)), fill=255))
    layer("#4A433C", lambda d, k: (
        d.arc(k(box(240, 205, 290, 245)), 200, 340, width=round(9 * s * 2), fill=255),
        d.arc(k(box(324, 205, 374, 245)), 200, 340, width=round(9 * s * 2), fill=255),
        d.arc(k(box(262, 230, 352, 300)), 20, 160, width=round(10 * s * 2), fill=255),
    ))
    layer("#C98C7A", lambda d, k: (d.ellipse(k(box(222, 248, 252, 270)), fill=255), d.ellipse(k(box(362, 248, 392, 270)), fill=255)))
    # the open book held at the chest
    def points(k, pts):
        return [tuple(k(box(x, y, x, y))[:2]) for x, y in pts]

    layer("#6B3A1E", lambda d, k: d.polygon(points(k, [(170, 470), (307, 500), (444, 470), (436, 590), (307, 618),
                                                       (178, 590)]), fill=255))
    layer("#F3E6C8", lambda d, k: (
        d.polygon(points(k, [(186, 468), (300, 494), (300, 600), (192, 576)]), fill=255),
        d.polygon(points(k, [(314, 494), (428, 468), (422, 576), (314, 600)]), fill=255),
    ))
    layer("#B9A987", lambda d, k: [d.line([tuple(k(box(x0, y, x0, y))[:2]), tuple(k(box(x1, y + dy, x1, y + dy))[:2])],
                                          width=round(4 * s * 2), fill=255)
                                   for x0, x1, dy in [(204, 286, 14), (328, 410, -14)] for y in (510, 532, 554)])
    # hands at the book's edges
    layer("#A39C92", lambda d, k: (d.ellipse(k(box(150, 540, 210, 600)), fill=255), d.ellipse(k(box(404, 540, 464, 600)), fill=255)))
    return layers


def mascot(w, h, ground=True, one_colour=None, extra=None):
    img = Image.new("RGBA", (w, h), hex_rgb(GROUND) + (255,) if ground else (0, 0, 0, 0))
    if extra:
        img = extra(img)
    for mask, colour in mascot_layers(w, h):
        if one_colour:
            # one hue, the drawing's light and shade kept as the hue's strength
            shade = sum(hex_rgb(colour)) / (3 * 255)
            rgb = tuple(round(c * (0.35 + 0.65 * shade)) for c in hex_rgb(one_colour))
        else:
            rgb = hex_rgb(colour)
        img = over(img, with_alpha(Image.new("RGB", (w, h), rgb), mask))
    return img


def gear_behind(img):
    w, h = img.size
    n = 2
    m = Image.new("L", (w * n, h * n), 0)
    d = ImageDraw.Draw(m)
    cx, cy = w * n / 2, h * n * .3
    d.polygon(gear_points(cx, cy, w * n * .38, w * n * .46, 12), fill=255)
    d.ellipse([cx - w * n * .2, cy - w * n * .2, cx + w * n * .2, cy + w * n * .2], fill=0)
    m = m.resize((w, h), Image.LANCZOS)
    metal = banded_gradient((w, h), [(0, "#E8B553"), (1, "#6E4A14")], 90)
    return over(img, with_alpha(metal, scale_alpha(m, .9)))


def app_icon(size):
    tile = tile_mask(size, .04, .22)
    img = with_alpha(Image.new("RGB", (size, size), hex_rgb(GROUND)), tile)
    figure = mascot(round(size * .8 * 614 / 813), round(size * .8), ground=False)
    img.alpha_composite(figure, ((size - figure.width) // 2, round(size * .12)))
    return Image.composite(img, Image.new("RGBA", (size, size), (0, 0, 0, 0)), tile)


# ---------- Output ----------

def save(img, out_dir, rel, mode):
    path = os.path.join(out_dir, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img = img.convert(mode)
    if mode == "RGBA":
        r, g, b, a = img.split()
        # colour under full transparency carries no picture: zero it so it compresses
        clear = a.point(lambda v: 255 if v else 0)
        img = Image.merge("RGBA", [Image.composite(quantise(c), Image.new("L", img.size, 0), clear) for c in (r, g, b)] + [a])
    img.save(path, optimize=True)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "frontend/assets")
    for style, render in STYLES.items():
        for name in ICON_NAMES:
            size = 512 if style == "icons3d" and name in LARGE_IN_METAL else 256
            save(render(name, size), out_dir, f"{style}/{name}.png", "RGBA")
    for name in PROVIDERS:
        save(provider(name), out_dir, f"providers/{name}.png", "RGBA")
    save(vice_background(False), out_dir, "backgrounds/vice-dark.png", "RGB")
    save(vice_background(True), out_dir, "backgrounds/vice-light.png", "RGB")
    save(grain(), out_dir, "backgrounds/grain.png", "RGBA")
    cut = mascot(614, 813)
    mono = mascot(614, 813, ground=False, one_colour="#E8A25B")
    for folder in ("", "backgrounds/"):
        save(cut, out_dir, folder + "mascot-cut.png", "RGBA")
        save(mono, out_dir, folder + "mascot-mono.png", "RGBA")
    save(mascot(850, 1094, extra=gear_behind), out_dir, "mascot-gear-cut.png", "RGBA")
    save(app_icon(1024), out_dir, "icon.png", "RGBA")
    save(app_icon(48), out_dir, "favicon.png", "RGBA")
    return 0


if __name__ == "__main__":
    sys.exit(main())
