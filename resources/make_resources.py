#!/usr/bin/env python3
"""Draws the scanner's pictures and its notification sound.

Standard library only. Every run writes the same bytes, so the generated files are committed
beside this script and the build never needs Python.
"""
import math
import os
import struct
import zlib

OUT_DIR = os.path.dirname(os.path.abspath(__file__))

TOOLBAR_BG = (81, 95, 113)
ABOUT_BG = (82, 95, 112)
ARROW_GREY = (132, 132, 132)
USER_BLUE = (0, 51, 136)
ORANGE = (255, 166, 60)
CREAM = (221, 195, 176)
TILE = 72  # toolbar image side
BUTTON_ROWS = 39  # a button shows only this many rows of its image
SS = 4  # subsamples per pixel side for smooth edges

# --- pixel font: rows top to bottom, 7 above the baseline, 2 for descenders ------------------
FONT = {
    "A": ".###.|#...#|#...#|#####|#...#|#...#|#...#",
    "B": "####.|#...#|#...#|####.|#...#|#...#|####.",
    "C": ".###.|#...#|#....|#....|#....|#...#|.###.",
    "E": "#####|#....|#....|####.|#....|#....|#####",
    "F": "#####|#....|#....|####.|#....|#....|#....",
    "I": "###|.#.|.#.|.#.|.#.|.#.|###",
    "L": "#....|#....|#....|#....|#....|#....|#####",
    "N": "#...#|##..#|##..#|#.#.#|#..##|#..##|#...#",
    "R": "####.|#...#|#...#|####.|#.#..|#..#.|#...#",
    "S": ".###.|#...#|#....|.###.|....#|#...#|.###.",
    "X": "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#",
    "b": "#....|#....|####.|#...#|#...#|#...#|####.",
    "e": ".....|.....|.###.|#...#|#####|#....|.###.",
    "f": "..##|.#..|####|.#..|.#..|.#..|.#..",
    "g": ".....|.....|.####|#...#|#...#|#...#|.####|....#|.###.",
    "h": "#....|#....|####.|#...#|#...#|#...#|#...#",
    "i": "#|.|#|#|#|#|#",
    "o": ".....|.....|.###.|#...#|#...#|#...#|.###.",
    "p": ".....|.....|####.|#...#|#...#|#...#|####.|#....|#....",
    "r": "....|....|#.##|##..|#...|#...|#...",
    "s": ".....|.....|.####|#....|.###.|....#|####.",
    "t": ".#..|.#..|####|.#..|.#..|.#..|..##",
    "u": ".....|.....|#...#|#...#|#...#|#...#|.####",
    "y": ".....|.....|#...#|#...#|#...#|#...#|.####|....#|.###.",
}
SPACE_WIDTH = 3


def text_width(text, scale=1, spacing=1):
    widths = [SPACE_WIDTH if ch == " " else FONT[ch].index("|") for ch in text]
    return (sum(widths) + spacing * (len(text) - 1)) * scale


# --- canvas ----------------------------------------------------------------------------------
class Canvas:
    """Float RGBA pixels; alpha 0..1. Painting composites 'over' what is there."""

    def __init__(self, width, height, fill=(0, 0, 0), alpha=1.0):
        self.w, self.h = width, height
        self.px = [[fill[0], fill[1], fill[2], alpha] for _ in range(width * height)]

    def blend(self, x, y, colour, cover):
        dst = self.px[y * self.w + x] if 0 <= x < self.w and 0 <= y < self.h else None
        src_a = cover * (colour[3] if len(colour) > 3 else 1.0)
        out_a = src_a + dst[3] * (1.0 - src_a) if dst else 0.0
        if out_a <= 0:
            return
        for c in range(3):
            dst[c] = (colour[c] * src_a + dst[c] * dst[3] * (1.0 - src_a)) / out_a
        dst[3] = out_a

    def rgba_bytes(self, with_alpha):
        out = bytearray()
        for p in self.px:
            out += bytes(max(0, min(255, int(round(v)))) for v in p[:3])
            if with_alpha:
                out.append(max(0, min(255, int(round(p[3] * 255)))))
        return out


SUB = [(i + 0.5) / SS for i in range(SS)]


def paint(cv, shape, colour, box, offset=(0.0, 0.0)):
    """Fills shape (a point test in local coordinates) over box = (x0, y0, x1, y1) local."""
    ox, oy = offset
    x0, y0 = int(math.floor(box[0] + ox)), int(math.floor(box[1] + oy))
    x1, y1 = int(math.ceil(box[2] + ox)), int(math.ceil(box[3] + oy))
    for py in range(max(0, y0), min(cv.h, y1)):
        for px in range(max(0, x0), min(cv.w, x1)):
            hits = sum(1 for sy in SUB for sx in SUB if shape(px + sx - ox, py + sy - oy))
            if hits:
                cv.blend(px, py, colour, hits / (SS * SS))


def draw_text(cv, text, x, y, colour, scale=1, spacing=1):
    for ch in text:
        if ch == " ":
            x += (SPACE_WIDTH + spacing) * scale
            continue
        rows = FONT[ch].split("|")
        for ry, row in enumerate(rows):
            for rx, bit in enumerate(row):
                if bit == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            cv.blend(x + rx * scale + dx, y + ry * scale + dy, colour, 1.0)
        x += (len(rows[0]) + spacing) * scale


# --- shapes: point tests ---------------------------------------------------------------------
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_in, r_out):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r

    return inside


def segment(ax, ay, bx, by, half_width):
    length2 = (bx - ax) ** 2 + (by - ay) ** 2

    def inside(x, y):
        t = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / length2
        t = max(0.0, min(1.0, t))
        return (x - ax - t * (bx - ax)) ** 2 + (y - ay - t * (by - ay)) ** 2 <= half_width**2

    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        for i, (ax, ay) in enumerate(points):
            bx, by = points[i - 1]
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                hit = not hit
        return hit

    return inside


def sector(cx, cy, a_from, a_to):
    """Angles in degrees, counter-clockwise on screen, from a_from to a_to."""
    span = (a_to - a_from) % 360

    def inside(x, y):
        a = math.degrees(math.atan2(cy - y, x - cx))
        return (a - a_from) % 360 <= span

    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def rotated(shape, degrees, cx, cy):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return lambda x, y: shape(cx + (x - cx) * c + (y - cy) * s, cy - (x - cx) * s + (y - cy) * c)


def polar(cx, cy, r, degrees):
    return cx + r * math.cos(math.radians(degrees)), cy - r * math.sin(math.radians(degrees))


# --- toolbar icons: 24 x 24 local box, centre (12, 12) ---------------------------------------
ICON = 24
C = ICON / 2


def sword(grow):
    """One sword pointing right along the x axis: (blade, hilt). The blades cross at the
    centre a little way up from the guard."""
    g, u = grow, C - 3.5
    blade = polygon([(u - 6 - g, C - 1.9 - g), (u + 11, C - 1.9 - g), (u + 15 + 1.5 * g, C),
                     (u + 11, C + 1.9 + g), (u - 6 - g, C + 1.9 + g)])
    hilt = union(rrect(u - 7.8 - g, C - 5.2 - g, u - 5.6 + g, C + 5.2 + g, 0.8),
                 rect(u - 11.5 - g, C - 1.1 - g, u - 7 + g, C + 1.1 + g), disc(u - 12, C, 1.9 + g))
    return blade, hilt


def icon_fight(draw, pal):
    def placed(shape, degrees):  # tips to the top corners, crossing point lifted a little
        turned = rotated(shape, degrees, C, C)
        return lambda x, y: turned(x, y + 2)

    for n, degrees in enumerate((-45, -135)):
        if n:  # a gap in the background colour shows which sword lies on top
            draw(placed(union(*sword(1.1)), degrees), pal["bg"])
        blade, hilt = (placed(s, degrees) for s in sword(0))
        draw(blade, pal["main"])
        draw(both(blade, placed(lambda x, y: y > C, degrees)), pal["shade"])
        draw(hilt, pal["accent"])


def icon_refresh(draw, pal):
    r_mid, half = 8.2, 1.8
    gap_from, gap_to = 62, 112  # the arc leaves this part of the circle open
    draw(both(ring(C, C, r_mid - half, r_mid + half), sector(C, C, gap_to, gap_from)),
         pal["main"])
    # arrowhead at the arc's end, pointing on around the circle
    bx, by = polar(C, C, r_mid, gap_from - 4)
    ox, oy = math.cos(math.radians(gap_from)), -math.sin(math.radians(gap_from))
    tx, ty = -math.sin(math.radians(gap_from)), -math.cos(math.radians(gap_from))
    tip = (bx + tx * 7.0, by + ty * 7.0)
    draw(polygon([(bx + ox * 5.2, by + oy * 5.2), tip, (bx - ox * 5.2, by - oy * 5.2)]),
         pal["accent"])


def icon_copy(draw, pal):
    draw(minus(rrect(2, 1, 15.5, 18, 1.5), rrect(4, 3, 13.5, 16, 0.5)), pal["accent"])
    draw(rrect(6.5, 5.5, 22.5, 23.5, 2.5), pal["bg"])
    front = rrect(8, 7, 21, 22, 1.5)
    draw(front, pal["main"])
    for n, y in enumerate((10.5, 13.5, 16.5)):
        draw(rect(10.5, y, 18.5 - 3 * (n == 2), y + 1.3), pal["bg"])
    draw(both(front, lambda x, y: y > 19.5), pal["shade"])


def icon_setup(draw, pal):
    teeth = [rotated(polygon([(C - 2.4, C - 7), (C + 2.4, C - 7), (C + 1.6, C - 11.5),
                              (C - 1.6, C - 11.5)]), k * 45, C, C) for k in range(8)]
    gear = minus(union(disc(C, C, 8.2), *teeth), disc(C, C, 3.3))
    draw(gear, pal["main"])
    draw(both(gear, lambda x, y: x + y > 2 * C + 5), pal["shade"])
    draw(ring(C, C, 3.3, 5.0), pal["accent"])


def icon_about(draw, pal):
    draw(ring(C, C, 9.2, 11.4), pal["accent"])
    draw(disc(C, C - 5.2, 1.8), pal["main"])
    draw(union(rrect(C - 1.6, C - 1.8, C + 1.6, C + 6.2, 0.6), rect(C - 3.2, C - 1.8, C, C - 0.4),
               rect(C - 3.2, C + 5.0, C + 3.2, C + 6.4)), pal["main"])


PALETTES = {
    "normal": {"main": (178, 193, 212), "shade": (150, 166, 188), "accent": (150, 166, 188),
               "text": (190, 203, 220), "bg": TOOLBAR_BG},
    "hovered": {"main": (255, 255, 255), "shade": (226, 232, 240), "accent": ORANGE,
                "text": (255, 204, 128), "bg": TOOLBAR_BG},
}
SHADOW = (40, 48, 60, 0.55)

# strip order: each button's hovered image, then its normal one
BUTTONS = [("Setup", icon_setup), ("Refresh", icon_refresh), ("Fight", icon_fight),
           ("Copy", icon_copy), ("About", icon_about)]
ICON_TOP = 2
TEXT_TOP = 29  # cap line; descenders end on row 37, inside the shown rows


def draw_button(cv, left, label, icon, pal):
    offset = (left + (TILE - ICON) / 2, ICON_TOP)
    shadow_offset, box = (offset[0] + 1, offset[1] + 1), (-1, -1, ICON + 1, ICON + 1)
    shadow_pal = dict({key: SHADOW for key in pal}, bg=(0, 0, 0, 0))
    icon(lambda s, col: paint(cv, s, col, box, shadow_offset), shadow_pal)
    icon(lambda s, col: paint(cv, s, col, box, offset), pal)
    x = left + (TILE - text_width(label)) // 2
    draw_text(cv, label, x + 1, TEXT_TOP + 1, SHADOW)
    draw_text(cv, label, x, TEXT_TOP, pal["text"])


def make_toolbar():
    cv = Canvas(TILE * 2 * len(BUTTONS), TILE, TOOLBAR_BG)
    for n, (label, icon) in enumerate(BUTTONS):
        draw_button(cv, TILE * 2 * n, label, icon, PALETTES["hovered"])
        draw_button(cv, TILE * (2 * n + 1), label, icon, PALETTES["normal"])
    return cv


# --- small images ----------------------------------------------------------------------------
def make_arrows():
    cv = Canvas(16, 8, (0, 0, 0), 0.0)
    for row in range(4):
        for x in range(row, 7 - row):  # glyph 0 points down
            cv.blend(x, row, ARROW_GREY, 1.0)
        for x in range(3 - row, 4 + row):  # glyph 1 points up
            cv.blend(8 + x, row, ARROW_GREY, 1.0)
    return cv


def make_users():
    cv = Canvas(32, 16, (0, 0, 0), 0.0)
    box, mid = (0, 0, 16, 16), 8.0
    circled_c = union(ring(mid, mid, 6.4, 7.7),
                      both(ring(mid, mid, 2.4, 4.2), sector(mid, mid, 50, 310)))
    paint(cv, circled_c, USER_BLUE, box)
    at_sign = union(both(ring(mid, mid, 5.8, 7.3), sector(mid, mid, -12, 290)),
                    ring(mid - 0.6, mid, 1.6, 3.1),
                    rect(mid + 2.2, mid - 3.1, mid + 3.4, mid + 1.6),
                    both(ring(mid + 4.6, mid + 1.4, 1.0, 2.2), lambda x, y: y >= mid + 1.4))
    paint(cv, at_sign, USER_BLUE, box, (16, 0))
    return cv


def make_tick():
    """The OK button's tick: a green check mark with a darker edge."""
    cv, box = Canvas(16, 16, (0, 0, 0), 0.0), (0, 0, 16, 16)
    mark = union(segment(2.5, 8.5, 6.2, 12.2, 1.9), segment(6.2, 12.2, 13.5, 3.5, 1.9))
    inner = union(segment(2.5, 8.5, 6.2, 12.2, 1.1), segment(6.2, 12.2, 13.5, 3.5, 1.1))
    paint(cv, mark, (0, 96, 0), box)
    paint(cv, inner, (40, 170, 40), box)
    return cv


def draw_radar(cv, cx, cy, radius, blips, rings=(0.33, 0.63)):
    """The program's motif: a radar screen with a sweep and a bright contact."""
    box = (cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1)
    line = max(0.45, radius * 0.035)
    grid = (128, 148, 174)
    paint(cv, disc(cx, cy, radius), (38, 47, 60), box)
    paint(cv, disc(cx, cy, radius * 0.93), TOOLBAR_BG, box)
    sweep_to = 58
    for n in range(8):  # the sweep fades behind its leading edge
        fan = both(disc(cx, cy, radius * 0.93), sector(cx, cy, sweep_to, sweep_to + 8 * (n + 1)))
        paint(cv, fan, (150, 200, 255, 0.09), box)
    for frac in rings:
        paint(cv, ring(cx, cy, radius * frac - line, radius * frac + line), grid, box)
    paint(cv, union(rect(cx - radius * 0.93, cy - line, cx + radius * 0.93, cy + line),
                    rect(cx - line, cy - radius * 0.93, cx + line, cy + radius * 0.93)), grid, box)
    ex, ey = polar(cx, cy, radius * 0.93, sweep_to)
    paint(cv, segment(cx, cy, ex, ey, line * 1.3), (214, 232, 255), box)
    paint(cv, ring(cx, cy, radius * 0.93, radius), (172, 190, 214), box)
    for r_frac, degrees, size in blips:
        bx, by = polar(cx, cy, radius * r_frac, degrees)
        paint(cv, disc(bx, by, radius * size * 2.0), ORANGE + (0.35,), box)
        paint(cv, disc(bx, by, radius * size), (255, 222, 150), box)


def make_icon(side):
    cv, small = Canvas(side, side, (0, 0, 0), 0.0), side <= 16  # small: one ring, or it's mush
    draw_radar(cv, side / 2, side / 2, side / 2 - 0.3, [(0.55, 80, 0.17 if small else 0.13)],
               (0.5,) if small else (0.33, 0.63))
    return cv


# --- About banner ----------------------------------------------------------------------------
BANNER_W, BANNER_H = 321, 121


def make_banner():
    cv = Canvas(BANNER_W, BANNER_H, ABOUT_BG)
    for y in range(0, BANNER_H, 6):  # faint scan lines on the right-hand side
        for x in range(118, BANNER_W):
            cv.blend(x, y, (255, 255, 255), 0.025)
    paint(cv, disc(62, 60, 60), (150, 190, 240, 0.06), (0, 0, 124, 121))
    blips = [(0.5, 78, 0.05), (0.78, 30, 0.035), (0.3, 200, 0.03), (0.7, 300, 0.03)]
    draw_radar(cv, 62, 60, 50, blips)
    for k in range(24):  # bearing ticks around the rim
        ax, ay = polar(62, 60, 52, k * 15)
        bx, by = polar(62, 60, 55 if k % 2 else 57, k * 15)
        paint(cv, segment(ax, ay, bx, by, 0.6), (150, 168, 192), (0, 0, 124, 121))
    title, scale_big, sub, scale_sub, sub_spacing = "BEXIL", 6, "SCANNER", 3, 2
    big_w, sub_w = text_width(title, scale_big), text_width(sub, scale_sub, sub_spacing)
    left = 130 + (BANNER_W - 130 - max(big_w, sub_w)) // 2
    draw_text(cv, title, left + 2, 20 + 2, (30, 36, 46, 0.6), scale_big)
    draw_text(cv, title, left, 20, (248, 248, 244), scale_big)
    for x in range(left, left + big_w):  # a rule between the two words
        cv.blend(x, 71, CREAM, 0.9)
    sub_left = left + (big_w - sub_w) // 2
    draw_text(cv, sub, sub_left + 1, 80 + 1, (30, 36, 46, 0.6), scale_sub, sub_spacing)
    draw_text(cv, sub, sub_left, 80, CREAM, scale_sub, sub_spacing)
    return cv


# --- PNG ------------------------------------------------------------------------------------
def png_bytes(cv, with_alpha):
    raw = cv.rgba_bytes(with_alpha)
    stride = cv.w * (4 if with_alpha else 3)
    rows = b"".join(b"\x00" + bytes(raw[y * stride:(y + 1) * stride]) for y in range(cv.h))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", cv.w, cv.h, 8, 6 if with_alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# --- baseline JPEG (YCbCr, no subsampling, the usual Huffman tables) -----------------------
JPEG_QUALITY = 90
LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
          14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
          18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
            24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f0"
    "2433627282090a161718191a25262728292a3435363738393a434445464748494a"
    "535455565758595a636465666768696a737475767778797a838485868788898a"
    "92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6"
    "c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0"
    "156272d10a162434e125f11718191a262728292a35363738393a434445464748"
    "494a535455565758595a636465666768696a737475767778797a828384858687"
    "88898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3"
    "c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))
ZIGZAG = sorted(range(64), key=lambda i: (i // 8 + i % 8, (i % 8) if (i // 8 + i % 8) % 2 == 0
                                          else i // 8))
COS = [[(math.sqrt(0.5) if u == 0 else 1.0) * math.cos((2 * x + 1) * u * math.pi / 16) / 2
        for x in range(8)] for u in range(8)]


def scaled_quant(base):
    scale = 200 - 2 * JPEG_QUALITY
    return [max(1, min(255, (q * scale + 50) // 100)) for q in base]


def huffman_codes(table):
    bits, values = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code, k = code + 1, k + 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.n = bytearray(), 0, 0

    def put(self, value, length):
        self.acc, self.n = (self.acc << length) | (value & ((1 << length) - 1)), self.n + length
        while self.n >= 8:
            byte = (self.acc >> (self.n - 8)) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)  # byte stuffing
            self.n -= 8

    def flush(self):
        if self.n:
            self.put(0x7F, 8 - self.n)  # pad with one bits


def magnitude(v):
    size = abs(v).bit_length()
    return size, (v if v >= 0 else v + (1 << size) - 1)


def encode_block(w, block, quant, prev_dc, dc_codes, ac_codes):
    rows = [[sum(COS[u][x] * block[y * 8 + x] for x in range(8)) for u in range(8)]
            for y in range(8)]
    coef = [sum(COS[v][y] * rows[y][u] for y in range(8)) for v in range(8) for u in range(8)]
    zz = [int(round(coef[i] / quant[i])) for i in ZIGZAG]
    size, bits = magnitude(zz[0] - prev_dc)
    w.put(*dc_codes[size])
    w.put(bits, size)
    run = 0
    for v in zz[1:]:
        if v == 0:
            run += 1
            continue
        while run > 15:
            w.put(*ac_codes[0xF0])
            run -= 16
        size, bits = magnitude(v)
        w.put(*ac_codes[(run << 4) | size])
        w.put(bits, size)
        run = 0
    if run:
        w.put(*ac_codes[0x00])
    return zz[0]


def ycbcr_planes(cv):
    planes = ([], [], [])
    for r, g, b, _ in cv.px:
        r, g, b = (max(0, min(255, round(c))) for c in (r, g, b))
        planes[0].append(0.299 * r + 0.587 * g + 0.114 * b - 128)
        planes[1].append(-0.168736 * r - 0.331264 * g + 0.5 * b)
        planes[2].append(0.5 * r - 0.418688 * g - 0.081312 * b)
    return planes


def jpeg_headers(cv, quants):
    def segment_(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body

    out = b"\xff\xd8" + segment_(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    for n, q in enumerate(quants):
        out += segment_(0xDB, bytes([n]) + bytes(q[i] for i in ZIGZAG))
    out += segment_(0xC0, struct.pack(">BHHB", 8, cv.h, cv.w, 3)
                    + bytes([1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1]))
    for tc_th, (bits, values) in ((0x00, DC_LUMA), (0x10, AC_LUMA), (0x01, DC_CHROMA),
                                  (0x11, AC_CHROMA)):
        out += segment_(0xC4, bytes([tc_th] + bits) + bytes(values))
    return out + segment_(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))


def jpeg_bytes(cv):
    quants = [scaled_quant(LUMA_Q), scaled_quant(CHROMA_Q)]
    tables = [(huffman_codes(DC_LUMA), huffman_codes(AC_LUMA)),
              (huffman_codes(DC_CHROMA), huffman_codes(AC_CHROMA))]
    planes = ycbcr_planes(cv)
    w, prev = BitWriter(), [0, 0, 0]
    for by in range(0, cv.h, 8):
        for bx in range(0, cv.w, 8):
            for c in range(3):
                # edge blocks repeat the last column and row
                block = [planes[c][min(by + y, cv.h - 1) * cv.w + min(bx + x, cv.w - 1)]
                         for y in range(8) for x in range(8)]
                dc, ac = tables[min(c, 1)]
                prev[c] = encode_block(w, block, quants[min(c, 1)], prev[c], dc, ac)
    w.flush()
    return jpeg_headers(cv, quants) + bytes(w.out) + b"\xff\xd9"


# --- notification sound --------------------------------------------------------------------
SAMPLE_RATE = 11025
SOUND_SAMPLES = 7710  # makes the whole file 7754 bytes
SILENCE = 128
PEAK = 100  # well inside 0..255 around the silence value
# (start s, frequency Hz, decay s, level): a rising two-tone blip, A then the fifth above
CHIME = [(0.000, 880.0, 0.070, 1.0), (0.095, 1318.5, 0.150, 0.9)]
ATTACK = 0.004
FADE = 0.20  # the last part fades to silence


def sound_samples():
    values = []
    duration = SOUND_SAMPLES / SAMPLE_RATE
    for n in range(SOUND_SAMPLES):
        t, v = n / SAMPLE_RATE, 0.0
        for start, freq, decay, level in CHIME:
            if t < start:
                continue
            age = t - start
            env = level * min(1.0, age / ATTACK) * math.exp(-age / decay)
            phase = 2 * math.pi * freq * age
            v += env * (math.sin(phase) + 0.22 * math.sin(2 * phase) + 0.08 * math.sin(3 * phase))
        left = duration - t
        if left < FADE:
            v *= 0.5 - 0.5 * math.cos(math.pi * left / FADE)
        values.append(v)
    top = max(abs(v) for v in values)
    return bytes(SILENCE + int(round(v * PEAK / top)) for v in values)


def wav_bytes():
    data = sound_samples()
    fmt = struct.pack("<HHIIHH", 1, 1, SAMPLE_RATE, SAMPLE_RATE, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


APP_ICON_SIZES = [16, 32, 48, 64, 128, 256]


# --- output --------------------------------------------------------------------------------
QRC_FILES = ["toolbar.png", "arrows.png", "users.png", "tray.png", "app.png", "about.jpg",
             "sound01.wav", "tick.png"]


def qrc_text():
    lines = ["<!DOCTYPE RCC>", '<RCC version="1.0">', '    <qresource prefix="/">']
    lines += ['        <file alias="%s">%s</file>' % (name, name) for name in QRC_FILES]
    return "\n".join(lines + ["    </qresource>", "</RCC>", ""]).encode()


def main():
    outputs = {
        "toolbar.png": lambda: png_bytes(make_toolbar(), False),
        "arrows.png": lambda: png_bytes(make_arrows(), True),
        "users.png": lambda: png_bytes(make_users(), True),
        "tray.png": lambda: png_bytes(make_icon(16), True),
        "app.png": lambda: png_bytes(make_icon(32), True),
        "about.jpg": lambda: jpeg_bytes(make_banner()),
        "sound01.wav": wav_bytes,
        "tick.png": lambda: png_bytes(make_tick(), True),
        "resources.qrc": qrc_text,
    }
    # The program icon of the menu, in the sizes of the hicolor theme.
    outputs.update({"icons/%d.png" % n: (lambda n=n: png_bytes(make_icon(n), True))
                    for n in APP_ICON_SIZES})
    os.makedirs(os.path.join(OUT_DIR, "icons"), exist_ok=True)
    for name, build in outputs.items():
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(build())
        print("wrote", name)


if __name__ == "__main__":
    main()
