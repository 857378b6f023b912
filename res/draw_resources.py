#!/usr/bin/env python3
"""Draws Keelwick's pictures pixel by pixel and writes them as PNG (and the Windows .ico).

Run it after changing a drawing; the outputs beside it are committed, so a build needs no Python.
Only the standard library is used (zlib for PNG), so the pictures are ours from the first pixel.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
DARK_BLUE = (0, 0, 128, 255)
GREY = (192, 192, 192, 255)
DARK_GREY = (128, 128, 128, 255)


class Canvas:
    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Fills x0..x1, y0..y1, both ends included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            for ox in range(width):
                for oy in range(width):
                    self.put(x0 + ox, y0 + oy, colour)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def grid_table(c, x0, y0, cols, rows, cell_w, cell_h, header, body, line, highlight_row=None):
    """A table of cols x rows cells with one-pixel grid lines; row 0 is the header."""
    width = cols * (cell_w + 1) + 1
    height = rows * (cell_h + 1) + 1
    c.rect(x0, y0, x0 + width - 1, y0 + height - 1, line)
    for r in range(rows):
        colour = header if r == 0 else body
        if highlight_row is not None:
            colour = header if r == highlight_row else body
        for col in range(cols):
            cx = x0 + 1 + col * (cell_w + 1)
            cy = y0 + 1 + r * (cell_h + 1)
            c.rect(cx, cy, cx + cell_w - 1, cy + cell_h - 1, colour)
    return width, height


# The tree pictures at 16 pixels and at twice that for screens of twice the density: the same grid, its
# cells twice as large, its lines still one pixel wide.
GRID = {16: (1, 2, 3, 2), 32: (2, 4, 8, 5)}


def bitmap_138(size=16):
    """A table: a dark blue header row over grey rows, in a grid, on white (the mask colour)."""
    x0, y0, cell_w, cell_h = GRID[size]
    c = Canvas(size, size, WHITE)
    grid_table(c, x0, y0, 3, 4, cell_w, cell_h, DARK_BLUE, GREY, BLACK)
    return c


def bitmap_137(size=16):
    """A field: a grid in which one row of cells is dark blue, on white (the mask colour)."""
    x0, y0, cell_w, cell_h = GRID[size]
    c = Canvas(size, size, WHITE)
    grid_table(c, x0, y0, 3, 4, cell_w, cell_h, DARK_BLUE, WHITE, DARK_GREY, highlight_row=2)
    return c


def icon(size):
    """Three small coloured tables joined by lines on a grey square."""
    c = Canvas(size, size, CLEAR)
    s = size / 32.0

    def p(v):
        return int(round(v * s))

    c.rect(0, 0, size - 1, size - 1, GREY)
    c.frame(0, 0, size - 1, size - 1, DARK_GREY)
    tables = [  # (x, y, header colour)
        (2, 3, (192, 0, 0, 255)),
        (18, 3, (0, 128, 0, 255)),
        (10, 18, (0, 0, 192, 255)),
    ]
    cell_w, cell_h = max(1, p(3)), max(1, p(2))
    # A 16-pixel icon has room for two columns a table only.
    rows, cols = 3, (2 if size < 24 else 3)
    width = cols * (cell_w + 1) + 1
    height = rows * (cell_h + 1) + 1
    centres = []
    for x, y, colour in tables:
        centres.append((p(x) + width // 2, p(y) + height // 2))
    # Lines first, so that the tables sit on top of them.
    thick = max(1, size // 24)
    for a, b in ((0, 1), (0, 2), (1, 2)):
        c.line(*centres[a], *centres[b], BLACK, thick)
    for x, y, colour in tables:
        grid_table(c, p(x), p(y), cols, rows, cell_w, cell_h, colour, WHITE, BLACK)
    return c


def ico(images):
    """A Windows icon file whose entries are PNG images (Vista and later read them)."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def main():
    outputs = {
        "bitmap137.png": bitmap_137().png(),
        "bitmap138.png": bitmap_138().png(),
        "bitmap137@2x.png": bitmap_137(32).png(),
        "bitmap138@2x.png": bitmap_138(32).png(),
    }
    icons = {}
    for size in (16, 32, 48, 128):
        icons[size] = icon(size).png()
        outputs["keelwick-%d.png" % size] = icons[size]
    outputs["keelwick.ico"] = ico([(16, icons[16]), (32, icons[32]), (48, icons[48])])
    for name, data in outputs.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
