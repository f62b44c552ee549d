#!/usr/bin/env python3
"""Shows a screenshot as a player with a red-green colour deficiency sees it, and measures how
far apart the game's colours stay.

    colour_vision.py shot.png --out DIR [--sample NAME:X,Y ...]

Writes DIR/<shot>-deuteranopia.png and DIR/<shot>-protanopia.png (full dichromacy, the
severity-1.0 matrices of Machado, Oliveira and Fernandes 2009, applied in linear RGB). With
samples (a name and a pixel of the shot, e.g. red:120,300; each sample is the mean of the 5 x 5
pixels around it) it prints, for every pair of names, the CIEDE2000 difference in normal vision
and in each simulation. Reads the shot through `convert FILE.png ppm:-`; writes PNG itself.
"""
import argparse
import itertools
import math
import os
import struct
import subprocess
import sys
import zlib

MATRICES = {
    "deuteranopia": ((0.367322, 0.860646, -0.227968),
                     (0.280085, 0.672501, 0.047413),
                     (-0.011820, 0.042940, 0.968881)),
    "protanopia": ((0.152286, 1.052583, -0.204868),
                   (0.114503, 0.786281, 0.099216),
                   (-0.003882, -0.048116, 1.051998)),
}


def to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(c):
    c = min(1.0, max(0.0, c))
    c = 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return int(round(c * 255))


def read_ppm(path):
    data = subprocess.run(["convert", path, "ppm:-"], check=True,
                          capture_output=True).stdout
    # P6 <w> <h> <max>\n then the pixels
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(path + ": not an 8-bit picture")
    return int(fields[1]), int(fields[2]), data[pos:]


def write_png(path, width, height, pixels):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = 3 * width
    raw = b"".join(b"\0" + bytes(pixels[y * row:(y + 1) * row]) for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def simulate_rgb(rgb, m):
    lin = [to_linear(c) for c in rgb]
    return tuple(to_srgb(sum(m[r][k] * lin[k] for k in range(3))) for r in range(3))


def simulate_picture(pixels, m):
    # one table per channel: 256 linear values; the matrix mixes them
    lin = [to_linear(float(i)) for i in range(256)]
    out = bytearray(len(pixels))
    cache = {}
    for i in range(0, len(pixels), 3):
        key = pixels[i:i + 3]
        got = cache.get(key)
        if got is None:
            r, g, b = lin[key[0]], lin[key[1]], lin[key[2]]
            got = bytes(to_srgb(m[k][0] * r + m[k][1] * g + m[k][2] * b) for k in range(3))
            cache[key] = got
        out[i:i + 3] = got
    return out


def lab(rgb):
    r, g, b = (to_linear(float(c)) for c in rgb)
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883
    f = lambda t: t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116
    fx, fy, fz = f(x), f(y), f(z)
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def ciede2000(lab1, lab2):
    L1, a1, b1 = lab1
    L2, a2, b2 = lab2
    C1, C2 = math.hypot(a1, b1), math.hypot(a2, b2)
    Cm = (C1 + C2) / 2
    G = 0.5 * (1 - math.sqrt(Cm ** 7 / (Cm ** 7 + 25 ** 7)))
    a1p, a2p = (1 + G) * a1, (1 + G) * a2
    C1p, C2p = math.hypot(a1p, b1), math.hypot(a2p, b2)
    h1p = math.degrees(math.atan2(b1, a1p)) % 360 if C1p else 0
    h2p = math.degrees(math.atan2(b2, a2p)) % 360 if C2p else 0
    dLp, dCp = L2 - L1, C2p - C1p
    if C1p * C2p == 0:
        dhp = 0
    elif abs(h2p - h1p) <= 180:
        dhp = h2p - h1p
    else:
        dhp = h2p - h1p - 360 if h2p > h1p else h2p - h1p + 360
    dHp = 2 * math.sqrt(C1p * C2p) * math.sin(math.radians(dhp / 2))
    Lm, Cmp = (L1 + L2) / 2, (C1p + C2p) / 2
    if C1p * C2p == 0:
        hm = h1p + h2p
    elif abs(h1p - h2p) <= 180:
        hm = (h1p + h2p) / 2
    else:
        hm = (h1p + h2p + 360) / 2 if h1p + h2p < 360 else (h1p + h2p - 360) / 2
    T = (1 - 0.17 * math.cos(math.radians(hm - 30)) + 0.24 * math.cos(math.radians(2 * hm))
         + 0.32 * math.cos(math.radians(3 * hm + 6)) - 0.20 * math.cos(math.radians(4 * hm - 63)))
    dtheta = 30 * math.exp(-(((hm - 275) / 25) ** 2))
    Rc = 2 * math.sqrt(Cmp ** 7 / (Cmp ** 7 + 25 ** 7))
    Sl = 1 + 0.015 * (Lm - 50) ** 2 / math.sqrt(20 + (Lm - 50) ** 2)
    Sc, Sh = 1 + 0.045 * Cmp, 1 + 0.015 * Cmp * T
    Rt = -math.sin(math.radians(2 * dtheta)) * Rc
    return math.sqrt((dLp / Sl) ** 2 + (dCp / Sc) ** 2 + (dHp / Sh) ** 2
                     + Rt * (dCp / Sc) * (dHp / Sh))


def sample(width, height, pixels, x, y):
    acc, n = [0, 0, 0], 0
    for yy in range(max(0, y - 2), min(height, y + 3)):
        for xx in range(max(0, x - 2), min(width, x + 3)):
            i = 3 * (yy * width + xx)
            for k in range(3):
                acc[k] += pixels[i + k]
            n += 1
    return tuple(c / n for c in acc)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("shot")
    ap.add_argument("--out", required=True)
    ap.add_argument("--sample", action="append", default=[], metavar="NAME:X,Y")
    args = ap.parse_args()
    width, height, pixels = read_ppm(args.shot)
    os.makedirs(args.out, exist_ok=True)
    stem = os.path.splitext(os.path.basename(args.shot))[0]
    for name, m in MATRICES.items():
        write_png(os.path.join(args.out, "%s-%s.png" % (stem, name)), width, height,
                  simulate_picture(pixels, m))
    if not args.sample:
        return 0
    samples = []
    for s in args.sample:
        name, xy = s.split(":")
        x, y = (int(v) for v in xy.split(","))
        samples.append((name, sample(width, height, pixels, x, y)))
    print("%-16s %8s %12s %11s" % ("pair", "normal", "deuteranopia", "protanopia"))
    for (n1, c1), (n2, c2) in itertools.combinations(samples, 2):
        row = [ciede2000(lab(c1), lab(c2))]
        for m in MATRICES.values():
            row.append(ciede2000(lab(simulate_rgb(c1, m)), lab(simulate_rgb(c2, m))))
        print("%-16s %8.1f %12.1f %11.1f" % (n1 + "-" + n2, *row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
