// A stand-in for the program under `make emulate`: connects through the
// device object, prints the instrument's serial number and whether its flash
// holds a factory calibration, sweeps once and
// compares the result with the two-port file named by its argument (the
// device under test), printing the largest difference. Exit status 0 when
// it is below 1e-4.
#include <QCoreApplication>

#include <algorithm>
#include <complex>
#include <cstdio>

#include "touchstone.h"
#include "vna_device.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: emulate_probe <device-under-test.s2p>\n");
        return 2;
    }
    QVector<double> freqs;
    SParameters dut;
    QString error;
    if (!LoadS2PFile(QString::fromLocal8Bit(argv[1]), false, freqs, dut, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }

    VNADevice device;
    if (!device.Connect()) {
        std::fprintf(stderr, "no instrument\n");
        return 1;
    }
    std::printf("serial %d\n", device.GetSerialNumber());
    std::printf("factory calibration on flash: %s\n", device.HasFactoryCalOnFlash() ? "yes" : "no");

    // Points on the file's own grid, where it needs no interpolation.
    VNAStimulus stim;
    stim.StartFreq = 100e6;
    stim.StopFreq = 40e9;
    stim.SweepPoints = 267;
    stim.IFBW = 100e3;
    device.Configure(stim, true, true, true, false, false, false);
    const SParametersRaw raw = device.GetSweep();
    device.Disconnect();

    double worst = 0.0;
    const QVector<double> grid = stim.GetFreqVector();
    for (int i = 0; i < grid.size() && i < raw.Size(); ++i) {
        const int k = freqs.indexOf(grid[i]);
        if (k < 0) {
            std::fprintf(stderr, "%.0f Hz is not a point of the file\n", grid[i]);
            return 2;
        }
        for (VNATraceMeas m : {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22})
            worst = std::max(worst, std::abs(raw.GetSParam(m)[i] - dut.GetSParam(m)[k]));
    }
    std::printf("points %d, largest difference %.3g\n", raw.Size(), worst);
    return raw.Size() == grid.size() && worst < 1e-4 ? 0 : 1;
}
