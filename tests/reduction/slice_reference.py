# The expected samples of the slice sampler tests, by the floor rule:
# pixel = (floor(x + ox), floor(y + oy)) in 32-bit floats, missing outside the
# frame; the ends outside the frame dropped. Prints the C++ initialisers (with "gap", the
# profile of gap_profile below instead).
import math
import sys

import numpy as np


def gap_profile(origin, vector):
    """With "gap": the profile of a PolyLine over a 200 x 50 frame of x + 1000 y (NaN at rows
    30-39, columns 120-129) through (60.5, 35.5), (140.5, 35.5), (160.5, 80.5) (off the frame),
    (180.5, 35.5), (195.5, 35.5), sampled a pixel apart along its length, with an aperture of 3
    along `vector`: each strip's flux, the points off the frame missing, the blank pixels on it
    filled from their own stretch (linearly over 4 samples at most, else 0). The path is
    shifted to the pulled frame at `origin` in 32-bit floats, as the sampler shifts it. One
    value a line, "nan" where missing."""
    f = np.float32
    y, x = np.mgrid[0:50, 0:200]
    frame = x + 1000.0 * y
    frame[30:40, 120:130] = np.nan
    # Blocks of +inf and -inf, and both in column 75's strip, which give no value.
    frame[33:38, 70:73], frame[33:38, 80:83], frame[34, 75], frame[36, 75] = np.inf, -np.inf, np.inf, -np.inf
    np.seterr(invalid="ignore")
    a = np.array([(60.5, 35.5), (140.5, 35.5), (160.5, 80.5), (180.5, 35.5), (195.5, 35.5)]) - (60.5, 35.5)
    lengths = np.hypot(*np.diff(a, axis=0).T)
    starts = np.concatenate([[0.0], np.cumsum(lengths)])
    ox, oy = f(60.5 - origin[0]), f(35.5 - origin[1])
    out, on = [], []
    for t in range(int(starts[-1] + 1e-6) + 1):
        i = min(np.searchsorted(starts, t, side="right") - 1, len(lengths) - 1)
        u = (a[i + 1] - a[i]) / lengths[i]
        px, py = f(a[i][0] + u[0] * (t - starts[i])) + ox, f(a[i][1] + u[1] * (t - starts[i])) + oy
        cells = [(math.floor(px + f(k) * f(vector[0])) + origin[0], math.floor(py + f(k) * f(vector[1])) + origin[1])
                 for k in (-1, 0, 1)]
        on.append(0 <= cells[1][0] < 200 and 0 <= cells[1][1] < 50)
        v = np.array([frame[r, c] if on[-1] and 0 <= c < 200 and 0 <= r < 50 else np.nan for c, r in cells])
        m = np.count_nonzero(~np.isnan(v))
        out.append(np.nansum(v) * 3.0 / m if m else np.nan)
    out = np.array(out)
    for s in np.split(np.arange(len(out)), np.flatnonzero(np.diff(on)) + 1):
        v, bad = out[s], np.flatnonzero(np.isnan(out[s]))
        for run in np.split(bad, np.flatnonzero(np.diff(bad) > 1) + 1) if on[s[0]] and bad.size else []:
            a, b = run[0], run[-1] + 1
            if 0 < a and b < len(v) and b - a <= 4:
                v[a:b] = v[a - 1] + np.arange(1, b - a + 1) * (v[b] - v[a - 1]) / (b - a + 1)
            else:
                v[a:b] = 0.0 if (a == 0) == (b == len(v)) else v[b] if a == 0 else v[a - 1]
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
