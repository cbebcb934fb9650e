#!/usr/bin/env python3
"""Drives the running program as a laboratory script would, through
pyvisa-py's raw-socket resource: identity, a stimulus change read back, a
single sweep waited for, an empty error queue, and the close.

Usage: pyvisa_client.py <port>. Exit status 0 when every check held."""
import sys

import pyvisa


def main():
    port = int(sys.argv[1])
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
    inst.write("SENS:FREQ:STAR 1.5e9")
    inst.write("SENS:SWE:POIN 101")
    assert float(inst.query("SENS:FREQ:STAR?")) == 1.5e9
    assert int(inst.query("SENS:SWE:POIN?")) == 101
    assert inst.query("INIT;*OPC?") == "1"
    assert inst.query("SENS:SWE:MODE?") == "hold"
    assert inst.query("SYST:ERR?") == "0,No Error;"
    inst.write("SYST:CLOS")
    inst.close()
    print("pyvisa client: all checks held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
