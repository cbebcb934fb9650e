#!/usr/bin/python3
"""Writes the SOL, SOLT and SOLR cross-check fixtures under ../calibration/oracle.

Run by hand with Debian's interpreter and python3-scikit-rf (see README.md):
    /usr/bin/python3 tests/data/gen/gen_cal_fixtures.py
The output is deterministic (fixed seed) and committed; the C++ tests read
the CSV files and never run this script.
"""

import os
import shutil
import sys
import warnings

import numpy as np
import skrf
from skrf import Frequency, Network
from skrf.calibration import EightTerm, OnePort, TwelveTerm, UnknownThru, terminate
from skrf.network import a2s
from skrf.tlineFunctions import zl_2_Gamma0, zl_2_zin

assert skrf.__version__.startswith("0.15."), skrf.__version__

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "calibration", "oracle"))
BAND_BREAK = 1e10

SHORT, OPEN, LOAD, THRU, DATA, SLIDING = range(6)
STEP_SHORT, STEP_OPEN, STEP_LOAD = "short", "open", "load"

rng = np.random.default_rng(20261217)
warnings.simplefilter("ignore")  # skrf's 12-to-8-term conversion divides by zero isolation


# ---------------------------------------------------------------- grids

def grid(start, stop, n):
    """The analyzer's linear grid: start + i*step, step = (stop-start)/(n-1)."""
    step = 0.0 if n == 1 else (stop - start) / (n - 1)
    return np.array([start + i * step for i in range(n)])


def freq(f):
    return Frequency.from_f(np.asarray(f, dtype=float), unit="hz")


# ---------------------------------------------------------------- kit

class Std:
    def __init__(self, ID, Type, Z0=50.0, Delay=0.0, Loss=0.0, C=(0, 0, 0, 0), L=(0, 0, 0, 0),
                 data_f=None, data=None, reflect_only=True):
        self.ID, self.Type, self.Z0, self.Delay, self.Loss = ID, Type, Z0, Delay, Loss
        self.C, self.L = list(C), list(L)
        self.data_f = data_f
        self.data = data  # dict S11, S21, S12, S22 -> arrays over data_f
        self.reflect_only = reflect_only


DEFAULT_STD = Std(0, SHORT)  # what the kit lookup gives for an unknown ID


class Mapper:
    """Which standard serves a frequency: the most recently added one wins."""

    def __init__(self):
        self.entries = []  # [id, priority, start, stop]

    def add(self, ID, start, stop):
        if not self.entries:
            self.entries.append([ID, 0, start, stop])
            return
        old = 1000000
        for e in self.entries:
            if e[0] == ID:
                old, e[1] = e[1], 0
        if old == 1000000:
            pos = next((k for k, e in enumerate(self.entries) if e[2] >= start), len(self.entries))
            self.entries.insert(pos, [ID, 0, start, stop])
        for e in self.entries:
            if e[0] != ID and e[1] < old:
                e[1] += 1

    def get(self, f):
        best, ID = 1000000, -1
        for e in self.entries:
            if e[2] <= f <= e[3] and e[1] < best:
                ID, best = e[0], e[1]
        return ID


def lookup(kit, ID):
    return next((s for s in kit if s.ID == ID), DEFAULT_STD)


def offset_line(std, f):
    """Zc and gamma*l of the standard's offset (scaled kit fields)."""
    tau, R, Z0 = std.Delay * 1e-12, std.Loss * 1e9, std.Z0
    w = 2 * np.pi * f
    s = np.sqrt(f / 1e9)
    al = R * tau / (2 * Z0) * s
    gl = al + 1j * (w * tau + al)
    r = R / (4 * np.pi * f) * s
    Zc = (Z0 + r) - 1j * r
    return Zc, gl


def interp_polar(fd, values, f):
    """Network.interpolate in polar form: the plain interpolation of data standards."""
    net = Network(frequency=freq(fd), s=np.asarray(values).reshape(-1, 1, 1))
    return net.interpolate(freq(np.atleast_1d(f)), coords="polar", kind="linear").s[:, 0, 0]


def reflect_actual(std, step, f):
    if std.Type == DATA:
        return interp_polar(std.data_f, std.data["S11"], f)[0]  # S11 on either port
    if step == STEP_LOAD:
        return 0j
    Zc, gl = offset_line(std, f)
    w = 2 * np.pi * f
    if step == STEP_SHORT:
        L = std.L[0] * 1e-12 + std.L[1] * 1e-24 * f + std.L[2] * 1e-33 * f**2 + std.L[3] * 1e-42 * f**3
        ZL = 1j * w * L
    else:
        C = std.C[0] * 1e-15 + std.C[1] * 1e-27 * f + std.C[2] * 1e-36 * f**2 + std.C[3] * 1e-45 * f**3
        ZL = np.inf if C == 0 else 1 / (1j * w * C)
    zin = zl_2_zin(Zc, ZL, gl)
    return zl_2_Gamma0(std.Z0, zin)[0]


def thru_actual(std, f):
    """[[S11, S12], [S21, S22]] of the thru at f."""
    if std.Type == DATA:
        return np.array([[interp_polar(std.data_f, std.data["S11"], f)[0],
                          interp_polar(std.data_f, std.data["S12"], f)[0]],
                         [interp_polar(std.data_f, std.data["S21"], f)[0],
                          interp_polar(std.data_f, std.data["S22"], f)[0]]])
    Zc, gl = offset_line(std, f)
    abcd = np.array([[[np.cosh(gl), Zc * np.sinh(gl)], [np.sinh(gl) / Zc, np.cosh(gl)]]])
    return a2s(abcd, 50)[0]


def reflect_vector(kit, mapper, step, fs):
    return np.array([reflect_actual(lookup(kit, mapper.get(f)), step, f) for f in fs])


def thru_vector(kit, mapper, fs):
    return np.array([thru_actual(lookup(kit, mapper.get(f)), f) for f in fs])


# ---------------------------------------------------------------- smooth random data

def crand(mag):
    return mag * np.exp(2j * np.pi * rng.random())


def smooth(fs, mag, var, delay):
    """A slowly varying complex curve: a constant plus a rotating part."""
    return crand(mag) + crand(var) * np.exp(-2j * np.pi * fs * delay * rng.random())


def one_port_box(fs):
    return {"directivity": smooth(fs, 0.06, 0.03, 0.4e-9),
            "source match": smooth(fs, 0.15, 0.05, 0.3e-9),
            "reflection tracking": smooth(fs, 0.8, 0.1, 0.2e-9) * np.exp(-2j * np.pi * fs * 0.25e-9)}


TERM_KEYS = ["forward directivity", "forward source match", "forward load match",
             "forward reflection tracking", "forward transmission tracking", "forward isolation",
             "reverse directivity", "reverse source match", "reverse load match",
             "reverse reflection tracking", "reverse transmission tracking", "reverse isolation"]


def twelve_term_box(fs, isolation):
    c = {}
    for side in ("forward", "reverse"):
        c[side + " directivity"] = smooth(fs, 0.06, 0.03, 0.4e-9)
        c[side + " source match"] = smooth(fs, 0.15, 0.05, 0.3e-9)
        c[side + " load match"] = smooth(fs, 0.12, 0.04, 0.3e-9)
        c[side + " reflection tracking"] = smooth(fs, 0.8, 0.1, 0.2e-9) * np.exp(-2j * np.pi * fs * 0.25e-9)
        c[side + " transmission tracking"] = smooth(fs, 0.7, 0.1, 0.2e-9) * np.exp(-2j * np.pi * fs * 0.3e-9)
        c[side + " isolation"] = smooth(fs, 1e-3, 3e-4, 0.5e-9) if isolation else np.zeros(len(fs), complex)
    return c


def eight_term_with_switch(fs, thru_like):
    """Two error boxes and switch terms; returns (12-term closed forms, raw-data function)."""
    e00, e11 = smooth(fs, 0.06, 0.03, 0.4e-9), smooth(fs, 0.15, 0.05, 0.3e-9)
    e10 = smooth(fs, 0.9, 0.05, 0.2e-9)
    e01 = smooth(fs, 0.9, 0.05, 0.2e-9)
    e33, e22 = smooth(fs, 0.05, 0.03, 0.4e-9), smooth(fs, 0.14, 0.05, 0.3e-9)
    e32 = smooth(fs, 0.85, 0.05, 0.2e-9)
    e23 = smooth(fs, 0.85, 0.05, 0.2e-9)
    gf, gr = smooth(fs, 0.2, 0.05, 0.3e-9), smooth(fs, 0.2, 0.05, 0.3e-9)
    e10e01, e23e32 = e10 * e01, e23 * e32
    c = {"forward directivity": e00, "forward source match": e11,
         "forward reflection tracking": e10e01,
         "forward load match": e22 + e23e32 * gf / (1 - e33 * gf),
         "forward transmission tracking": e10 * e32 / (1 - e33 * gf),
         "forward isolation": np.zeros(len(fs), complex),
         "reverse directivity": e33, "reverse source match": e22,
         "reverse reflection tracking": e23e32,
         "reverse load match": e11 + e10e01 * gr / (1 - e00 * gr),
         "reverse transmission tracking": e23 * e01 / (1 - e00 * gr),
         "reverse isolation": np.zeros(len(fs), complex)}

    def measure(ntwk):
        # Cascade port-1 box, device and port-2 box, then terminate with the
        # switch terms: the physical picture the closed forms stand for.
        s = ntwk.s
        n = len(fs)
        X = np.zeros((n, 2, 2), complex)
        X[:, 0, 0], X[:, 0, 1], X[:, 1, 0], X[:, 1, 1] = e00, e01, e10, e11
        Y = np.zeros((n, 2, 2), complex)
        Y[:, 0, 0], Y[:, 0, 1], Y[:, 1, 0], Y[:, 1, 1] = e22, e23, e32, e33
        box1 = Network(frequency=freq(fs), s=X)
        box2 = Network(frequency=freq(fs), s=Y)
        cascaded = box1 ** Network(frequency=freq(fs), s=s) ** box2
        gamma_f = Network(frequency=freq(fs), s=gf.reshape(-1, 1, 1))
        gamma_r = Network(frequency=freq(fs), s=gr.reshape(-1, 1, 1))
        return terminate(cascaded, gamma_f, gamma_r)

    return c, measure


def random_dut(fs, s21_db, s12_db):
    n = len(fs)
    s = np.zeros((n, 2, 2), complex)
    s[:, 0, 0] = smooth(fs, 0.3, 0.1, 0.5e-9)
    s[:, 1, 1] = smooth(fs, 0.25, 0.1, 0.5e-9)
    ph = np.exp(-2j * np.pi * fs * 0.35e-9)
    s[:, 1, 0] = 10 ** (np.linspace(*s21_db, n) / 20) * ph * np.exp(2j * np.pi * rng.random())
    s[:, 0, 1] = 10 ** (np.linspace(*s12_db, n) / 20) * ph * np.exp(2j * np.pi * rng.random())
    return Network(frequency=freq(fs), s=s)


# ---------------------------------------------------------------- writing

def fmt(x):
    return repr(float(x))


def write_columns(path, columns):
    """columns: list of (name, vector); complex vectors give name_re and name_im."""
    names, data = [], []
    for name, v in columns:
        v = np.asarray(v)
        if np.iscomplexobj(v):
            names += [name + "_re", name + "_im"]
            data += [v.real, v.imag]
        else:
            names.append(name)
            data.append(v.astype(float))
    n = len(data[0])
    assert all(len(d) == n for d in data), path
    with open(path, "w") as fh:
        fh.write(",".join(names) + "\n")
        for i in range(n):
            fh.write(",".join(fmt(d[i]) for d in data) + "\n")


def write_case(name, setup, kit, maps, measured, actual, targets):
    d = os.path.join(OUT, name)
    os.makedirs(d)
    write_columns(os.path.join(d, "actual.csv"), actual)
    with open(os.path.join(d, "setup.csv"), "w") as fh:
        fh.write("key,value\n")
        for k, v in setup:
            fh.write("%s,%s\n" % (k, fmt(v)))
    rows = []
    for s in kit:
        rows.append([s.ID, s.Type, s.Z0, s.Delay, s.Loss] + s.C + s.L + [1 if s.reflect_only else 0])
        if s.Type == DATA:
            write_columns(os.path.join(d, "kit_data_%d.csv" % s.ID),
                          [("f", s.data_f)] + [(k, s.data[k]) for k in ("S11", "S21", "S12", "S22")])
    cols = ["ID", "Type", "Z0", "Delay", "Loss", "C0", "C1", "C2", "C3", "L0", "L1", "L2", "L3",
            "DataReflectOnly"]
    write_columns(os.path.join(d, "kit.csv"), [(c, [r[k] for r in rows]) for k, c in enumerate(cols)])
    mrows = [(step, e[0], e[1], e[2]) for step, entries in enumerate(maps) for e in entries]
    write_columns(os.path.join(d, "maps.csv"),
                  [(c, [r[k] for r in mrows]) for k, c in enumerate(["step", "ID", "start", "stop"])])
    write_columns(os.path.join(d, "measured.csv"), measured)
    write_columns(os.path.join(d, "targets.csv"),
                  [(c, [t[k] for t in targets]) for k, c in enumerate(["index", "start", "stop", "points"])])
    for t in targets:
        write_columns(os.path.join(d, "terms_%d.csv" % t[0]), t[4])
        if t[5] is not None:
            write_columns(os.path.join(d, "dut_%d.csv" % t[0]), t[5])


def mapper_of(entries):
    m = Mapper()
    for ID, start, stop in entries:
        m.add(ID, start, stop)
    return m


def check_close(what, got, want, tol=1e-9):
    got, want = np.asarray(got), np.asarray(want)
    err = np.max(np.abs(got - want) / np.maximum(np.abs(want), 1e-6))
    if not err < tol:
        sys.exit("%s: scikit-rf and the synthetic truth differ by %g" % (what, err))
    return err


# ---------------------------------------------------------------- SOL

def sol_case(name, kit, maps, cal, port):
    fs = grid(*cal)
    steps = (STEP_SHORT, STEP_OPEN, STEP_LOAD)
    mappers = [mapper_of(m) for m in maps]
    ideals = [reflect_vector(kit, mappers[k], steps[k], fs) for k in range(3)]
    box = one_port_box(fs)
    err = OnePort.from_coefs(freq(fs), box)
    meas = [err.embed(Network(frequency=freq(fs), s=a.reshape(-1, 1, 1))) for a in ideals]
    solved = OnePort(measured=meas, ideals=[Network(frequency=freq(fs), s=a.reshape(-1, 1, 1))
                                             for a in ideals]).coefs
    keys = ("directivity", "source match", "reflection tracking")
    worst = max(check_close(name + " " + k, solved[k], box[k]) for k in keys)
    dut = smooth(fs, 0.5, 0.3, 0.6e-9)
    raw = err.embed(Network(frequency=freq(fs), s=dut.reshape(-1, 1, 1))).s[:, 0, 0]
    measured = [("f", fs)] + [("MS%d" % k, meas[k].s[:, 0, 0]) for k in range(3)]
    terms = [("f", fs)] + [("E%d" % k, box[keys[k]]) for k in range(3)]
    duts = [("f", fs), ("true", dut), ("raw", raw)]
    setup = [("caltype", 1), ("calport", port), ("cal_start", cal[0]), ("cal_stop", cal[1]),
             ("cal_points", cal[2]), ("isolation", 0)]
    actual = [("f", fs)] + [("A%d" % k, ideals[k]) for k in range(3)]
    write_case(name, setup, kit, maps, measured, actual, [(0,) + tuple(cal) + (terms, duts)])
    print("%-20s %3d points, scikit-rf vs truth %.1e" % (name, cal[2], worst))


# ---------------------------------------------------------------- SOLT

REFLECT_STEPS = (STEP_SHORT, STEP_OPEN, STEP_LOAD)


def two_port(fs, s11=None, s22=None, full=None):
    n = len(fs)
    s = np.zeros((n, 2, 2), complex) if full is None else np.array(full, dtype=complex)
    if s11 is not None:
        s[:, 0, 0] = s11
    if s22 is not None:
        s[:, 1, 1] = s22
    return Network(frequency=freq(fs), s=s)


def solt_actuals(kit, mappers, fs):
    a1 = [reflect_vector(kit, mappers[k], REFLECT_STEPS[k], fs) for k in range(3)]
    a2 = [reflect_vector(kit, mappers[3 + k], REFLECT_STEPS[k], fs) for k in range(3)]
    thru = thru_vector(kit, mappers[6], fs)
    ideals = [two_port(fs, a1[k], a2[k]) for k in range(3)] + [two_port(fs, full=thru)]
    return ideals


def solt_measure(measure, ideals, fs):
    """MS0..MS11 from a raw-data function of a two-port network."""
    ms = [None] * 12
    for k in range(3):
        m = measure(ideals[k])
        ms[k], ms[3 + k] = m.s[:, 0, 0], m.s[:, 1, 1]
    t = measure(ideals[3])
    ms[6], ms[7], ms[8], ms[9] = t.s[:, 0, 0], t.s[:, 1, 0], t.s[:, 0, 1], t.s[:, 1, 1]
    iso = measure(two_port(fs))  # loads on both ports: only the leakage gets through
    ms[10], ms[11] = iso.s[:, 1, 0], iso.s[:, 0, 1]
    return ms


def solt_solve(ms, ideals, fs, isolation):
    measured = [two_port(fs, ms[k], ms[3 + k]) for k in range(3)]
    thru = np.zeros((len(fs), 2, 2), complex)
    thru[:, 0, 0], thru[:, 1, 0], thru[:, 0, 1], thru[:, 1, 1] = ms[6], ms[7], ms[8], ms[9]
    measured.append(two_port(fs, full=thru))
    kw = {}
    if isolation:
        iso = np.zeros((len(fs), 2, 2), complex)
        iso[:, 1, 0], iso[:, 0, 1] = ms[10], ms[11]
        kw["isolation"] = two_port(fs, full=iso)
    cal = TwelveTerm(measured=measured, ideals=ideals, n_thrus=1, **kw)
    return [cal.coefs_12term[k] for k in TERM_KEYS]


def split_band(fs, values, targets):
    """Polar interpolation that never crosses 10 GHz: each side extrapolates its own points."""
    out = np.zeros(len(targets), complex)
    for side_t, side_c in ((targets <= BAND_BREAK, fs <= BAND_BREAK), (targets > BAND_BREAK, fs > BAND_BREAK)):
        if not side_t.any():
            continue
        assert side_c.sum() >= 2, "two calibration points are needed on each side of the break"
        net = Network(frequency=freq(fs[side_c]), s=values[side_c].reshape(-1, 1, 1))
        out[side_t] = net.interpolate(freq(targets[side_t]), coords="polar", kind="linear",
                                      fill_value="extrapolate").s[:, 0, 0]
    return out


def solt_case(name, kit, maps, cal, boxes, isolation, dut_levels, extra_targets=()):
    """boxes: (normal, HDR), each a (12-term dict, raw-data function or None)."""
    fs = grid(*cal)
    mappers = [mapper_of(m) for m in maps]
    ideals = solt_actuals(kit, mappers, fs)
    sets, worst = [], 0.0
    for coefs, measure in boxes:
        embed = TwelveTerm.from_coefs(freq(fs), coefs).embed
        if measure is not None:
            # The closed forms of the switch-term case against the physical cascade.
            probe = random_dut(fs, (-3, -20), (-20, -3))
            worst = max(worst, check_close(name + " closed forms", measure(probe).s, embed(probe).s))
        ms = solt_measure(embed, ideals, fs)
        solved = solt_solve(ms, ideals, fs, isolation)
        for k in range(12):
            worst = max(worst, check_close("%s term %d" % (name, k), solved[k], coefs[TERM_KEYS[k]]))
        sets.append((coefs, embed, ms))
    (coefs, embed, ms), (hcoefs, hembed, hms) = sets
    if not isolation:
        for k in (10, 11):
            ms[k] = hms[k] = None

    measured = [("f", fs)]
    for k in range(12):
        if ms[k] is not None:
            measured.append(("MS%d" % k, ms[k]))
    for k in range(12):
        if hms[k] is not None:
            measured.append(("MS_HDR%d" % k, hms[k]))

    dut = random_dut(fs, *dut_levels)
    raw, hraw = embed(dut), hembed(dut)
    duts = [("f", fs)]
    for label, net in (("true", dut), ("raw", raw), ("hdr", hraw)):
        for p, (i, j) in (("S11", (0, 0)), ("S21", (1, 0)), ("S12", (0, 1)), ("S22", (1, 1))):
            duts.append(("%s_%s" % (label, p), net.s[:, i, j]))
    terms = [("f", fs)] + [("E%d" % k, coefs[TERM_KEYS[k]]) for k in range(12)] + \
            [("H%d" % k, hcoefs[TERM_KEYS[k]]) for k in range(12)]
    targets = [(0,) + tuple(cal) + (terms, duts)]

    for index, tcal in extra_targets:
        tf = grid(*tcal)
        tideals = solt_actuals(kit, mappers, tf)
        sol = []
        for m in (ms, hms):
            mi = [None if v is None else split_band(fs, v, tf) for v in m]
            sol.append(solt_solve(mi, tideals, tf, isolation))
        tterms = [("f", tf)] + [("E%d" % k, sol[0][k]) for k in range(12)] + \
                 [("H%d" % k, sol[1][k]) for k in range(12)]
        targets.append((index,) + tuple(tcal) + (tterms, None))

    setup = [("caltype", 0), ("calport", 0), ("cal_start", cal[0]), ("cal_stop", cal[1]),
             ("cal_points", cal[2]), ("isolation", 1 if isolation else 0)]
    actual = [("f", fs)] + [("A%d" % k, ideals[k].s[:, 0, 0]) for k in range(3)] + \
             [("A%d" % (3 + k), ideals[k].s[:, 1, 1]) for k in range(3)] + \
             [("T" + p, ideals[3].s[:, i, j]) for p, (i, j) in
              (("11", (0, 0)), ("21", (1, 0)), ("12", (0, 1)), ("22", (1, 1)))]
    write_case(name, setup, kit, maps, measured, actual, targets)
    print("%-20s %3d points, scikit-rf vs truth %.1e" % (name, cal[2], worst))


# ---------------------------------------------------------------- SOLR

def eight_term_parts(fs):
    """The two error boxes' own parameters and the switch terms gF, gR."""
    return {"e00": smooth(fs, 0.06, 0.03, 0.4e-9), "e11": smooth(fs, 0.15, 0.05, 0.3e-9),
            "e10": smooth(fs, 0.9, 0.05, 0.2e-9), "e01": smooth(fs, 0.9, 0.05, 0.2e-9),
            "e33": smooth(fs, 0.05, 0.03, 0.4e-9), "e22": smooth(fs, 0.14, 0.05, 0.3e-9),
            "e32": smooth(fs, 0.85, 0.05, 0.2e-9), "e23": smooth(fs, 0.85, 0.05, 0.2e-9),
            "gf": smooth(fs, 0.2, 0.05, 0.3e-9), "gr": smooth(fs, 0.2, 0.05, 0.3e-9)}


def eight_term_coefs(b):
    """skrf's 8-term coefficients; its 'k' is e10 / e23. No isolation."""
    z = np.zeros(len(b["e00"]), complex)
    return {"forward directivity": b["e00"], "forward source match": b["e11"],
            "forward reflection tracking": b["e10"] * b["e01"],
            "reverse directivity": b["e33"], "reverse source match": b["e22"],
            "reverse reflection tracking": b["e23"] * b["e32"],
            "k": b["e10"] / b["e23"], "forward switch term": b["gf"], "reverse switch term": b["gr"],
            "forward isolation": z, "reverse isolation": z}


def eight_term_truth(b):
    """The twelve terms the program should build, in its order."""
    e10e01, e23e32 = b["e10"] * b["e01"], b["e23"] * b["e32"]
    z = np.zeros(len(b["e00"]), complex)
    return [b["e00"], b["e11"], b["e22"] + e23e32 * b["gf"] / (1 - b["e33"] * b["gf"]), e10e01,
            b["e10"] * b["e32"] / (1 - b["e33"] * b["gf"]), z,
            b["e33"], b["e22"], b["e11"] + e10e01 * b["gr"] / (1 - b["e00"] * b["gr"]), e23e32,
            b["e23"] * b["e01"] / (1 - b["e00"] * b["gr"]), z]


def solr_first_root_right(b, ms, sw):
    """Whether the principal root of the program's k gives the true forward
    transmission tracking at the first point (and not its negative)."""
    sF, sR = sw["SwitchTermsFwd"][0], sw["SwitchTermsRev"][0]
    q = 1 / (1 - sR * sF)
    s12c = (ms[8][0] - ms[6][0] * sR) * q
    s21c = (ms[7][0] - ms[9][0] * sF) * q
    ratio = s12c / s21c
    assert abs(np.angle(ratio)) < np.pi - 0.2, "k^2 too near the branch cut"
    k = np.sqrt(ratio)
    r = np.sqrt(b["e10"][0] * b["e01"][0]) * np.sqrt(b["e23"][0] * b["e32"][0])
    etf = r / k / (1 - b["gf"][0] * b["e33"][0])
    truth = eight_term_truth(b)[4][0]
    if abs(etf - truth) < 1e-9 * abs(truth):
        return True
    assert abs(etf + truth) < 1e-9 * abs(truth)
    return False


def solr_case(name, kit, maps, cal, thru_delay, principal_right):
    fs = grid(*cal)
    mappers = [mapper_of(m) for m in maps]
    a1 = [reflect_vector(kit, mappers[k], REFLECT_STEPS[k], fs) for k in range(3)]
    a2 = [reflect_vector(kit, mappers[3 + k], REFLECT_STEPS[k], fs) for k in range(3)]
    # A lossy reciprocal thru of linear phase, 0 at 0 Hz.
    assert 360 * (fs[1] - fs[0]) * thru_delay < 90, "the thru turns too fast for the continuity rule"
    thru = np.zeros((len(fs), 2, 2), complex)
    thru[:, 1, 0] = thru[:, 0, 1] = (0.96 - 0.004 * fs / 1e9) * np.exp(-2j * np.pi * fs * thru_delay)
    thru[:, 0, 0] = 0.04 * np.exp(-2j * np.pi * fs * 2 * thru_delay)
    thru[:, 1, 1] = (0.02 + 0.03j) * np.exp(-2j * np.pi * fs * 1.5 * thru_delay)
    ideals = [two_port(fs, a1[k], a2[k]) for k in range(3)] + [two_port(fs, full=thru)]

    b = eight_term_parts(fs)
    for flip in (False, True):
        if flip:
            # The other case: e10 and e01 negated leave every reflection term
            # and k^2 alone but turn the sign of the true transmission terms.
            b["e10"], b["e01"] = -b["e10"], -b["e01"]
        et = EightTerm.from_coefs(freq(fs), eight_term_coefs(b))
        ms = solt_measure(et.embed, ideals, fs)
        # sF = a2/a1 and sR = a1/a2 of the thru measurement: gF m21 and gR m12.
        sw = {"SwitchTermsFwd": b["gf"] * ms[7], "SwitchTermsRev": b["gr"] * ms[8],
              "GammaFwd": b["gf"], "GammaRev": b["gr"]}
        if solr_first_root_right(b, ms, sw) == principal_right:
            break
    assert solr_first_root_right(b, ms, sw) == principal_right

    truth = eight_term_truth(b)
    gammas = (Network(frequency=freq(fs), s=b["gf"].reshape(-1, 1, 1)),
              Network(frequency=freq(fs), s=b["gr"].reshape(-1, 1, 1)))
    measured_nets = [two_port(fs, ms[k], ms[3 + k]) for k in range(3)]
    tm = np.zeros((len(fs), 2, 2), complex)
    tm[:, 0, 0], tm[:, 1, 0], tm[:, 0, 1], tm[:, 1, 1] = ms[6], ms[7], ms[8], ms[9]
    measured_nets.append(two_port(fs, full=tm))
    solved = UnknownThru(measured=measured_nets, ideals=ideals, switch_terms=gammas).coefs_12term
    worst = max(check_close("%s term %d" % (name, k), solved[TERM_KEYS[k]], truth[k]) for k in range(12))

    measured = [("f", fs)] + [("MS%d" % k, ms[k]) for k in range(10)] + \
               [("MS_HDR%d" % k, ms[k] * 1.1) for k in range(10)] + [(key, sw[key]) for key in sw]
    dut = random_dut(fs, (-4, -30), (-28, -6))
    raw = et.embed(dut)
    duts = [("f", fs)]
    for label, net, scale in (("true", dut, 1.0), ("raw", raw, 1.0), ("hdr", raw, 1.1)):
        for p, (i, j) in (("S11", (0, 0)), ("S21", (1, 0)), ("S12", (0, 1)), ("S22", (1, 1))):
            duts.append(("%s_%s" % (label, p), net.s[:, i, j] * scale))
    zeros = np.zeros(len(fs), complex)
    terms = [("f", fs)] + [("E%d" % k, truth[k]) for k in range(12)] + [("H%d" % k, zeros) for k in range(12)]
    setup = [("caltype", 2), ("calport", 0), ("cal_start", cal[0]), ("cal_stop", cal[1]),
             ("cal_points", cal[2]), ("isolation", 0), ("principal_root_right", 1 if principal_right else 0)]
    actual = [("f", fs)] + [("A%d" % k, a1[k]) for k in range(3)] + [("A%d" % (3 + k), a2[k]) for k in range(3)] + \
             [("T" + p, thru[:, i, j]) for p, (i, j) in
              (("11", (0, 0)), ("21", (1, 0)), ("12", (0, 1)), ("22", (1, 1)))]
    write_case(name, setup, kit, maps, measured, actual, [(0,) + tuple(cal) + (terms, duts)])
    print("%-20s %3d points, scikit-rf vs truth %.1e" % (name, cal[2], worst))


# ---------------------------------------------------------------- kits

# Model standards in kit units (ps, Gohm/s, the polynomial scales).
SHORT_M = Std(1, SHORT, Delay=31.785, Loss=2.36, L=(2.0765, -108.54, 2.1705, -0.01))
OPEN_M = Std(2, OPEN, Delay=29.243, Loss=2.2, C=(49.433, -310.13, 23.168, -0.15966))
LOAD_M = Std(3, LOAD, Delay=100.0, Loss=1.5)
SHORT_F = Std(11, SHORT, Delay=30.1, Loss=2.5, Z0=49.5, L=(1.5, -90.0, 1.9, 0.0))
OPEN_F = Std(12, OPEN, Delay=27.0, Loss=2.1, Z0=50.5, C=(45.0, -280.0, 20.0, -0.1))
OPEN_IDEAL_OFFSET = Std(13, OPEN, Delay=20.0, Loss=1.8)  # all C zero: an ideal open behind an offset
SLIDE = Std(14, SLIDING, Delay=250.0, Loss=3.0, Z0=48.0)  # served as a load: reflects 0
SHORT_IDEAL = Std(21, SHORT)
OPEN_IDEAL = Std(22, OPEN)
LOAD_IDEAL = Std(23, LOAD)


def data_reflect(ID, fd, s11, s22=None):
    z = np.zeros(len(fd), complex)
    return Std(ID, DATA, data_f=fd, data={"S11": s11, "S21": z, "S12": z,
                                          "S22": z if s22 is None else s22},
               reflect_only=s22 is None)


def wiggly_reflect(fd, mag, delay, sign):
    return sign * (mag + 0.02 * np.sin(fd / 1.3e9)) * \
        np.exp(-2j * np.pi * fd * 2 * delay - 0.2j * np.sin(fd / 2.1e9))


def non_symmetric_thru(ID, fd):
    tau = 40e-12
    ph = np.exp(-2j * np.pi * fd * tau)
    return Std(ID, DATA, reflect_only=False, data_f=fd, data={
        "S11": (0.05 + 0.01j) * np.exp(-2j * np.pi * fd * 30e-12),
        "S22": (-0.03 + 0.04j) * np.exp(-2j * np.pi * fd * 25e-12),
        "S21": (0.97 - 0.002 * fd / 1e9) * ph,
        "S12": (0.95 - 0.003 * fd / 1e9) * ph * np.exp(0.05j)})


def main():
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    os.makedirs(OUT)
    everything = (0.0, 999e9)

    # SOL 1: ideal model standards (open with C = 0 at zero length), error box only.
    kit = [SHORT_IDEAL, OPEN_IDEAL, LOAD_IDEAL]
    sol_case("sol_box", kit, [[(21,) + everything], [(22,) + everything], [(23,) + everything]],
             (1e9, 6e9, 51), port=0)

    # SOL 2: offset model standards on port 2; the open step has an ideal open
    # behind an offset above 8 GHz, the load step a sliding load above 3 GHz.
    kit = [SHORT_F, OPEN_F, OPEN_IDEAL_OFFSET, LOAD_M, SLIDE]
    maps = [[(11,) + everything],
            [(12, 0.0, 8.001e9), (13, 7.99e9, 999e9)],
            [(3, 0.0, 3.001e9), (14, 2.99e9, 999e9)]]
    sol_case("sol_model", kit, maps, (300e6, 20e9, 201), port=1)

    # SOL 3: data-based standards on a coarser grid that straddles 10 GHz
    # (plain interpolation, no band break for data).
    fd = grid(5.05e9, 15.25e9, 35)
    kit = [data_reflect(31, fd, wiggly_reflect(fd, 0.97, 28e-12, -1)),
           data_reflect(32, fd, wiggly_reflect(fd, 0.98, 26e-12, 1)),
           data_reflect(33, fd, 0.03 * np.exp(-2j * np.pi * fd * 0.2e-9) + 0.01)]
    sol_case("sol_data", kit, [[(31,) + everything], [(32,) + everything], [(33,) + everything]],
             (6e9, 14e9, 81), port=0)

    # SOLT 1: offset model standards, flush thru, isolation, general 12-term boxes.
    fs = grid(500e6, 18e9, 101)
    kit = [SHORT_M, OPEN_M, LOAD_M, SHORT_F, OPEN_F, Std(41, THRU)]
    maps = [[(1,) + everything], [(2,) + everything], [(3,) + everything],
            [(11,) + everything], [(12,) + everything], [(3,) + everything], [(41,) + everything]]
    solt_case("solt_flush_iso", kit, maps, (500e6, 18e9, 101),
              [(twelve_term_box(fs, True), None), (twelve_term_box(fs, True), None)],
              isolation=True, dut_levels=((-5, -60), (-40, -8)))

    # SOLT 2: the switch-term case: error boxes with switch terms, ideal
    # data-based reflects (their S22 data must be ignored) and a non-symmetric
    # data thru on another grid; no isolation.
    fs = grid(1e9, 9e9, 41)
    fd = grid(0.9e9, 9.3e9, 29)
    junk = np.full(len(fd), 0.3 + 0.2j)
    kit = [data_reflect(51, fd, np.full(len(fd), -1 + 0j), junk),
           data_reflect(52, fd, np.full(len(fd), 1 + 0j), junk),
           data_reflect(53, fd, np.zeros(len(fd), complex), junk),
           non_symmetric_thru(54, fd)]
    maps = [[(51,) + everything], [(52,) + everything], [(53,) + everything]] * 2 + [[(54,) + everything]]
    solt_case("solt_switch_terms", kit, maps, (1e9, 9e9, 41),
              [eight_term_with_switch(fs, None), eight_term_with_switch(fs, None)],
              isolation=False, dut_levels=((-12, -50), (-45, -15)))

    # SOLT 3: lossy 45 ohm offset thru, several standards per step, isolation.
    fs = grid(2e9, 4e9, 21)
    kit = [SHORT_M, SHORT_F, OPEN_M, OPEN_IDEAL_OFFSET, LOAD_M, SLIDE,
           Std(61, THRU, Z0=45.0, Delay=45.0, Loss=2.7)]
    maps = [[(1, 0.0, 3.0e9), (11, 2.9e9, 999e9)], [(2,) + everything], [(3, 0.0, 3.001e9), (14, 2.99e9, 999e9)],
            [(11,) + everything], [(13,) + everything], [(14,) + everything], [(61,) + everything]]
    solt_case("solt_offset_thru", kit, maps, (2e9, 4e9, 21),
              [(twelve_term_box(fs, True), None), (twelve_term_box(fs, True), None)],
              isolation=True, dut_levels=((-20, -45), (-50, -25)))

    # SOLT 4: a wide calibration across 10 GHz with interpolating targets:
    # 1 to 2 GHz, and 9 to 11 GHz straddling the band break.
    fs = grid(50e6, 20.05e9, 201)
    kit = [SHORT_M, OPEN_M, LOAD_M, SHORT_F, OPEN_IDEAL_OFFSET, Std(71, THRU, Delay=35.0, Loss=2.2)]
    maps = [[(1,) + everything], [(2,) + everything], [(3,) + everything],
            [(11,) + everything], [(13,) + everything], [(3,) + everything], [(71,) + everything]]
    solt_case("solt_interpolating", kit, maps, (50e6, 20.05e9, 201),
              [(twelve_term_box(fs, True), None), (twelve_term_box(fs, True), None)],
              isolation=True, dut_levels=((-8, -55), (-52, -10)),
              extra_targets=[(1, (1e9, 2e9, 21)), (2, (9e9, 11e9, 41))])

    # SOLR 1 and 2: eight-term boxes with switch terms, model reflects that
    # differ per port, an unknown lossy thru (StdMap6 names a thru that is
    # not the one measured: SOLR must not use it), no isolation. In the first
    # the principal root is right at the first point, in the second wrong.
    kit = [SHORT_M, OPEN_M, LOAD_M, SHORT_F, OPEN_F, SLIDE, Std(81, THRU, Delay=300.0, Loss=9.0)]
    maps = [[(1,) + everything], [(2,) + everything], [(3,) + everything],
            [(11,) + everything], [(12,) + everything], [(14,) + everything], [(81,) + everything]]
    solr_case("solr_root_right", kit, maps, (1e9, 9e9, 41), 0.45e-9, principal_right=True)
    solr_case("solr_root_wrong", kit, maps, (300e6, 6.3e9, 61), 1.2e-9, principal_right=False)


if __name__ == "__main__":
    main()
