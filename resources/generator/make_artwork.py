#!/usr/bin/env python3
"""Draws the installer's skin images and icons, and a preview of both windows.

Run it only when the artwork changes; its output is committed and the build never runs it:

    python3 resources/generator/make_artwork.py resources

It needs nothing but the Python standard library (PNG is written with zlib) and is
deterministic: the same script always writes the same bytes.

Every nine-slice template carries its magenta (#FF00FF) guide lines: columns at x = L and
x = W - R - 1 of each frame, rows at y = T and y = H - B - 1 where T or B is not 0. The
stretcher never samples them, nor the column and row just before the second guide, nor (for
templates without guide rows) the first row and the last two rows.
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------
# A small RGBA canvas, premultiplied floats in 0..1, with anti-aliased shapes from signed
# distance functions (coverage = 0.5 - distance, clamped).


class Canvas:
    def __init__(self, w, h, rgba=(0, 0, 0, 0)):
        self.w, self.h = w, h
        r, g, b, a = rgba
        self.px = [(r * a, g * a, b * a, a)] * (w * h)

    def get(self, x, y):
        return self.px[y * self.w + x]

    def set_straight(self, x, y, rgba):
        r, g, b, a = rgba
        self.px[y * self.w + x] = (r * a, g * a, b * a, a)

    def blend(self, x, y, rgb, a):
        """Source-over of a straight colour rgb with alpha a."""
        if a <= 0.0:
            return
        if a > 1.0:
            a = 1.0
        i = y * self.w + x
        dr, dg, db, da = self.px[i]
        k = 1.0 - a
        self.px[i] = (rgb[0] * a + dr * k, rgb[1] * a + dg * k, rgb[2] * a + db * k, a + da * k)

    def fill(self, sdf, color, alpha=1.0, box=None):
        """color is an (r, g, b) tuple or a function (x, y) -> (r, g, b)."""
        x0, y0, x1, y1 = box if box else (0, 0, self.w, self.h)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1)))
        for y in range(y0, y1):
            cy = y + 0.5
            for x in range(x0, x1):
                cx = x + 0.5
                cov = 0.5 - sdf(cx, cy)
                if cov <= 0.0:
                    continue
                if cov > 1.0:
                    cov = 1.0
                rgb = color(cx, cy) if callable(color) else color
                self.blend(x, y, rgb, cov * alpha)

    def straight(self, x, y):
        r, g, b, a = self.get(x, y)
        if a <= 0.0:
            return (0.0, 0.0, 0.0, 0.0)
        return (r / a, g / a, b / a, a)

    def crop(self, x0, y0, w, h):
        out = Canvas(w, h)
        for y in range(h):
            for x in range(w):
                out.px[y * w + x] = self.get(x0 + x, y0 + y)
        return out

    def paste(self, src, dx, dy):
        """Source-over of another canvas at (dx, dy)."""
        for y in range(src.h):
            ty = dy + y
            if ty < 0 or ty >= self.h:
                continue
            for x in range(src.w):
                tx = dx + x
                if tx < 0 or tx >= self.w:
                    continue
                sr, sg, sb, sa = src.get(x, y)
                if sa <= 0.0:
                    continue
                i = ty * self.w + tx
                dr, dg, db, da = self.px[i]
                k = 1.0 - sa
                self.px[i] = (sr + dr * k, sg + dg * k, sb + db * k, sa + da * k)

    def to_rgba8(self):
        out = bytearray()
        for (r, g, b, a) in self.px:
            if a <= 0.0:
                out += b"\0\0\0\0"
                continue
            out.append(q8(r / a))
            out.append(q8(g / a))
            out.append(q8(b / a))
            out.append(q8(a))
        return bytes(out)


def q8(v):
    return max(0, min(255, int(round(v * 255.0))))


def hexrgb(s):
    s = s.lstrip("#")
    return (int(s[0:2], 16) / 255.0, int(s[2:4], 16) / 255.0, int(s[4:6], 16) / 255.0)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def shade(rgb, k):
    return tuple(c * k for c in rgb)


def smoothstep(e0, e1, x):
    t = max(0.0, min(1.0, (x - e0) / (e1 - e0)))
    return t * t * (3.0 - 2.0 * t)


# Signed distance functions (negative inside).

def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_rrect(x0, y0, x1, y1, r):
    hx, hy = (x1 - x0) / 2.0, (y1 - y0) / 2.0
    mx, my = x0 + hx, y0 + hy

    def f(x, y):
        qx = abs(x - mx) - hx + r
        qy = abs(y - my) - hy + r
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return f


def sd_segment(ax, ay, bx, by, hw):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def f(x, y):
        t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - hw
    return f


def sd_arc(cx, cy, r, a0, a1, hw):
    """Arc of radius r from angle a0 to a1 (radians, y down), round caps."""
    e0 = (cx + r * math.cos(a0), cy + r * math.sin(a0))
    e1 = (cx + r * math.cos(a1), cy + r * math.sin(a1))

    def f(x, y):
        ang = math.atan2(y - cy, x - cx)
        while ang < a0:
            ang += 2 * math.pi
        if ang <= a1:
            return abs(math.hypot(x - cx, y - cy) - r) - hw
        return min(math.hypot(x - e0[0], y - e0[1]), math.hypot(x - e1[0], y - e1[1])) - hw
    return f


def sd_union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


# ---------------------------------------------------------------------------------------
# PNG and ICO writers.

def png_bytes(c):
    raw = c.to_rgba8()
    stride = c.w * 4
    rows = b"".join(b"\0" + raw[y * stride:(y + 1) * stride] for y in range(c.h))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", c.w, c.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def dib_bytes(c):
    """A 32-bit icon image: BITMAPINFOHEADER (height doubled), BGRA rows bottom-up, AND mask."""
    w, h = c.w, c.h
    raw = c.to_rgba8()
    mask_stride = ((w + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, w * h * 4 + mask_stride * h, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row_mask = bytearray(mask_stride)
        for x in range(w):
            i = (y * w + x) * 4
            r, g, b, a = raw[i], raw[i + 1], raw[i + 2], raw[i + 3]
            pixels += bytes((b, g, r, a))
            if a == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    """images: list of (canvas, as_png)."""
    blobs = [png_bytes(c) if as_png else dib_bytes(c) for c, as_png in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (c, _), blob in zip(images, blobs):
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


# ---------------------------------------------------------------------------------------
# Palette.

MAGENTA = (1.0, 0.0, 1.0)
WHITE = (1.0, 1.0, 1.0)
HEADER_BLUE = hexrgb("00B6E4")
PRIMARY = hexrgb("00C3F4")
HOVER = hexrgb("08CDFF")
GREY = hexrgb("C5C5C5")
DISABLED_GREY = hexrgb("D4D4D4")
TRACK = hexrgb("F1F1F1")
TRACK_EDGE = hexrgb("DCDCDC")
BANNER_DARK = hexrgb("0B63CE")
BANNER_MID = hexrgb("1488E8")
BANNER_LIGHT = hexrgb("00B6E4")
GLYPH = hexrgb("A9DCFF")
GLYPH_BRIGHT = hexrgb("FFFFFF")
SHADOW_ALPHA = 45.0 / 255.0
BUTTON_GROUND = WHITE  # what every button sits on: the white panel and the white box body

# Sizes of the notification-area icon: the layer shows the one nearest the tray's size.
TRAY_ICON_SIZES = (16, 20, 24, 32)


def guides(c, frame_w, frames, left, right, top, bottom):
    for k in range(frames):
        for gx in (left, frame_w - right - 1):
            for y in range(c.h):
                c.set_straight(k * frame_w + gx, y, MAGENTA + (1.0,))
    rows = []
    if top or bottom:
        rows = [top, c.h - bottom - 1]
    for gy in rows:
        for x in range(c.w):
            c.set_straight(x, gy, MAGENTA + (1.0,))


def shadow_card(c, x0, y0, x1, y1, spread):
    """A soft shadow around the rectangle [x0, x1) x [y0, y1): alpha rises from 0 at the outer
    edge to SHADOW_ALPHA at the card, eased so it reads as a blur, not a ramp."""
    for y in range(c.h):
        for x in range(c.w):
            cx, cy = x + 0.5, y + 0.5
            dx = max(x0 - cx, 0.0, cx - x1)
            dy = max(y0 - cy, 0.0, cy - y1)
            d = math.hypot(dx, dy)
            if d == 0.0 or d >= spread:
                continue
            t = 1.0 - d / spread
            a = SHADOW_ALPHA * t * t * (3.0 - 2.0 * t) * t
            c.blend(x, y, hexrgb("0A1020"), a)


# ---------------------------------------------------------------------------------------
# The images.

def background():                      # 111: 60 x 58, T 23, L 24, R 24, B 23
    c = Canvas(60, 58)
    shadow_card(c, 20, 20, 40, 38, 20)
    for y in range(20, 38):
        for x in range(20, 40):
            c.set_straight(x, y, WHITE + (1.0,))
    guides(c, 60, 1, 24, 24, 23, 23)
    return c


def panel():                           # 112: 20 x 18, T 3, L 4, R 4, B 3
    c = Canvas(20, 18, WHITE + (1.0,))
    guides(c, 20, 1, 4, 4, 3, 3)
    return c


def button(colours):                   # 113, 114: 44 x 28, four frames of 11 x 28, L 2, R 2
    c = Canvas(44, 28)
    for k, base in enumerate(colours):
        x0 = k * 11
        # Flat: the rows the stretcher reads (1..25) show exactly the frame's colour; the last
        # two rows, never drawn, are a darker shade of it.
        for y in range(28):
            rgb = base if y < 26 else shade(base, 0.82)
            for x in range(11):
                c.set_straight(x0 + x, y, rgb + (1.0,))
        # Rounded corners on the outer columns (radius 2), which keep their width when stretched.
        # The corners are blended onto the white the buttons sit on and stay opaque: a button
        # is redrawn over itself every tick, so partly transparent pixels would pile up.
        for (x, y, a) in ((0, 1, 0.35), (1, 1, 0.85), (0, 2, 0.85), (10, 1, 0.35), (9, 1, 0.85), (10, 2, 0.85),
                          (0, 25, 0.35), (1, 25, 0.85), (0, 24, 0.85), (10, 25, 0.35), (9, 25, 0.85), (10, 24, 0.85)):
            r, g, b, _ = c.straight(x0 + x, y)
            c.set_straight(x0 + x, y, mix(BUTTON_GROUND, (r, g, b), a) + (1.0,))
    guides(c, 11, 4, 2, 2, 0, 0)
    return c


def track():                           # 117: 50 x 10, L 15, R 17
    c = Canvas(50, 10, TRACK + (1.0,))
    for x in range(50):
        c.set_straight(x, 0, TRACK_EDGE + (1.0,))
        c.set_straight(x, 1, TRACK_EDGE + (1.0,))
    for y in range(10):
        c.set_straight(0, y, TRACK_EDGE + (1.0,))
    guides(c, 50, 1, 15, 17, 0, 0)
    return c


def progress_fill():                   # 116: 510 x 10, diagonal stripes, opaque
    c = Canvas(510, 10)
    base = hexrgb("0AA6EE")
    stripe = hexrgb("3CCBFA")
    period, width = 14.0, 7.0
    for y in range(10):
        for x in range(510):
            acc = 0.0
            for sy in range(4):             # 4 x 4 supersampling for clean stripe edges
                for sx in range(4):
                    u = (x + (sx + 0.5) / 4.0 + y + (sy + 0.5) / 4.0) % period
                    acc += 1.0 if u < width else 0.0
            rgb = mix(base, stripe, acc / 16.0)
            rgb = mix(rgb, WHITE, 0.10 * (1.0 - y / 9.0))      # soft highlight on top
            c.set_straight(x, y, rgb + (1.0,))
    return c


def banner_colour(x, y):
    # Diagonal gradient: deep blue at the top left (under the white title), cyan at the right.
    t = max(0.0, min(1.0, (x / 540.0) * 0.75 + (y / 220.0) * 0.25))
    if t < 0.55:
        return mix(BANNER_DARK, BANNER_MID, t / 0.55)
    return mix(BANNER_MID, BANNER_LIGHT, (t - 0.55) / 0.45)


def app_mark(c, cx, cy, size, tile_top, tile_bottom, mark, shadow=True):
    """The product's mark: a rounded tile with a hotspot (a dot and two arcs rising from it)."""
    half = size / 2.0
    r = size * 0.22
    if shadow:
        for i in range(6, 0, -1):
            grow = size * 0.018 * i
            c.fill(sd_rrect(cx - half - grow, cy - half - grow + size * 0.05, cx + half + grow,
                            cy + half + grow + size * 0.05, r + grow), hexrgb("06285C"), 0.035,
                   (cx - half - size, cy - half - size, cx + half + size, cy + half + size))
    c.fill(sd_rrect(cx - half, cy - half, cx + half, cy + half, r),
           lambda x, y: mix(tile_top, tile_bottom, (y - (cy - half)) / size),
           1.0, (cx - half - 1, cy - half - 1, cx + half + 1, cy + half + 1))
    dot_y = cy + size * 0.20
    hw = max(size * 0.055, 0.9)
    shapes = [sd_circle(cx, dot_y, size * 0.095)]
    arcs = (0.26, 0.44) if size >= 24 else (0.30,)
    for rr in arcs:
        shapes.append(sd_arc(cx, dot_y, size * rr, math.radians(-135), math.radians(-45), hw))
    c.fill(sd_union(*shapes), mark, 1.0, (cx - half, cy - half, cx + half, cy + half))


def banner():                          # 119: 540 x 220, opaque
    c = Canvas(540, 220)
    for y in range(220):
        for x in range(540):
            c.set_straight(x, y, banner_colour(x + 0.5, y + 0.5) + (1.0,))
    # Soft light circles, kept away from the title (12..102, 10..25) and the glyphs (492.., 0..28).
    for (cx, cy, r, a) in ((470, 190, 120, 0.07), (520, 60, 70, 0.05), (90, 230, 90, 0.05),
                           (200, -40, 80, 0.04), (360, 40, 26, 0.06), (150, 150, 14, 0.08),
                           (420, 120, 9, 0.10), (60, 120, 6, 0.10)):
        c.fill(sd_circle(cx, cy, r), WHITE, a, (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))
    # Radio waves spreading from the mark, very faint.
    for rr, a in ((78, 0.10), (104, 0.07), (130, 0.045)):
        c.fill(sd_arc(270, 122, rr, math.radians(-150), math.radians(-30), 1.2), WHITE, a,
               (270 - rr - 3, 122 - rr - 3, 270 + rr + 3, 122 + 3))
    # Two gentle waves along the bottom edge.
    for amp, base_y, ph, a in ((7.0, 196.0, 0.0, 0.06), (5.0, 205.0, 1.9, 0.09)):
        def wave(x, y, amp=amp, base_y=base_y, ph=ph):
            return (base_y + amp * math.sin(x / 540.0 * 2.0 * math.pi * 1.3 + ph)) - y
        c.fill(wave, WHITE, a, (0, base_y - amp - 2, 540, 220))
    app_mark(c, 270, 110, 84, hexrgb("FFFFFF"), hexrgb("E6F6FF"), hexrgb("0A8FE8"))
    return c


def glyph_strip(banner_img, bx, draw):    # 115, 118: 96 x 28, four frames of 24 x 28
    c = Canvas(96, 28)
    back = banner_img.crop(bx, 0, 24, 28)
    # Normal, Hover (lighter), Pressed (darker), Disabled (glyph dimmed).
    for k, (over, over_a, ink, ink_a) in enumerate(((WHITE, 0.0, GLYPH, 1.0), (WHITE, 0.14, GLYPH_BRIGHT, 1.0),
                                                    (hexrgb("003A80"), 0.18, GLYPH_BRIGHT, 1.0),
                                                    (WHITE, 0.0, GLYPH, 0.40))):
        f = Canvas(24, 28)
        f.paste(back, 0, 0)
        if over_a:
            f.fill(lambda x, y: -1.0, over, over_a)
        draw(f, ink, ink_a)
        c.paste(f, k * 24, 0)
    return c


def draw_close(f, ink, a):
    s = 4.5
    f.fill(sd_union(sd_segment(12 - s, 14 - s, 12 + s, 14 + s, 0.85),
                    sd_segment(12 - s, 14 + s, 12 + s, 14 - s, 0.85)), ink, a)


def draw_minimise(f, ink, a):
    # A crisp one-pixel bar, ten pixels wide, on the row of the cross's centre.
    f.fill(lambda x, y: max(abs(y - 14.5) - 0.5, abs(x - 12.0) - 5.0), ink, a)


def box_background():                  # 120: 70 x 100, T 54, L 25, R 25, B 26
    c = Canvas(70, 100)
    shadow_card(c, 20, 20, 50, 80, 20)
    for y in range(20, 80):
        for x in range(20, 50):
            c.set_straight(x, y, (HEADER_BLUE if y < 48 else WHITE) + (1.0,))
    guides(c, 70, 1, 25, 25, 54, 26)
    return c


def exclamation():                     # 125: 30 x 31, alpha
    c = Canvas(30, 31)
    cx, cy = 15.0, 15.5
    top, bottom = hexrgb("FFB13B"), hexrgb("F7861C")
    c.fill(sd_circle(cx, cy, 14.4), lambda x, y: mix(top, bottom, y / 31.0))
    c.fill(sd_segment(cx, 8.6, cx, 17.4, 1.55), WHITE)
    c.fill(sd_circle(cx, 22.3, 1.75), WHITE)
    return c


def app_icon(size):
    c = Canvas(size, size)
    pad = 0.0 if size <= 16 else size * 0.04
    app_mark(c, size / 2.0, size / 2.0, size - 2 * pad, hexrgb("2AA8F5"), hexrgb("0A6FE0"), WHITE,
             shadow=False)
    return c


# ---------------------------------------------------------------------------------------
# Preview: both windows assembled as the program assembles them.

def sample(c, x, y):
    """Bilinear sample (premultiplied) with clamped edges, like a smooth stretch."""
    x = max(0.0, min(c.w - 1.0, x))
    y = max(0.0, min(c.h - 1.0, y))
    x0, y0 = int(x), int(y)
    x1, y1 = min(x0 + 1, c.w - 1), min(y0 + 1, c.h - 1)
    fx, fy = x - x0, y - y0
    p = [c.get(x0, y0), c.get(x1, y0), c.get(x0, y1), c.get(x1, y1)]
    return tuple(p[0][i] * (1 - fx) * (1 - fy) + p[1][i] * fx * (1 - fy) + p[2][i] * (1 - fx) * fy +
                 p[3][i] * fx * fy for i in range(4))


def draw_scaled(dst, src, sx, sy, sw, sh, dx, dy, dw, dh):
    if sw <= 0 or sh <= 0 or dw <= 0 or dh <= 0:
        return
    sub = src.crop(sx, sy, sw, sh)
    piece = Canvas(dw, dh)
    for y in range(dh):
        for x in range(dw):
            u = (x + 0.5) * sw / dw - 0.5
            v = (y + 0.5) * sh / dh - 0.5
            piece.px[y * dw + x] = sample(sub, u, v)
    dst.paste(piece, dx, dy)


def build_strip(t, tw, th, top, left, right, bottom, n):
    out = Canvas(tw, th)
    W, H = t.w // n, t.h
    w, h = tw // n, th
    pieces = [
        ((0, 0, left, top), (0, 0, left, top)),
        ((left + 1, 0, W - left - right - 3, top), (left, 0, w - left - right, top)),
        ((W - right, 0, right, top), (w - right, 0, right, top)),
        ((0, top + 1, left, H - top - bottom - 3), (0, top, left, h - top - bottom)),
        ((left + 1, top + 1, W - left - right - 3, H - top - bottom - 3), (left, top, w - left - right, h - top - bottom)),
        ((W - right, top + 1, right, H - top - bottom - 3), (w - right, top, right, h - top - bottom)),
        ((0, H - bottom, left, bottom), (0, h - bottom, left, bottom)),
        ((left + 1, H - bottom, W - left - right - 3, bottom), (left, h - bottom, w - left - right, bottom)),
        ((W - right, H - bottom, right, bottom), (w - right, h - bottom, right, bottom)),
    ]
    for k in range(n):
        for (s, d) in pieces:
            draw_scaled(out, t, s[0] + k * W, s[1], s[2], s[3], d[0] + k * w, d[1], d[2], d[3])
    return out


def preview(img):
    main = Canvas(580, 380)
    main.paste(build_strip(img[111], 580, 380, 23, 24, 24, 23, 1), 0, 0)
    main.paste(build_strip(img[112], 540, 338, 3, 4, 4, 3, 1), 20, 20)
    main.paste(img[119], 20, 20)
    main.paste(img[118].crop(0, 0, 24, 28), 512, 20)
    main.paste(img[115].crop(24, 0, 24, 28), 536, 20)       # close glyph shown in Hover
    main.paste(build_strip(img[117], 510, 10, 0, 15, 17, 0, 1), 35, 287)
    main.paste(img[116].crop(0, 0, 255, 10), 35, 287)
    main.paste(build_strip(img[114], 300, 28, 0, 2, 2, 0, 4).crop(0, 0, 75, 28), 350, 317)
    main.paste(build_strip(img[113], 400, 28, 0, 2, 2, 0, 4).crop(0, 0, 100, 28), 445, 317)
    box = Canvas(360, 200)
    box.paste(build_strip(img[120], 360, 200, 54, 25, 25, 26, 1), 0, 0)
    box.paste(img[125], 46, 85)
    box.paste(build_strip(img[114], 300, 28, 0, 2, 2, 0, 4).crop(75, 0, 75, 28), 155, 137)   # Hover
    box.paste(build_strip(img[113], 300, 28, 0, 2, 2, 0, 4).crop(0, 0, 75, 28), 250, 137)
    sheet = Canvas(580 + 360 + 60, 500, hexrgb("8A8F98") + (1.0,))
    sheet.paste(main, 10, 10)
    sheet.paste(box, 610, 10)
    for i, s in enumerate((256, 48, 32, 16)):
        sheet.paste(img["icon%d" % s], 610 + [0, 270, 330, 374][i], 230 - (0 if s == 256 else 0))
    return sheet


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    img = {}
    img[119] = banner()
    img[111] = background()
    img[112] = panel()
    img[113] = button((PRIMARY, HOVER, PRIMARY, GREY))
    img[114] = button((GREY, HOVER, PRIMARY, DISABLED_GREY))
    img[115] = glyph_strip(img[119], 516, draw_close)
    img[116] = progress_fill()
    img[117] = track()
    img[118] = glyph_strip(img[119], 492, draw_minimise)
    img[120] = box_background()
    img[125] = exclamation()
    for rid in (111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 125):
        write(os.path.join(out, "png", "%d.png" % rid), png_bytes(img[rid]))
    for s in sorted(set((256, 48) + TRAY_ICON_SIZES), reverse=True):
        img["icon%d" % s] = app_icon(s)
    write(os.path.join(out, "quorvane.ico"),
          ico_bytes([(img["icon256"], True), (img["icon48"], False), (img["icon32"], False), (img["icon16"], False)]))
    write(os.path.join(out, "tray.ico"), ico_bytes([(img["icon%d" % s], False) for s in TRAY_ICON_SIZES]))
    if "--no-preview" not in sys.argv:
        write(os.path.join(out, "preview.png"), png_bytes(preview(img)))


if __name__ == "__main__":
    main()
