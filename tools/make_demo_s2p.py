#!/usr/bin/env python3
"""Writes the demo device's two-port Touchstone file (tracebench/resources).

Run once from anywhere; the committed .s2p file is what the program uses, this
script only says where its numbers come from. The data are a circuit model,
not a measurement: a five-resonator band-pass filter (0.1 dB Chebyshev
prototype, lumped resonators of finite Q) between two short lossy coaxial
lines and a small matched pad at each connector. Every part is passive and
reciprocal, so the file is too: |S11|^2 + |S21|^2 <= 1 at every point and
S12 = S21. The script checks both on the numbers as written.

1640 points from 25 MHz to 41 GHz in 25 MHz steps, option line
"# Hz S DB R 50.0". Standard library only.
"""
import cmath
import math
import os

Z0 = 50.0
F_CENTRE = 27.0e9
BANDWIDTH = 5.0e9
Q_UNLOADED = 180.0
# 0.1 dB ripple Chebyshev low-pass prototype, five elements.
PROTOTYPE = (1.1468, 1.3712, 1.9750, 1.3712, 1.1468)
LINE_LENGTH = 0.012        # m, each side
LINE_VELOCITY = 299792458.0 / math.sqrt(2.1)   # PTFE coax
LINE_LOSS_DB_PER_M = 1.2   # at 1 GHz, grows as the square root of frequency
PAD_DB = 0.04              # each connector

START_HZ = 25_000_000
STEP_HZ = 25_000_000
POINTS = 1640

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tracebench", "resources",
                   "BFCQ-2702+_Plus25DegC_Unit5_.s2p")


def mul(a, b):
    return ((a[0][0] * b[0][0] + a[0][1] * b[1][0], a[0][0] * b[0][1] + a[0][1] * b[1][1]),
            (a[1][0] * b[0][0] + a[1][1] * b[1][0], a[1][0] * b[0][1] + a[1][1] * b[1][1]))


def series(z):
    return ((1, z), (0, 1))


def shunt(y):
    return ((1, 0), (y, 1))


def line(f):
    alpha = LINE_LOSS_DB_PER_M * math.sqrt(f / 1e9) / (20 * math.log10(math.e))
    beta = 2 * math.pi * f / LINE_VELOCITY
    g = complex(alpha, beta) * LINE_LENGTH
    return ((cmath.cosh(g), Z0 * cmath.sinh(g)), (cmath.sinh(g) / Z0, cmath.cosh(g)))


def filter_abcd(f):
    w = 2 * math.pi * f
    w0 = 2 * math.pi * F_CENTRE
    fbw = BANDWIDTH / F_CENTRE
    m = ((1, 0), (0, 1))
    for k, g in enumerate(PROTOTYPE):
        if k % 2 == 0:
            # Series resonator.
            ind = g * Z0 / (fbw * w0)
            cap = fbw / (g * Z0 * w0)
            res = w0 * ind / Q_UNLOADED
            m = mul(m, series(complex(res, w * ind - 1 / (w * cap))))
        else:
            # Shunt resonator.
            cap = g / (fbw * Z0 * w0)
            ind = fbw * Z0 / (g * w0)
            cond = w0 * cap / Q_UNLOADED
            m = mul(m, shunt(complex(cond, w * cap - 1 / (w * ind))))
    return m


def s_params(f):
    m = mul(mul(line(f), filter_abcd(f)), line(f))
    (a, b), (c, d) = m
    den = a + b / Z0 + c * Z0 + d
    s11 = (a + b / Z0 - c * Z0 - d) / den
    # A reciprocal network has AD - BC = 1; rounding in that product would
    # only make S21 and S12 differ in the last digits.
    s21 = s12 = 2 / den
    s22 = (-a + b / Z0 - c * Z0 + d) / den
    pad = 10 ** (-PAD_DB / 20)
    # A matched pad at each port: reflections pass it twice, transmission once per pad.
    return s11 * pad * pad, s21 * pad * pad, s12 * pad * pad, s22 * pad * pad


def db_deg(v):
    mag = abs(v)
    return "%.6f %.4f" % (20 * math.log10(mag), math.degrees(cmath.phase(v)))


def parse(pair):
    db, deg = (float(x) for x in pair.split())
    return cmath.rect(10 ** (db / 20), math.radians(deg))


def main():
    lines = [
        "! Demo device of tracebench: a generated circuit model of a band-pass filter, not a measurement.",
        "! Five lumped resonators (0.1 dB Chebyshev, %.0f GHz centre, %.0f GHz wide, Q %.0f)," % (
            F_CENTRE / 1e9, BANDWIDTH / 1e9, Q_UNLOADED),
        "! between two %.0f mm lossy coaxial lines and a %.2f dB pad at each connector." % (
            LINE_LENGTH * 1e3, PAD_DB),
        "! Written by tools/make_demo_s2p.py; edit the script, not this file.",
        "# Hz S DB R 50.0",
    ]
    for i in range(POINTS):
        f = START_HZ + i * STEP_HZ
        s11, s21, s12, s22 = s_params(f)
        texts = [db_deg(v) for v in (s11, s21, s12, s22)]
        # The model is reciprocal; the file says so exactly.
        assert texts[1] == texts[2], f
        w11, w21, _, w22 = (parse(t) for t in texts)
        assert abs(w11) ** 2 + abs(w21) ** 2 <= 1.0, f
        assert abs(w22) ** 2 + abs(w21) ** 2 <= 1.0, f
        lines.append("%d %s" % (f, " ".join(texts)))
    with open(OUT, "w", newline="\n") as fh:
        fh.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
