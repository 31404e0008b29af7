#!/usr/bin/env python3
"""Renders ui/vexmora.svg (plain rectangles, one vertical gradient) into a 256-colour .ico.

usage: make_icon.py SVG ICO [SIZE...]   (default sizes 16 32 48)
"""
import struct
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"
SUB = 8  # subsamples per pixel and axis: edges and rounded corners come out blended


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def shapes(svg):
    root = ET.parse(svg).getroot()
    gradients = {}
    for grad in root.iter(NS + "linearGradient"):
        stops = [(float(s.get("offset")), rgb(s.get("stop-color"))) for s in grad.iter(NS + "stop")]
        gradients[grad.get("id")] = stops

    out = []

    def walk(node, fill):
        fill = node.get("fill", fill)
        if node.tag == NS + "rect":
            box = [float(node.get(k, 0)) for k in ("x", "y", "width", "height")]
            out.append((box, float(node.get("rx", 0)), fill))
        for child in node:
            walk(child, fill)

    walk(root, None)
    return out, gradients, float(root.get("width"))


def paint(fill, gradients, box, y):
    if not fill.startswith("url(#"):
        return rgb(fill)
    (o0, c0), (o1, c1) = gradients[fill[5:-1]]
    t = min(max((y - box[1]) / box[3], 0.0), 1.0)
    t = (t - o0) / (o1 - o0)
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def inside(box, rx, x, y):
    left, top, w, h = box
    if not (left <= x < left + w and top <= y < top + h):
        return False
    if rx <= 0:
        return True
    cx = min(max(x, left + rx), left + w - rx)
    cy = min(max(y, top + rx), top + h - rx)
    return (x - cx) ** 2 + (y - cy) ** 2 <= rx * rx


def render(svg, size):
    rects, gradients, view = shapes(svg)
    scale = view / size
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = (px + (sx + 0.5) / SUB) * scale
                    y = (py + (sy + 0.5) / SUB) * scale
                    color = (0, 0, 0)
                    for box, rx, fill in rects:
                        if inside(box, rx, x, y):
                            color = paint(fill, gradients, box, y)
                    for i in range(3):
                        total[i] += color[i]
            row.append(tuple(round(c / (SUB * SUB)) for c in total))
        pixels.append(row)
    return pixels


def palette_of(pixels):
    counts = {}
    for row in pixels:
        for p in row:
            counts[p] = counts.get(p, 0) + 1
    # The most used colours; any beyond 256 take their nearest among those.
    palette = sorted(counts, key=lambda c: -counts[c])[:256]
    index = {c: i for i, c in enumerate(palette)}

    def nearest(c):
        if c not in index:
            index[c] = min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(c, palette[i])))
        return index[c]

    return palette, nearest


def entry(pixels):
    size = len(pixels)
    palette, nearest = palette_of(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    colours = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette) + b"\0" * 4 * (256 - len(palette))
    xor_stride = (size + 3) & ~3
    and_stride = ((size + 31) // 32) * 4
    xor = b"".join(bytes(nearest(p) for p in row) + b"\0" * (xor_stride - size) for row in reversed(pixels))
    opaque = b"\0" * and_stride * size
    return header + colours + xor + opaque


def main():
    svg, ico = sys.argv[1], sys.argv[2]
    sizes = [int(s) for s in sys.argv[3:]] or [16, 32, 48]
    # 32 first: the entry the system takes for the program's icon.
    sizes.sort(key=lambda s: (s != 32, s))
    images = [entry(render(svg, s)) for s in sizes]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, image in zip(sizes, images):
        data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 8, len(image), offset)
        offset += len(image)
    with open(ico, "wb") as out:
        out.write(data + b"".join(images))


if __name__ == "__main__":
    main()
