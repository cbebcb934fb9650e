#!/usr/bin/env python3
"""Drives the running program as a laboratory script would, through
pyvisa-py's raw-socket resource: identity, a bench setup recalled (traces
that sweep both directions), a stimulus change read back, a single sweep
waited for, a two-port Touchstone export read by scikit-rf and compared with
the device at the ports, an instrument-state save, preset and load; then at
64001 points the corrected S21 read with query_ascii_values and compared
with the device, a marker search landing on the device's peak, and the
export compared with those values; an empty error queue, and the close.

Usage: pyvisa_client.py <port> <folder for files> <device .s2p> <setup .ini>.
Exit status 0 when every check held."""
import os
import sys

import numpy
import pyvisa
import skrf

TOLERANCE = 1e-4


def check_full_sweep(inst, device, folder):
    """The largest sweep: S21 (measurement 2 of the setup) read as numbers,
    a maximum search on it, and an export of the same sweep. The span puts
    the device's peak on a sweep point. Returns the worst deviation of the
    read values from the device."""
    points = 64001
    inst.write("SENS:FREQ:STAR 1.5e9")
    inst.write("SENS:FREQ:STOP 6.5e9")
    inst.write(f"SENS:SWE:POIN {points}")
    assert inst.query("INIT;*OPC?") == "1"

    freqs = numpy.array(inst.query_ascii_values("CALC:MEAS2:DATA:X?"))
    assert len(freqs) == points, len(freqs)
    values = numpy.array(inst.query_ascii_values("CALC:MEAS2:DATA:SDATA?"))
    assert len(values) == 2 * points, len(values)
    s21 = values[0::2] + 1j * values[1::2]
    expected = device.interpolate(skrf.Frequency.from_f(freqs, unit="hz"), coords="cart").s[:, 1, 0]
    worst = numpy.max(numpy.abs(s21 - expected))
    assert worst < TOLERANCE, worst

    # The device's own largest |S21| lies on a grid point of this sweep.
    peak = device.f[numpy.argmax(numpy.abs(device.s[:, 1, 0]))]
    step = freqs[1] - freqs[0]
    inst.write("CALC:MEAS2:MARK1:FUNC:EXEC max")
    x = float(inst.query("CALC:MEAS2:MARK1:X?"))
    assert abs(x - peak) < step / 2, (x, peak)

    exported = os.path.join(folder, "full sweep.s2p")
    inst.write(f'SENS:EXP:SNP "{exported}"')
    assert inst.query("*OPC?") == "1"
    measured = skrf.Network(exported)
    assert len(measured.f) == points, len(measured.f)
    # The file gives gigahertz with eight decimals: 10 Hz steps.
    assert numpy.max(numpy.abs(measured.f - freqs)) <= 5.001, "export and X? differ in frequency"
    # The file's figures round the values; SDATA? carries ten digits.
    diff = numpy.max(numpy.abs(measured.s[:, 1, 0] - s21))
    assert diff < TOLERANCE, diff
    return worst


def main():
    port = int(sys.argv[1])
    folder = sys.argv[2]
    device = skrf.Network(sys.argv[3])
    setup = sys.argv[4]
    rm = pyvisa.ResourceManager("@py")
    # A raw socket has no message end of its own: lines end in "\n".
    inst = rm.open_resource(
        f"TCPIP0::127.0.0.1::{port}::SOCKET",
        read_termination="\n",
        write_termination="\n",
        timeout=120000,
    )
    fields = inst.query("*IDN?").split(",")
    assert fields[:2] == ["Kelvane", "KV7100"], fields
    inst.write(f'SYST:PRES:LOAD "{setup}"')
    inst.write("SENS:FREQ:STAR 1.5e9")
    inst.write("SENS:SWE:POIN 101")
    assert float(inst.query("SENS:FREQ:STAR?")) == 1.5e9
    assert int(inst.query("SENS:SWE:POIN?")) == 101
    assert inst.query("INIT;*OPC?") == "1"
    assert inst.query("SENS:SWE:MODE?") == "hold"

    exported = os.path.join(folder, "measured.s2p")
    inst.write(f'SENS:EXP:SNP "{exported}"')
    assert inst.query("*OPC?") == "1"
    measured = skrf.Network(exported)
    assert len(measured.f) == 101, len(measured.f)
    assert abs(measured.f[0] - 1.5e9) < 1, measured.f[0]
    # The device file holds few points; both sides interpolate linearly in
    # real and imaginary parts.
    expected = device.interpolate(measured.frequency, coords="cart")
    worst = numpy.max(numpy.abs(measured.s - expected.s))
    assert worst < TOLERANCE, worst

    state = os.path.join(folder, "bench state.ini")
    inst.write(f'SYST:PRES:SAVE "{state}"')
    inst.write("*RST")
    assert float(inst.query("SENS:FREQ:STAR?")) == 40e6
    inst.write(f'SYST:PRES:USER:LOAD "{state}"')
    assert float(inst.query("SENS:FREQ:STAR?")) == 1.5e9
    assert int(inst.query("SENS:SWE:POIN?")) == 101

    sdata_worst = check_full_sweep(inst, device, folder)

    assert inst.query("SYST:ERR?") == "0,No Error;"
    inst.write("SYST:CLOS")
    inst.close()
    print(
        f"pyvisa client: all checks held, export within {worst:.1e} of the device, "
        f"64001-point SDATA within {sdata_worst:.1e}"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
