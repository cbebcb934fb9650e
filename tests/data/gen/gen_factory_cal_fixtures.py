#!/usr/bin/python3
"""Writes the factory-calibration blob fixtures under ../factory_cal for the
acquisition tests: a small calibration file and its blob, packed here with
hashlib, zlib and struct only, so the program's packer and parser are checked
against an independent one.

Run by hand from the repository root after changing it:
    /usr/bin/python3 tests/data/gen/gen_factory_cal_fixtures.py
The output is deterministic and committed; the tests never run this script.
It checks its own blob with verify() before writing.
"""

import hashlib
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "factory_cal"))

DATE = 1700000000  # 2023-11-14 22:13:20 UTC
HASH_BYTES = 32
AREA_BYTES = 4194304

# Not a loadable calibration: the blob tests only need bytes that compress.
FILE = b"".join(b"[Calibration]\nline%d=%s\n" % (i, b"0.125," * (i % 7)) for i in range(40))


def build(data, date):
    payload = struct.pack(">I", len(data)) + zlib.compress(data, 9)
    digest = hashlib.sha3_256(payload).digest()
    return struct.pack("<QII", date, len(digest), len(payload)) + digest + payload


def verify(blob):
    """(date, file) of a blob; raises ValueError naming the failed check."""
    if len(blob) < 16:
        raise ValueError("short header")
    date, h, p = struct.unpack_from("<QII", blob, 0)
    if 16 + h + p > min(len(blob), AREA_BYTES):
        raise ValueError("lengths out of bounds")
    digest, payload = blob[16:16 + h], blob[16 + h:16 + h + p]
    if h != HASH_BYTES or hashlib.sha3_256(payload).digest() != digest:
        raise ValueError("hash mismatch")
    (declared,) = struct.unpack_from(">I", payload, 0)
    data = zlib.decompress(payload[4:])
    if len(data) != declared:
        raise ValueError("declared length differs")
    return date, data


def main():
    os.makedirs(OUT, exist_ok=True)
    blob = build(FILE, DATE)
    assert verify(blob) == (DATE, FILE)
    with open(os.path.join(OUT, "sample.txt"), "wb") as f:
        f.write(FILE)
    with open(os.path.join(OUT, "sample_1700000000.blob"), "wb") as f:
        f.write(blob)


if __name__ == "__main__":
    main()
