#!/usr/bin/env python3
"""Drives the running program as a laboratory script would, through
pyvisa-py's raw-socket resource: identity, a bench setup recalled (traces
that sweep both directions), a stimulus change read back, a single sweep
waited for, a two-port Touchstone export read by scikit-rf and compared with
the device at the ports, an instrument-state save, preset and load, an empty
error queue, and the close.

Usage: pyvisa_client.py <port> <folder for files> <device .s2p> <setup .ini>.
Exit status 0 when every check held."""
import os
import sys

import numpy
import pyvisa
import skrf

TOLERANCE = 1e-4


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

    assert inst.query("SYST:ERR?") == "0,No Error;"
    inst.write("SYST:CLOS")
    inst.close()
    print(f"pyvisa client: all checks held, export within {worst:.1e} of the device")
    return 0


if __name__ == "__main__":
    sys.exit(main())
