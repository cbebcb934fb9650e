#!/usr/bin/python3
"""Writes the JEDEC files under ../jedec and the firmware images under
../firmware for the device-library tests.

Run by hand from the repository root after changing it:
    /usr/bin/python3 tests/data/gen/gen_flash_fixtures.py
The output is deterministic and committed; the tests never run this script.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
JEDEC = os.path.normpath(os.path.join(HERE, "..", "jedec"))
FIRMWARE = os.path.normpath(os.path.join(HERE, "..", "firmware"))

# 32 fuse bytes (256 fuses), packed first fuse first as the instrument takes
# them. Chosen so the JESD3 checksum (fuse 0 least significant) differs from
# the plain byte sum.
FUSE_BYTES = bytes((i * 37 + 5) & 0xFF for i in range(32))


def reverse(b):
    return int("{:08b}".format(b)[::-1], 2)


def jedec_checksum(data):
    return sum(reverse(b) for b in data) & 0xFFFF


def fuse_lines(data, per_line=4):
    bits = "".join("{:08b}".format(b) for b in data)
    width = per_line * 8
    return [bits[i:i + width] for i in range(0, len(bits), width)]


def jedec(lines_fuses, checksum, start="L0000000", end="*", header=True):
    lines = []
    if header:
        lines += ["\x02Test device fuse map", "QF256*", "QP0*", "F0*"]
    lines.append(start)
    lines += lines_fuses
    if end is not None:
        lines.append(end)
    if checksum is not None:
        lines.append("C{:04X}*".format(checksum))
    if header:
        lines.append("\x030000")
    return lines


def write_text(name, lines, eol="\n"):
    with open(os.path.join(JEDEC, name), "wb") as f:
        f.write((eol.join(lines) + eol).encode("latin-1"))


def write_jedec():
    os.makedirs(JEDEC, exist_ok=True)
    good = fuse_lines(FUSE_BYTES)
    ok = jedec_checksum(FUSE_BYTES)
    write_text("good.jed", jedec(good, ok))
    write_text("crlf.jed", jedec(good, ok), "\r\n")
    write_text("no_start.jed", jedec(good, ok, start="L000000"))
    write_text("odd_length.jed", jedec(good[:3] + [good[3][:-1]] + good[4:], ok))
    write_text("no_end.jed", jedec(good, None, end=None, header=False))
    write_text("empty.jed", jedec([], 0))
    # The plain byte sum: the checksum of most-significant-first packing.
    write_text("msb_checksum.jed", jedec(good, sum(FUSE_BYTES) & 0xFFFF))
    write_text("no_checksum.jed", jedec(good, None))
    # All 256 fuses on one line: read as pieces of 255 and 1 characters.
    write_text("long_line.jed", jedec(["".join(good)], ok))


def image(sections, entry=0x0000, checksum_delta=0, magic=b"CY"):
    words = []
    total = 0
    for address, data in sections:
        words += [len(data), address] + data
        total += sum(data)
    words += [0, entry, (total + checksum_delta) & 0xFFFFFFFF]
    return magic + b"\x00\x00" + b"".join(struct.pack("<I", w) for w in words)


def le_words(raw):
    assert len(raw) % 4 == 0
    return [struct.unpack_from("<I", raw, i)[0] for i in range(0, len(raw), 4)]


def write_firmware():
    os.makedirs(FIRMWARE, exist_ok=True)
    version = b"FW Ver\x01\x07"
    placeholder = "22222222".encode("utf-16-le")
    first = le_words(b"boot" + version + placeholder + b"\x10\x20\x30\x40")
    second = [0x12345678, 0x9ABCDEF0]
    sections = [(0x00000000, first), (0x00004000, second)]

    def write(name, data):
        with open(os.path.join(FIRMWARE, name), "wb") as f:
            f.write(data)

    write("good.img", image(sections))
    write("bad_checksum.img", image(sections, checksum_delta=1))
    plain = le_words(b"boot" + b"FW ver\x01\x07" + "12121212".encode("utf-16-le") + b"\x10\x20\x30\x40")
    write("no_marks.img", image([(0, plain), (0x4000, second)]))
    overrun = bytearray(image(sections))
    struct.pack_into("<I", overrun, 4 + 4 * (2 + len(first)), 1000)  # second section's length
    write("overrun.img", bytes(overrun))


if __name__ == "__main__":
    write_jedec()
    write_firmware()
