#!/usr/bin/env python3
"""Writes the built-in calibration-kit files (tracebench/resources/calkits).

Run once from anywhere; the committed .kvk files are the source, this script
only saves typing them. The files are INI text as the program's settings
store reads it: group "CalKit", version 1, the standards as an array and the
class lists as integer lists. Mechanical kits write neither the module flags
nor "UCalPort", so they read with the kit defaults; only the module kit
writes "IsUCal" and "IsFactoryUCal".
"""
import os

SHORT, OPEN, LOAD, THRU, SLIDING = 0, 1, 2, 3, 5
M, F = 0, 1
APC, N, SMA, C35, C292, C24, C18, C10, OTHER = 0, 1, 2, 3, 4, 5, 6, 7, 100

FMAX = 999e9
G100 = 100e9

# Model values: Delay (ps), Loss (Gohm/s), C0..C3, L0..L3.
ZERO = (0, 0, 0, 0, 0, 0, 0, 0, 0, 0)


def short(delay, loss, l0, l1, l2, l3):
    return (delay, loss, 0, 0, 0, 0, l0, l1, l2, l3)


def open_(delay, loss, c0, c1, c2, c3):
    return (delay, loss, c0, c1, c2, c3, 0, 0, 0, 0)


def line(delay, loss):
    return (delay, loss, 0, 0, 0, 0, 0, 0, 0, 0)


def std(id_, type_, gender, desc, model=ZERO, fmin=0.0, fmax=FMAX):
    return dict(id=id_, type=type_, gender=gender, desc=desc, model=model, fmin=fmin, fmax=fmax)


def four_in_one(gender, short_model, open_model, thru_model, thru_desc):
    return [
        std(1, SHORT, gender, "Short", short_model),
        std(2, OPEN, gender, "Open", open_model),
        std(3, LOAD, gender, "Load"),
        std(4, THRU, gender, thru_desc, thru_model),
    ]


FOUR_IN_ONE_CLASSES = ([2], [1], [3], [4])

# 2.92 mm polynomial models shared by the Rosenberger and Kelvane kits.
K_SHORT = short(28.353, 2.4, 0, 0, 0, 0)
K_OPEN_F = open_(28.353, 2.4, -2.3, -2200, 93, -1.1)
K_THRU_F = line(64.846, 2.7)
K_OPEN_M = open_(28.353, 2.4, -10.6, -1130, 52, -0.6)
K_THRU_M = line(82.157, 2.7)

S85052_SHORT = short(31.785, 2.36, 2.0765, -108.54, 2.1705, -0.01)
S85052_OPEN = open_(29.243, 2.2, 49.433, -310.13, 23.168, -0.15966)

S85052_COMMON = [
    std(1, SHORT, M, "3.5mm male short", S85052_SHORT),
    std(2, OPEN, M, "3.5mm male open", S85052_OPEN),
    std(3, LOAD, M, "3.5mm male broadband load"),
    std(4, THRU, M, "Flush thru"),
    std(7, SHORT, F, "3.5mm female short", S85052_SHORT),
    std(14, LOAD, F, "3.5mm female broadband load"),
    std(15, OPEN, F, "3.5mm female open", S85052_OPEN),
]

S24_SHORT = short(22.548, 3.554, 2.1636, -146.35, 4.0443, -0.0363)
S24_OPEN = open_(20.837, 3.23, 29.722, 165.78, -3.5386, 0.071)

# name: (Description, Connector, standards, (Open, Short, Load, Thru))
KITS = {
    "02K34R-MSOTS3": ("Rosenberger 4-in-1 (f) Calibration Kit", C292,
                      four_in_one(F, K_SHORT, K_OPEN_F, K_THRU_F, "Defined Thru (f-f)"), FOUR_IN_ONE_CLASSES),
    "02S34R-MSOTS3": ("Rosenberger 4-in-1 (m) Calibration Kit", C292,
                      four_in_one(M, K_SHORT, K_OPEN_M, K_THRU_M, "Defined Thru (m-m)"), FOUR_IN_ONE_CLASSES),
    "03K30R-MSOTS3": ("Rosenberger 4-in-1 (f) Calibration Kit", C35,
                      four_in_one(F, short(33.356, 2.36, -44, 3700, -250, 5),
                                  open_(33.356, 2.2, -17.5, -2000, 140, -2.7),
                                  line(84.058, 2.51), "Defined Thru (f-f)"), FOUR_IN_ONE_CLASSES),
    "03S30R-MSOTS3": ("Rosenberger 4-in-1 (m) Calibration Kit", C35,
                      four_in_one(M, short(33.356, 2.36, -39, 2200, -150, 3),
                                  open_(33.356, 2.2, -17, -2000, 147, -3),
                                  line(84.058, 2.51), "Defined Thru (m-m)"), FOUR_IN_ONE_CLASSES),
    "7950CK40": ("Maury SOLT Calibration Kit", C24, [
        std(1, SHORT, F, "7946A2 Female Short", short(16.95, 2.6172, -13.768, 1770.4244, -53.4641, 0.4679)),
        std(2, OPEN, F, "7948A2 Female Open", open_(14.8903, 3.9667, 39.4671, 49.8046, -5.8029, 0.2417)),
        std(3, LOAD, F, "7931A2 Broadband Female Load"),
        std(4, THRU, M, "Flush Thru"),
        std(5, SHORT, M, "7946B2 Male Short", short(16.95, 1.857, -7.0462, 759.5828, -17.5858, 0.0864)),
        std(6, OPEN, M, "7948B2 Male Open", open_(14.8903, 3.3654, 39.4911, 138.8213, -10.2131, 0.2922)),
        std(7, LOAD, M, "7931B2 Broadband Male Load"),
    ], ([2, 6], [1, 5], [3, 7], [4])),
    "8050CK40": ("Maury SOLT Calibration Kit", C35, [
        std(1, SHORT, F, "8046F6 Female Short", short(16.6535, 1.5989, 8.1344, -716.4457, 58.1902, -1.1408)),
        std(2, OPEN, F, "8048A6 Female Open", open_(14.5517, 3.1023, 52.8301, 1136.2844, -70.287, 1.7876)),
        std(3, LOAD, F, "8031A6 Broadband Female Load"),
        std(4, THRU, M, "Flush Thru"),
        std(5, SHORT, M, "8047F6 Male Short", short(16.6535, 1.8992, 14.6818, -2222.7208, 115.6479, -1.7013)),
        std(6, OPEN, M, "8048B6 Male Open", open_(14.5517, 2.9161, 49.7424, 1254.2466, -67.5514, 1.5708)),
        std(7, LOAD, M, "8031B6 Broadband Male Load"),
    ], ([2, 6], [1, 5], [3, 7], [4])),
    "85052B": ("Keysight Calibration Kit with Sliding Load", C35, S85052_COMMON + [
        std(6, LOAD, M, "3.5mm male lowband load", fmax=3.001e9),
        std(12, LOAD, F, "3.5mm female lowband load", fmax=3.001e9),
        std(5, SLIDING, M, "3.5mm male sliding load", fmin=2.99e9),
        std(13, SLIDING, F, "3.5mm female sliding load", fmin=2.99e9),
    ], ([2, 15], [1, 7], [3, 6, 5, 14, 12, 13], [4])),
    "85052D": ("Keysight Economy Calibration Kit", C35, S85052_COMMON,
               ([2, 15], [1, 7], [3, 14], [4])),
    "85056D": ("Keysight Economy Calibration Kit", C24, [
        std(7, SHORT, F, "2.4mm female short", S24_SHORT),
        std(1, SHORT, M, "2.4mm male short", S24_SHORT),
        std(6, OPEN, F, "2.4mm female open", S24_OPEN),
        std(2, OPEN, M, "2.4mm male open", S24_OPEN),
        std(5, LOAD, F, "2.4mm female broadband load"),
        std(3, LOAD, M, "2.4mm male broadband load"),
        std(4, THRU, M, "Defined thru", line(0, 3.554)),
    ], ([2, 6], [1, 7], [3, 5], [4])),
    "85520A": ("Keysight (m) 4-in-1 Calibration Kit", C35, [
        std(1, SHORT, M, "3.5mm male short", short(30.508, 1.8, 4.645, -331, 10.8, -0.12)),
        std(2, OPEN, M, "3.5mm male open", open_(30.765, 1.8, -0.11, 6, -4.39, 0.179)),
        std(3, LOAD, M, "3.5mm male broadband load"),
        std(4, THRU, M, "Defined thru M-M", line(115.888, 1.8)),
    ], FOUR_IN_ONE_CLASSES),
    # The thru is male although it is described F-F.
    "85521A": ("Keysight (f) 4-in-1 Calibration Kit", C35, [
        std(1, SHORT, F, "3.5mm female short", short(30.581, 1.8, -8.424, 2912, -217, 4.51)),
        std(2, OPEN, F, "3.5mm female open", open_(31.823, 1.8, 3.695, -625.6, -2.2, 0.104)),
        std(3, LOAD, F, "3.5mm female broadband load"),
        std(4, THRU, M, "Defined thru F-F", line(115.881, 0)),
    ], FOUR_IN_ONE_CLASSES),
    # In these two the open is ID 1 and the short ID 2.
    "85561A": ("Keysight 4-in-1 (f) Calibration Kit", C292, [
        std(1, OPEN, F, "2.92mm female open", open_(31.522, 2.309, 3.7458, -609.26, 21.172, -0.14373)),
        std(2, SHORT, F, "2.92mm female short", short(31.288, 2.046, 1.5918, -596.22, 27.315, -0.42643)),
        std(3, LOAD, F, "2.92mm female load"),
        std(4, THRU, F, "Defined thru (f-f)", line(116.114, 2.5)),
    ], ([1], [2], [3], [4])),
    "85562A": ("Keysight 4-in-1 (m) Calibration Kit", C292, [
        std(1, OPEN, M, "2.92mm male open", open_(31.288, 2.309, 2.1868, 310.6, -18.4723, 0.37014)),
        std(2, SHORT, M, "2.92mm male short", short(31.288, 2.046, 2.6109, -1018.47, 51.738, -0.77377)),
        std(3, LOAD, M, "2.92mm male load"),
        std(4, THRU, M, "Defined thru (m-m)", line(116.1, 2.5)),
    ], ([1], [2], [3], [4])),
    "85563A": ("Keysight 4-in-1 (f) Calibration Kit", C24, [
        std(6, OPEN, F, "2.4mm female open", open_(2.0837, 3.23, 29.72, 165.78, -3.5386, 0.071), fmax=G100),
        std(7, SHORT, F, "2.4mm female short", short(2.2548, 3.554, 2.1636, -146.35, 4.0443, -0.0363), fmax=G100),
        std(5, LOAD, F, "2.4mm female broadband load", fmax=G100),
        std(4, THRU, F, "Flush thru", fmax=G100),
    ], ([6], [7], [5], [4])),
    "85564A": ("Keysight 4-in-1 (m) Calibration Kit", C24, [
        std(1, SHORT, M, "2.4mm male short", short(2.2548, 3.554, 2.1636, -146.35, 4.0443, -0.0363)),
        std(2, OPEN, M, "2.4mm male open", open_(2.0837, 3.23, 29.722, 165.78, -3.5386, 0.071)),
        std(3, LOAD, M, "2.4mm load"),
        std(4, THRU, M, "Flush thru"),
    ], FOUR_IN_ONE_CLASSES),
    "8770CK40": ("Maury SOLT Calibration Kit", C292, [
        std(1, SHORT, F, "8771F4 Female Short",
            short(16.9588, 1.7877, -17.3052, 1030.0272, -47.5966, 0.5894), fmax=G100),
        std(2, OPEN, F, "8773A4 Female Open",
            open_(15.9075, 2.9263, 31.8097, -829.2704, 36.655, -0.3125), fmax=G100),
        std(3, LOAD, F, "8775A4 Broadband Female Load", line(0, 2.357), fmax=G100),
        std(4, THRU, M, "Flush Thru", fmax=G100),
        std(5, SHORT, M, "8772F4 Male Short",
            short(16.9588, 1.3758, -10.7477, -124.396, 3.8445, -0.0442), fmax=G100),
        std(6, OPEN, M, "8773B4 Male Open",
            open_(15.9076, 2.0389, 23.2403, 184.8151, -9.5646, 0.2607), fmax=G100),
        std(7, LOAD, M, "8775B4 Broadband Male Load", line(0, 1.7073), fmax=G100),
    ], ([2, 6], [1, 5], [3, 7], [4])),
    "KV-KT40F-MSOTS3": ("Kelvane 4-in-1 (f) Polynomial Calibration Kit", C292,
                        four_in_one(F, K_SHORT, K_OPEN_F, K_THRU_F, "Defined Thru (f-f)"), FOUR_IN_ONE_CLASSES),
    "KV-KT40M-MSOTS3": ("Kelvane 4-in-1 (m) Polynomial Calibration Kit", C292,
                        four_in_one(M, K_SHORT, K_OPEN_M, K_THRU_M, "Defined Thru (m-m)"), FOUR_IN_ONE_CLASSES),
    "uCal": ("Maury Microwave Automated Cal Module", OTHER, [], ([], [], [], [])),
}

MODEL_KEYS = ("Delay", "Loss", "C0", "C1", "C2", "C3", "L0", "L1", "L2", "L3")
CLASS_NAMES = ("Open", "Short", "Load", "Thru")


def num(v):
    """A number as the settings store writes a double (shortest %g form)."""
    v = float(v)
    if v == int(v) and abs(v) < 1e6:
        return str(int(v))
    text = repr(v)
    if "e" in text:
        mant, exp = text.split("e")
        return "%se%s%02d" % (mant, "-" if exp.startswith("-") else "+", abs(int(exp)))
    if abs(v) >= 1e6:
        mant = ("%.15e" % v).split("e")[0].rstrip("0").rstrip(".")
        exp = int(("%.15e" % v).split("e")[1])
        return "%se+%02d" % (mant, exp)
    return text


def kit_text(name, kit):
    desc, connector, standards, classes = kit
    assert "," not in desc and all("," not in s["desc"] for s in standards), name
    lines = ["[CalKit]", "Version=1", "Description=" + desc, "Connector=%d" % connector]
    if name == "uCal":
        lines += ["IsUCal=true", "IsFactoryUCal=true"]
    for i, s in enumerate(standards, 1):
        p = "Standards\\%d\\" % i
        lines += [p + "ID=%d" % s["id"], p + "Type=%d" % s["type"], p + "Description=" + s["desc"],
                  p + "Gender=%d" % s["gender"], p + "FMin=" + num(s["fmin"]), p + "FMax=" + num(s["fmax"])]
        model = s["model"]
        lines += [p + "Delay=" + num(model[0]), p + "Loss=" + num(model[1]), p + "Z0=50"]
        lines += [p + k + "=" + num(v) for k, v in zip(MODEL_KEYS[2:], model[2:])]
    lines.append("Standards\\size=%d" % len(standards))
    for cname, ids in zip(CLASS_NAMES, classes):
        for i, id_ in enumerate(ids):
            lines.append("KitClasses\\SOLT\\%s\\%d\\%d=%d" % (cname, i + 1, i, id_))
        if ids:
            lines.append("KitClasses\\SOLT\\%s\\size=%d" % (cname, len(ids)))
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "tracebench", "resources", "calkits")
    os.makedirs(out, exist_ok=True)
    assert len(KITS) == 19
    for name, kit in KITS.items():
        ids = [s["id"] for s in kit[2]]
        assert len(ids) == len(set(ids)), name
        for cls in kit[3]:
            assert all(i in ids for i in cls), name
        with open(os.path.join(out, name + ".kvk"), "w", newline="\n") as f:
            f.write(kit_text(name, kit))
    with open(os.path.join(out, "calkits.qrc"), "w", newline="\n") as f:
        f.write('<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/resources/calkits">\n')
        for name in sorted(KITS, key=str.lower):
            f.write("    <file>%s.kvk</file>\n" % name)
        f.write("</qresource>\n</RCC>\n")


if __name__ == "__main__":
    main()
