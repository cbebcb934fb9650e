#!/usr/bin/python3
"""Side-by-side: our calibration, Touchstone and time-domain code against
scikit-rf on one generated data set.

    /usr/bin/python3 bench/compare/compare.py --build build/default

Writes a data set (a random twelve-term error model, a smooth two-port device,
data-based standards, the raw measurements through the error model, a
Touchstone file of the device, a two-reflection response for the time
domain) for each sweep size, runs bench_compare on it (Google Benchmark)
and the same operations in scikit-rf, the two taking turns over a few rounds
(medians of all repetitions), checks that both computed the same numbers and
prints one
table: operation, points, our median, scikit-rf's median, ratio, the largest
difference and its check.

Run it with Debian's interpreter: the Debian package python3-scikit-rf is
not visible to a pyenv or venv python3.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

warnings.filterwarnings("ignore")
# scikit-rf prints a note when matplotlib is missing; the table does not plot.
_stdout = sys.stdout
sys.stdout = open(os.devnull, "w")
try:
    import skrf
    from skrf import Frequency, Network
    from skrf.calibration import OnePort, TwelveTerm, UnknownThru
finally:
    sys.stdout.close()
    sys.stdout = _stdout

SEED = 20240517
STOP_HZ = 40e9


# ---------------------------------------------------------------------------
# The data set


def smooth(rng, f, mag, spread, delays=3):
    """A smooth random complex function of frequency around mag."""
    w = 2 * np.pi * f
    out = np.full(f.shape, mag, dtype=complex) * np.exp(-1j * w * rng.uniform(0, 50e-12))
    for _ in range(delays):
        a = spread * rng.uniform(0.2, 1.0) * np.exp(1j * rng.uniform(-np.pi, np.pi))
        out += a * np.exp(-1j * w * rng.uniform(0.1e-9, 1.5e-9))
    return out


def error_model(rng, f):
    """Twelve terms, e30 = e03 = 0 (no leakage: neither side measures it)."""
    e = {}
    e["e00"] = smooth(rng, f, 0.04, 0.02)
    e["e11"] = smooth(rng, f, 0.08, 0.04)
    e["e10e01"] = smooth(rng, f, 0.85, 0.1)
    e["e22"] = smooth(rng, f, 0.07, 0.03)
    e["e10e32"] = smooth(rng, f, 0.8, 0.1)
    e["e33"] = smooth(rng, f, 0.05, 0.02)
    e["e22r"] = smooth(rng, f, 0.09, 0.03)
    e["e23e32"] = smooth(rng, f, 0.9, 0.1)
    e["e11r"] = smooth(rng, f, 0.06, 0.03)
    e["e23e01"] = smooth(rng, f, 0.75, 0.1)
    return e


def measure_2port(e, s11, s21, s12, s22):
    """Raw m11, m21, m12, m22 of a two-port through the twelve-term model."""
    ds = s11 * s22 - s21 * s12
    den_f = 1 - e["e11"] * s11 - e["e22"] * s22 + e["e11"] * e["e22"] * ds
    m11 = e["e00"] + e["e10e01"] * (s11 - e["e22"] * ds) / den_f
    m21 = e["e10e32"] * s21 / den_f
    den_r = 1 - e["e22r"] * s22 - e["e11r"] * s11 + e["e22r"] * e["e11r"] * ds
    m22 = e["e33"] + e["e23e32"] * (s22 - e["e11r"] * ds) / den_r
    m12 = e["e23e01"] * s12 / den_r
    return m11, m21, m12, m22


def measure_port1(e, g):
    return e["e00"] + e["e10e01"] * g / (1 - e["e11"] * g)


def measure_port2(e, g):
    return e["e33"] + e["e23e32"] * g / (1 - e["e22r"] * g)


def measure_switched(b, gF, gR, s):
    """Raw ratios of a two-port through eight-term error boxes with switch
    terms gF = a2/b2 (port 1 driving) and gR = a1/b1 (port 2 driving):
    ((m11, m21, m12, m22), sF = a2/a1 forward, sR = a1/a2 reverse)."""
    s11, s21, s12, s22 = s["s11"], s["s21"], s["s12"], s["s22"]
    # The switch-free measurement (what ideal receivers on both ports see):
    # port boxes [[e00, e01], [e10, e11]] and [[e33, e32], [e23, e22]].
    ds = s11 * s22 - s21 * s12
    den = 1 - b["e11"] * s11 - b["e22"] * s22 + b["e11"] * b["e22"] * ds
    t11 = b["e00"] + b["e10e01"] * (s11 - b["e22"] * ds) / den
    t22 = b["e33"] + b["e23e32"] * (s22 - b["e11"] * ds) / den
    # e10 e32 = k e23 e32, e23 e01 = e10 e01 / k.
    t21 = b["k"] * b["e23e32"] * s21 / den
    t12 = b["e10e01"] / b["k"] * s12 / den
    m21 = t21 / (1 - t22 * gF)
    m11 = t11 + t12 * gF * m21
    m12 = t12 / (1 - t11 * gR)
    m22 = t22 + t21 * gR * m12
    return (m11, m21, m12, m22), gF * m21, gR * m12


def make_set(points, folder):
    """Writes the data set of one size into folder; returns it as arrays."""
    rng = np.random.default_rng(SEED + points)
    # The analyzer's grid: start + i * step, start one step above 0 Hz so the
    # low-pass transform sees the first harmonic at the first point.
    start = STOP_HZ / points
    step = (STOP_HZ - start) / (points - 1)
    f = start + np.arange(points) * step
    w = 2 * np.pi * f
    sq = np.sqrt(f / 1e9)

    e = error_model(rng, f)
    std = {
        "short": -np.exp(-2j * w * 30e-12) * (1 - 2e-3 * sq),
        "open": np.exp(-2j * w * 28e-12) * (1 - 1.5e-3 * sq) * np.exp(-1j * np.arctan(w * 50e-15 * 50)),
        "load": 0.02 * np.exp(-1j * w * 40e-12),
        "thru_s11": 0.01 * np.exp(-1j * w * 20e-12),
        "thru_s21": 0.98 * np.exp(-1j * w * 50e-12) * (1 - 1e-3 * sq),
        "thru_s12": 0.98 * np.exp(-1j * w * 50e-12) * (1 - 1e-3 * sq),
        "thru_s22": 0.012 * np.exp(-1j * w * 25e-12 + 0.3j),
    }
    # A smooth device: a gentle low-pass with its ports a little mismatched.
    roll = 1 / (1 + 1j * (f / 30e9) ** 3)
    dut = {
        "s11": 0.15 * np.exp(-2j * w * 80e-12) + 0.05 * (1 - roll),
        "s21": 0.7 * roll * np.exp(-1j * w * 300e-12),
        "s12": 0.7 * roll * np.exp(-1j * w * 300e-12),
        "s22": 0.12 * np.exp(-2j * w * 90e-12 + 1.0j),
    }

    ms = [measure_port1(e, std["short"]), measure_port1(e, std["open"]), measure_port1(e, std["load"]),
          measure_port2(e, std["short"]), measure_port2(e, std["open"]), measure_port2(e, std["load"])]
    ms += list(measure_2port(e, std["thru_s11"], std["thru_s21"], std["thru_s12"], std["thru_s22"]))
    raw = measure_2port(e, dut["s11"], dut["s21"], dut["s12"], dut["s22"])
    sol_raw = measure_port1(e, dut["s11"])

    # SOLR: the same port terms as eight-term error boxes, switch terms, and a
    # thru of unknown response (reciprocal, a line of some delay).
    gF = smooth(rng, f, 0.1, 0.03)
    gR = smooth(rng, f, 0.12, 0.03)
    k = smooth(rng, f, 1.05, 0.05)  # e10 / e23
    box = dict(e00=e["e00"], e11=e["e11"], e10e01=e["e10e01"], e33=e["e33"], e22=e["e22r"],
               e23e32=e["e23e32"], k=k)
    unknown = {"s11": 0.03 * np.exp(-2j * w * 60e-12), "s21": 0.9 * np.exp(-1j * w * 400e-12),
               "s22": 0.02 * np.exp(-2j * w * 70e-12 + 0.5j)}
    unknown["s12"] = unknown["s21"]
    solr_thru, _, _ = measure_switched(box, gF, gR, unknown)
    solr_raw, sF, sR = measure_switched(box, gF, gR, dut)
    # Two reflections, at 2 ns and 6 ns round trip; the gate keeps the first.
    td = 0.5 * np.exp(-1j * w * 2e-9) + 0.3 * np.exp(-1j * w * 6e-9)
    gate = np.array([1.5e-9, 2.5e-9])

    os.makedirs(folder, exist_ok=True)
    f.astype("<f8").tofile(os.path.join(folder, "f.f64"))
    gate.astype("<f8").tofile(os.path.join(folder, "gate.f64"))
    for name, v in std.items():
        v.astype("<c16").tofile(os.path.join(folder, name + ".c128"))
    for k, v in enumerate(ms):
        v.astype("<c16").tofile(os.path.join(folder, "ms%d.c128" % k))
    for name, v in zip(("s11", "s21", "s12", "s22"), raw):
        v.astype("<c16").tofile(os.path.join(folder, "dut_raw_%s.c128" % name))
    sol_raw.astype("<c16").tofile(os.path.join(folder, "sol_raw.c128"))
    for name, v in zip(("s11", "s21", "s12", "s22"), solr_thru):
        v.astype("<c16").tofile(os.path.join(folder, "solr_thru_%s.c128" % name))
    for name, v in zip(("s11", "s21", "s12", "s22"), solr_raw):
        v.astype("<c16").tofile(os.path.join(folder, "solr_raw_%s.c128" % name))
    # The switch terms as the thru step measures them (ours), and as ratios
    # of the waves at port 2 and port 1 (scikit-rf's).
    solr_sF, solr_sR = measure_switched(box, gF, gR, unknown)[1:]
    for name, v in (("sF", solr_sF), ("sR", solr_sR), ("gF", gF), ("gR", gR)):
        v.astype("<c16").tofile(os.path.join(folder, "solr_%s.c128" % name))
    td.astype("<c16").tofile(os.path.join(folder, "td_data.c128"))
    write_touchstone(os.path.join(folder, "dut.s2p"), f, dut)
    return dict(f=f, e=e, std=std, dut=dut, ms=ms, raw=raw, sol_raw=sol_raw, td=td, gate=gate,
                solr_thru=solr_thru, solr_raw=solr_raw, gF=gF, gR=gR, thru_guess=unknown)


def write_touchstone(path, f, s):
    """A two-port file as an instrument exports it, with 12 significant digits."""
    with open(path, "w") as out:
        out.write("! device for the side-by-side comparison\n# GHz S MA R 50\n")
        cols = [s["s11"], s["s21"], s["s12"], s["s22"]]
        mags = [np.abs(c) for c in cols]
        degs = [np.degrees(np.angle(c)) for c in cols]
        for i in range(len(f)):
            fields = ["%.12g" % (f[i] / 1e9)]
            for m, d in zip(mags, degs):
                fields.append("%.12g %.12g" % (m[i], d[i]))
            out.write(" ".join(fields) + "\n")


# ---------------------------------------------------------------------------
# scikit-rf's side


def one_port(freq, v):
    return Network(frequency=freq, s=v.reshape(-1, 1, 1), z0=50)


def two_port(freq, s11, s21, s12, s22):
    s = np.empty((len(s11), 2, 2), dtype=complex)
    s[:, 0, 0], s[:, 1, 0], s[:, 0, 1], s[:, 1, 1] = s11, s21, s12, s22
    return Network(frequency=freq, s=s, z0=50)


def skrf_operations(d, folder):
    """name -> (callable timed, callable giving the result for the check)."""
    freq = Frequency.from_f(d["f"], unit="hz")
    zero = np.zeros_like(d["f"], dtype=complex)
    std, ms = d["std"], d["ms"]
    ideals_1 = [one_port(freq, std[k]) for k in ("short", "open", "load")]
    measured_1 = [one_port(freq, ms[k]) for k in range(3)]
    reflect = lambda p1, p2: two_port(freq, p1, zero, zero, p2)
    ideals_2 = [reflect(std[k], std[k]) for k in ("short", "open", "load")]
    ideals_2.append(two_port(freq, std["thru_s11"], std["thru_s21"], std["thru_s12"], std["thru_s22"]))
    measured_2 = [reflect(ms[0], ms[3]), reflect(ms[1], ms[4]), reflect(ms[2], ms[5]),
                  two_port(freq, ms[6], ms[7], ms[8], ms[9])]
    raw_1 = one_port(freq, d["sol_raw"])
    raw_2 = two_port(freq, *d["raw"])

    def sol_build():
        c = OnePort(measured=measured_1, ideals=ideals_1)
        c.run()
        return c

    def solt_build():
        c = TwelveTerm(measured=measured_2, ideals=ideals_2, n_thrus=1)
        c.run()
        return c

    guess = d["thru_guess"]
    ideals_r = ideals_2[:3] + [two_port(freq, guess["s11"], guess["s21"], guess["s12"], guess["s22"])]
    measured_r = measured_2[:3] + [two_port(freq, *d["solr_thru"])]
    switch = (one_port(freq, d["gF"]), one_port(freq, d["gR"]))
    raw_r = two_port(freq, *d["solr_raw"])

    def solr_build():
        c = UnknownThru(measured=measured_r, ideals=ideals_r, switch_terms=switch)
        c.run()
        return c

    sol = sol_build()
    solt = solt_build()
    solr = solr_build()

    # Time domain: the low-pass grid with its DC value set as ours sets it
    # (the polar midpoint of the first harmonic and its conjugate).
    td = d["td"]
    first = td[0]
    dc = abs(first) * (1.0 if abs(np.angle(first)) <= np.pi / 2 else -1.0)
    step = d["f"][1] - d["f"][0]
    f_dc = np.concatenate(([0.0], d["f"]))
    lp = Network(frequency=Frequency.from_f(f_dc, unit="hz"), s=np.concatenate(([dc], td)).reshape(-1, 1, 1), z0=50)
    n_lp = 2 * len(f_dc) - 1
    bp = one_port(freq, td)
    g0, g1 = d["gate"] * 1e9

    ts_path = os.path.join(folder, "dut.s2p")
    out_path = os.path.join(folder, "skrf_written.s2p")
    corrected = None

    def ts_write():
        nonlocal corrected
        if corrected is None:
            corrected = solt.apply_cal(raw_2)
        # The same content as ours: magnitude and angle with six decimals.
        corrected.write_touchstone(out_path[:-4], form="ma", skrf_comment=False,
                                   format_spec_A="{:f}", format_spec_B="{:f}", format_spec_freq="{:.8f}")

    return {
        "sol_build": (sol_build, None),
        "sol_apply": (lambda: sol.apply_cal(raw_1), lambda: sol.apply_cal(raw_1).s[:, 0, 0]),
        "solt_build": (solt_build, None),
        "solt_apply": (lambda: solt.apply_cal(raw_2), lambda: solt.apply_cal(raw_2).s),
        "solr_build": (solr_build, None),
        "solr_apply": (lambda: solr.apply_cal(raw_r), lambda: solr.apply_cal(raw_r).s),
        "touchstone_read": (lambda: Network(ts_path), lambda: Network(ts_path)),
        "touchstone_write": (ts_write, None),
        "lowpass_impulse": (lambda: lp.impulse_response(window=None, n=n_lp),
                            lambda: lp.impulse_response(window=None, n=n_lp)),
        "bandpass": (lambda: bp.s_time, lambda: bp.s_time[:, 0, 0]),
        "gate": (lambda: bp.time_gate(start=g0, stop=g1), lambda: bp.time_gate(start=g0, stop=g1).s[:, 0, 0]),
    }


def time_calls(fn, budget, repetitions, number=None):
    """Seconds per call in each of repetitions runs of number calls, and the
    number; without one, a first call sets it to fill about budget."""
    if number is None:
        t0 = time.perf_counter()
        fn()
        once = max(time.perf_counter() - t0, 1e-7)
        number = max(1, int(budget / repetitions / once))
    times = []
    for _ in range(repetitions):
        t0 = time.perf_counter()
        for _ in range(number):
            fn()
        times.append((time.perf_counter() - t0) / number)
    return times, number


# ---------------------------------------------------------------------------
# The checks: (largest difference, tolerance, what is compared)


def rel_err(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return float(np.max(np.abs(a - b) / np.maximum(np.abs(b), 1e-3)))


def load(folder, name, dtype):
    return np.fromfile(os.path.join(folder, name), dtype=dtype)


def check(op, d, folder, skrf_result):
    c16, f8 = "<c16", "<f8"
    if op in ("sol_build", "sol_apply"):
        ours = load(folder, "ours_sol.c128", c16)
        return max(rel_err(ours, skrf_result), rel_err(ours, d["dut"]["s11"])), 1e-9, "corrected S11, relative"
    if op in ("solt_build", "solt_apply", "solr_build", "solr_apply"):
        cal = op.split("_")[0]
        worst = 0.0
        for k, (r, c) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1))):
            name = ("s11", "s21", "s12", "s22")[k]
            ours = load(folder, "ours_%s_%s.c128" % (cal, name), c16)
            worst = max(worst, rel_err(ours, skrf_result[:, r, c]), rel_err(ours, d["dut"][name]))
        return worst, 1e-9, "corrected S-parameters, relative"
    if op == "touchstone_read":
        worst = rel_err(load(folder, "ours_ts_f.f64", f8), skrf_result.f)
        for k, (r, c) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1))):
            name = ("s11", "s21", "s12", "s22")[k]
            worst = max(worst, rel_err(load(folder, "ours_ts_%s.c128" % name, c16), skrf_result.s[:, r, c]))
        return worst, 1e-12, "values read, relative"
    if op == "touchstone_write":
        back = Network(os.path.join(folder, "ours_written.s2p"))
        worst = float(np.max(np.abs(back.f - d["f"]))) / 10.0  # 10 Hz per unit: eight decimals of a GHz
        for k, (r, c) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1))):
            name = ("s11", "s21", "s12", "s22")[k]
            ours = load(folder, "ours_solt_%s.c128" % name, c16)
            worst = max(worst, float(np.max(np.abs(back.s[:, r, c] - ours))) / 2e-6)
        return worst, 1.0, "ours read back by scikit-rf, in units of the six printed decimals"
    if op == "lowpass_impulse":
        ours = load(folder, "ours_lowpass.c128", c16)
        _, y = skrf_result
        scale = float(np.max(np.abs(y)))
        return float(np.max(np.abs(ours.real - y))) / scale, 1e-9, "impulse response, relative to its peak"
    if op == "bandpass":
        ours = np.abs(load(folder, "ours_bandpass.c128", c16))
        theirs = np.abs(skrf_result)
        return float(np.max(np.abs(ours - theirs)) / np.max(theirs)), 1e-9, "|time response|, relative to its peak"
    if op == "gate":
        # Different gates (ours: a rectangle in time, convolved as a
        # Kaiser-windowed kernel, renormalised at the edges; theirs: a Kaiser
        # gate whose kernel magnitude is convolved with reflected edges) roll
        # off differently towards the band edges: compare the kept reflection
        # in the middle of the band, against each other and against the
        # reflection alone.
        ours = load(folder, "ours_gate.c128", c16)
        n = len(ours)
        inner = slice(3 * n // 10, n - 3 * n // 10)
        want = 0.5 * np.exp(-1j * 2 * np.pi * d["f"] * 2e-9)
        worst = max(float(np.max(np.abs(ours[inner] - skrf_result[inner]))),
                    float(np.max(np.abs(ours[inner] - want[inner]))))
        return worst, 1e-2, "kept reflection (0.5) in the middle 40 % of the band, absolute"
    raise KeyError(op)


# ---------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build/default", help="CMake binary folder holding bench/bench_compare")
    ap.add_argument("--points", default="1601,16001,64001", help="sweep sizes, comma-separated")
    ap.add_argument("--rounds", type=int, default=3,
                    help="rounds of timing, ours and scikit-rf's taking turns (a busy machine's speed drifts)")
    ap.add_argument("--repetitions", type=int, default=2, help="repetitions of each timing in each round")
    ap.add_argument("--budget", type=float, default=2.0,
                    help="seconds of scikit-rf timing per operation and size, over all rounds")
    ap.add_argument("--keep", help="write the data set here and keep it")
    args = ap.parse_args()

    binary = os.path.join(args.build, "bench", "bench_compare")
    if not os.access(binary, os.X_OK):
        sys.exit("no %s: build first (make build)" % binary)
    sizes = [int(x) for x in args.points.split(",")]
    work = args.keep or tempfile.mkdtemp(prefix="bench-compare-")

    data = {}
    for n in sizes:
        data[n] = make_set(n, os.path.join(work, "n%d" % n))

    # Each round times all of ours, then all of scikit-rf's; the figures are
    # the medians over every repetition of every round, so that a slow spell
    # of the machine falls on both sides.
    out_json = os.path.join(work, "ours.json")
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    ours = {}
    theirs = {}
    calls = {}
    results = {}
    ops = {n: skrf_operations(data[n], os.path.join(work, "n%d" % n)) for n in sizes}
    for r in range(args.rounds):
        command = [binary, "--data=" + work, "--benchmark_repetitions=%d" % args.repetitions,
                   "--benchmark_out=" + out_json, "--benchmark_out_format=json", "--benchmark_format=console"]
        if r > 0:
            command.append("--no-results")
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        for b in json.load(open(out_json))["benchmarks"]:
            if b.get("run_type") == "iteration":
                ours.setdefault(b["run_name"], []).append(b["real_time"] * unit[b["time_unit"]])
        for n in sizes:
            for op, (timed, result) in ops[n].items():
                times, calls[(op, n)] = time_calls(timed, args.budget / args.rounds, args.repetitions,
                                                   calls.get((op, n)))
                theirs.setdefault((op, n), []).extend(times)
                if r == 0 and result is not None:
                    results[(op, n)] = result()

    rows = []
    failed = False
    for n in sizes:
        folder = os.path.join(work, "n%d" % n)
        for op in ops[n]:
            # The build's check is the corrected data of its apply.
            check_op = {"sol_build": "sol_apply", "solt_build": "solt_apply", "solr_build": "solr_apply"}.get(op, op)
            skrf_result = results.get((check_op, n))
            worst, tol, what = check(op, data[n], folder, skrf_result)
            ok = worst <= tol
            failed |= not ok
            mine = float(np.median(ours["%s/%d" % (op, n)]))
            other = float(np.median(theirs[(op, n)]))
            rows.append((op, n, mine, other, other / mine, worst, tol, ok, what))

    print("Ours beside scikit-rf %s (numpy %s), one data set per size; %d cores, medians."
          % (skrf.__version__, np.__version__, os.cpu_count()))
    print("%-17s %7s %12s %12s %9s  %-9s %-8s %s" % ("operation", "points", "ours", "scikit-rf", "ratio",
                                                    "max diff", "tol", "check"))
    for op, n, mine, theirs, ratio, worst, tol, ok, what in rows:
        print("%-17s %7d %10.3f ms %10.3f ms %8.1fx  %-9.2e %-8.0e %s" % (op, n, mine * 1e3, theirs * 1e3, ratio,
                                                                         worst, tol, "ok" if ok else "DIFFERENT"))
    print()
    seen = set()
    for op, _, _, _, _, _, tol, _, what in rows:
        if op not in seen:
            seen.add(op)
            print("  %-17s %s (tolerance %g)" % (op, what, tol))
    if not args.keep:
        subprocess.run(["rm", "-rf", work])
    if failed:
        sys.exit("results differ beyond the tolerance")


if __name__ == "__main__":
    main()
