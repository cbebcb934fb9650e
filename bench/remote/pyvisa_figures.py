#!/usr/bin/env python3
"""The remote figures as a pyvisa-py client sees them: the "*IDN?" round
trip, setter commands per second (a batch closed by "*OPC?") and the
64001-point FDATA? and SDATA? round trips, against `tracebench --hidden`
started here on the emulated instrument in real time (scripts/emulate.sh),
in a scratch home that is removed afterwards.

Usage: pyvisa_figures.py <build folder> [seconds per figure, default 3]
Prints one line per figure: median and 99th percentile, or a rate."""
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import pyvisa

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
POINTS = 64001


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_program(build, home, port):
    prefs = os.path.join(home, "Documents", "Kelvane", "vna")
    os.makedirs(prefs)
    for d in (".config", ".local/share", ".cache"):
        os.makedirs(os.path.join(home, d))
    with open(os.path.join(prefs, "Preferences.ini"), "w") as f:
        f.write(f"[Preferences]\nSCPIPrefs\\Port={port}\n")
    env = dict(os.environ)
    env.update(
        HOME=home,
        XDG_CONFIG_HOME=os.path.join(home, ".config"),
        XDG_DATA_HOME=os.path.join(home, ".local/share"),
        XDG_CACHE_HOME=os.path.join(home, ".cache"),
        XDG_RUNTIME_DIR=home,
        QT_QPA_PLATFORM="offscreen",
        TRACEBENCH_DOWNLOAD_HOST="127.0.0.1:9",
        KV7100_EMU_DEVICES="10000001",
        KV7100_EMU_SPEED="1",
        KV7100_EMU_ERRORS="ideal",
        KV7100_EMU_NOISE="0",
        KV7100_EMU_LOG=os.path.join(home, "emulator.log"),
        EMULATE_UCAL="0",
        ARGS="--hidden",
    )
    env.pop("PROGRAM", None)
    # The program's chatter goes to a file, shown when something failed.
    log = open(os.path.join(home, "program.log"), "w")
    return subprocess.Popen(
        [os.path.join(ROOT, "scripts", "emulate.sh"), build],
        env=env,
        cwd=home,
        stdout=log,
        stderr=subprocess.STDOUT,
    )


def connect(rm, port, program):
    """The resource once the program answers: pyvisa-py opens a socket
    resource even when nothing listens yet, and only the first write tells."""
    deadline = time.monotonic() + 120
    while True:
        inst = rm.open_resource(
            f"TCPIP0::127.0.0.1::{port}::SOCKET",
            read_termination="\n",
            write_termination="\n",
            timeout=120000,
        )
        try:
            inst.query("*IDN?")
            return inst
        except (OSError, pyvisa.errors.VisaIOError):
            inst.close()
            if program.poll() is not None or time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def timed(seconds, call):
    """Times call() repeatedly for about seconds; the times in ms."""
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end or len(times) < 5:
        t = time.perf_counter()
        call()
        times.append((time.perf_counter() - t) * 1e3)
    return times


def report(name, times):
    times = sorted(times)
    p99 = times[min(len(times) - 1, int(0.99 * len(times)))]
    print(f"{name:<34} median {statistics.median(times):9.3f} ms   p99 {p99:9.3f} ms   n={len(times)}")


def figures(inst, seconds):
    assert inst.query("*IDN?").startswith("Kelvane,KV7100")
    for points in (201, POINTS):
        inst.write(f":SENS1:SWE:POIN {points}")
        inst.write(":INIT1:CONT ON")
        assert inst.query("*OPC?") == "1"
        report(f"*IDN? at {points} points", timed(seconds, lambda: inst.query("*IDN?")))
        batch = 50
        k = [0]

        def setters():
            for _ in range(batch):
                inst.write(f":SENS1:AVER:COUN {2 + k[0] % 2}")
                k[0] += 1
            assert inst.query("*OPC?") == "1"

        times = timed(seconds, setters)
        rate = batch * len(times) / (sum(times) / 1e3)
        print(f"{'setters (AVER:COUN) at %d points' % points:<34} {rate:9.0f} commands/s")

    # A whole sweep held, then read whole.
    assert inst.query(":SENS1:SWE:MODE hold;:INIT1;*OPC?") == "1"
    for name, query, values in (
        ("FDATA? 64001 points", ":CALC1:MEAS1:DATA:FDATA?", POINTS),
        ("SDATA? 64001 points", ":CALC1:MEAS1:DATA:SDATA?", 2 * POINTS),
    ):
        def read():
            got = inst.query_ascii_values(query)
            assert len(got) == values, len(got)

        report(name + " (query_ascii_values)", timed(seconds, read))
    assert inst.query("SYST:ERR:COUN?") == "0"


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 3.0
    home = tempfile.mkdtemp(prefix="pyvisa-figures-")
    port = free_port()
    program = start_program(build, home, port)
    try:
        rm = pyvisa.ResourceManager("@py")
        inst = connect(rm, port, program)
        figures(inst, seconds)
        inst.write("SYST:CLOS")
        inst.close()
        program.wait(timeout=120)
    except BaseException:
        with open(os.path.join(home, "program.log")) as log:
            print(log.read()[-4000:], file=sys.stderr)
        raise
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
