# The expected samples of the slice sampler tests, by the floor rule:
# pixel = (floor(x + ox), floor(y + oy)) in 32-bit floats, missing outside the
# frame; the ends outside the frame dropped. Prints the C++ initialisers (with "gap", the
# profile of gap_profile below instead).
import math
import sys

import numpy as np


def gap_profile(origin, vector):
    """With the argument "gap": the profile of a PolyLine across a 200 x 50 frame of
    x + 1000 y (NaN at rows 30-39, columns 120-129) from (60.5, 35.5) over (140.5, 35.5),
    (160.5, 80.5) (off the frame) and (180.5, 35.5) to (195.5, 35.5), sampled a pixel apart
    along its length, with an aperture of 3 pixels (one each side) along the given step:
    the flux of each strip, the points off the frame missing, the blank pixels on it
    filled by a linear interpolation over 4 samples at most (else 0) from their own
    stretch. `origin` is that of the pulled frame the path is shifted to (in 32-bit
    floats, as the sampler adds it). One value a line, "nan" where missing."""
    f = np.float32
    y, x = np.mgrid[0:50, 0:200]
    frame = x + 1000.0 * y
    frame[30:40, 120:130] = np.nan
    anchors = [(60.5, 35.5), (140.5, 35.5), (160.5, 80.5), (180.5, 35.5), (195.5, 35.5)]
    rel = [(float(f(ax) - f(anchors[0][0])), float(f(ay) - f(anchors[0][1]))) for ax, ay in anchors]
    path, carry = [], 0.0
    for i in range(len(rel) - 1):
        (ax, ay), (bx, by) = rel[i], rel[i + 1]
        length = math.sqrt((bx - ax) ** 2 + (by - ay) ** 2)
        ux, uy = (bx - ax) / length, (by - ay) / length

        def put(first, count):
            for k in range(int(count)):
                q = min(first + k, length)
                path.append((f(ax + ux * q), f(ay + uy * q)))
        if i == 0:
            count = max(1, math.ceil(length - 1e-6))
            put(0.0, count)
            carry = max(0.0, count - length)
            continue
        rest = length - carry
        if i + 2 == len(rel):
            put(carry, math.trunc(rest + 1e-6) + 1 if rest > 1 else 1)
            break
        count = max(1, math.ceil(rest - 1e-6)) if rest > 1 else 1
        put(carry, count)
        carry = max(0.0, count - rest)
    ox, oy = f(anchors[0][0] - origin[0]), f(anchors[0][1] - origin[1])
    dx, dy = f(vector[0]), f(vector[1])

    def pixel(px, py):
        return math.floor(px) + origin[0], math.floor(py) + origin[1]

    def inside(px, py):
        col, row = pixel(px, py)
        return 0 <= col < 200 and 0 <= row < 50

    def value(px, py):
        return frame[pixel(px, py)[::-1]] if inside(px, py) else np.nan
    out, on = [], []
    for px, py in path:
        px, py = px + ox, py + oy
        on.append(inside(px, py))
        strip = np.array([value(px + f(t) * dx, py + f(t) * dy) if t else value(px, py) for t in (-1, 0, 1)])
        m = np.count_nonzero(~np.isnan(strip)) if on[-1] else 0
        out.append(np.nansum(strip) * (3.0 / m) if 0 < m < 3 else (np.nansum(strip) if m else np.nan))
    out = np.array(out)
    stretches = np.split(np.arange(len(out)), np.flatnonzero(np.diff(on)) + 1)
    for s in stretches:
        if not on[s[0]]:
            continue
        v = out[s]
        bad = np.isnan(v)
        for run in np.split(np.flatnonzero(bad), np.flatnonzero(np.diff(np.flatnonzero(bad)) > 1) + 1):
            if run.size == 0:
                continue
            a, b = run[0], run[-1] + 1
            if a == 0 and b == len(v):
                v[:] = 0.0
            elif a == 0:
                v[a:b] = v[b]
            elif b == len(v):
                v[a:b] = v[a - 1]
            elif b - a <= 4:
                v[a:b] = v[a - 1] + np.arange(1, b - a + 1) * (v[b] - v[a - 1]) / (b - a + 1)
            else:
                v[a:b] = 0.0
        out[s] = v
    print("\n".join(repr(float(v)) for v in out))


if len(sys.argv) > 1 and sys.argv[1] == "gap":
    gap_profile((int(sys.argv[2]), int(sys.argv[3])), (float(sys.argv[4]), float(sys.argv[5])))
    sys.exit(0)

W, H, C = 12, 9, 3
MISSING = "kM"
f = np.float32


def value(col, row, c):
    return c * 1000 + row * 20 + col


def pixel(x, y):
    x, y = f(x), f(y)
    col = int(np.floor(x)) if np.isfinite(x) else 0
    row = int(np.floor(y)) if np.isfinite(y) else 0
    return col, row


def inside(col, row):
    return 0 <= col < W and 0 <= row < H


anchor = (f(2.5), f(1.25))
ox, oy = f(anchor[0] - 0.0), f(anchor[1] - 0.0)
path = [(-4.0, 0.0), (-2.0, 0.5), (0.0, 1.0), (2.0, 1.5), (4.0, -2.0), (6.0, 2.0), (8.0, 3.5), (9.0, 4.0),
        (10.0, 4.0), (11.0, 5.0)]
shifted = [(f(f(x) + ox), f(f(y) + oy)) for x, y in path]
ins = [inside(*pixel(x, y)) for x, y in shifted]
first = ins.index(True)
last = len(ins) - ins[::-1].index(True)
kept = shifted[first:last]


def sample(x, y, c):
    col, row = pixel(x, y)
    return value(col, row, c) if inside(col, row) else MISSING


print("// kept", first, last)
for c in range(C):
    print("line channel", c, ", ".join(str(sample(x, y, c)) for x, y in kept))

nminus, nplus = 2, 3
dx, dy = f(0.6), f(0.8)
for c in range(C):
    rows = []
    for x, y in kept:
        col, row = pixel(x, y)
        if not inside(col, row):
            rows.append([MISSING] * (nminus + nplus))
            continue
        r = [None] * (nminus + nplus)
        r[nminus] = value(col, row, c)
        for k in range(1, nplus):
            r[nminus + k] = sample(f(x + f(k) * dx), f(y + f(k) * dy), c)
        for k in range(1, nminus + 1):
            r[nminus - k] = sample(f(x - f(k) * dx), f(y - f(k) * dy), c)
        rows.append(r)
    print("strip channel", c, ", ".join(str(v) for r in rows for v in r))
