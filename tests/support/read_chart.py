"""Prints what a chart from vesk holds, as a reader of its SVG finds it, one
line each: the title and subtitle; the labels of the axis of months and of
the axis of values; each line (its colour, dashed or not, how many points,
and the labels of the values it reaches at its top and bottom); the legend
(each line's colour and name). The SVG is parsed by a strict XML parser,
which fails on a document that is not well-formed. With --render, it also
renders the chart to PNG with rsvg-convert and prints the picture's size,
how many of its pixels are not white, and which lines' colours show in it.
The tool tests compare these lines."""
import json
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"


def quoted(text):
    return json.dumps(text, ensure_ascii=False)


def group(root, name):
    for g in root.iter(SVG + "g"):
        if g.get("class") == name:
            return g
    return None


def texts(element):
    return [] if element is None else ["".join(t.itertext()) for t in element.iter(SVG + "text")]


def value_at(values, y):
    """The label of the value whose grid line lies at y (its label sits 4
    pixels lower), or the y itself when none does."""
    for label, label_y in values:
        if abs(label_y - 4 - y) < 0.6:
            return label
    return "y=%.1f" % y


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def read_png(path):
    """Width, height and rows of RGBA pixels of an 8-bit RGB or RGBA PNG, as
    rsvg-convert writes them."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), f"PNG of depth {depth}, colour type {colour}"
            size = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * size, [], bytearray(width * size)
    for r in range(height):
        kind, line = raw[r * (stride + 1)], bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            line[i] = (line[i] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        previous = line
        if size == 3:
            line = bytearray(b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        rows.append(line)
    return width, height, rows


def render(path, colours):
    with tempfile.TemporaryDirectory() as work:
        png = work + "/chart.png"
        subprocess.run(["rsvg-convert", path, "-o", png], check=True)
        width, height, rows = read_png(png)
    wanted = {c: tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)) for c in colours}
    seen = dict.fromkeys(colours, 0)
    inked = 0
    for line in rows:
        for x in range(0, len(line), 4):
            r, g, b, a = line[x:x + 4]
            if a == 0 or (r, g, b) == (255, 255, 255):
                continue
            inked += 1
            for name, (wr, wg, wb) in wanted.items():
                if (r - wr) ** 2 + (g - wg) ** 2 + (b - wb) ** 2 < 30 ** 2:
                    seen[name] += 1
    print("png %dx%d, %s of %d pixels inked" % (width, height, "some" if inked else "none", width * height))
    # A colour shows when a line's worth of pixels have it.
    print("colours seen", " ".join(c for c in colours if seen[c] >= 40))


def main(args):
    path = args[-1]
    root = ElementTree.parse(path).getroot()
    for name in ("title", "subtitle"):
        element = next((t for t in root.iter(SVG + "text") if t.get("class") == name), None)
        print(name, quoted("" if element is None else "".join(element.itertext())))
    print("months", " ".join(quoted(t) for t in texts(group(root, "months"))))
    values_group = group(root, "values")
    values = [] if values_group is None else [
        ("".join(t.itertext()), float(t.get("y"))) for t in values_group.iter(SVG + "text")]
    print("values", " ".join(quoted(label) for label, _ in values))
    colours = []
    for line in root.iter(SVG + "polyline"):
        ys = [float(p.split(",")[1]) for p in line.get("points").split()]
        colours.append(line.get("stroke"))
        print("line", line.get("stroke"), "dashed" if line.get("stroke-dasharray") else "solid", "points", len(ys),
              "from", value_at(values, max(ys)), "to", value_at(values, min(ys)))
    legend = group(root, "legend")
    if legend is not None:
        strokes = [line.get("stroke") for line in legend.iter(SVG + "line")]
        for stroke, name in zip(strokes, texts(legend)):
            print("legend", stroke, quoted(name))
    if "--render" in args:
        render(path, sorted(set(colours), key=colours.index))


if __name__ == "__main__":
    main(sys.argv[1:])
