// Measures a two-port factory calibration of the instrument that the loaded
// libusb presents, with ideal standards switched through the emulator's
// connection file, checks that it corrects, and writes a flash image that
// holds it as the instrument's factory-calibration blob:
//   factory_cal_image <connection file> <image>
// The image is the flash from address 0 (the rest of the flash stays blank).
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <complex>
#include <cstdio>
#include <string>

#include "application_settings.h"
#include "factory_cal_blob.h"
#include "vna_calibration.h"
#include "vna_device.h"
#include "vna_stimulus.h"

namespace {

// Where the instrument keeps the blob.
constexpr int kAreaOffset = 0xC0000;
constexpr int kPoints = 801;
constexpr double kIfbw = 10e3;
// What a corrected open and load may be off by on the noiseless emulator.
constexpr double kTolerance = 1e-3;

enum Step { Short, Open, Load, StepCount };
const char* const kReflects[StepCount] = {"short", "open", "load"};
// The measured thru in the record, S11, S21, S12, S22.
constexpr int kThruFirst = 6;
constexpr int kIsolationFirst = 10;

int Fail(const char* what)
{
    std::fprintf(stderr, "factory_cal_image: %s\n", what);
    return 1;
}

// Replaces the connection file whole, by rename, as the emulator expects.
bool Attach(const QString& path, const QByteArray& text)
{
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

double Worst(const CplxVector& v, std::complex<double> expected)
{
    double worst = v.isEmpty() ? 1e9 : 0.0;
    for (const auto& x : v)
        worst = std::max(worst, std::abs(x - expected));
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return Fail("usage: factory_cal_image <connection file> <image>");
    const QString connection = QString::fromLocal8Bit(argv[1]);
    const QString imagePath = QString::fromLocal8Bit(argv[2]);

    VNADevice device;
    if (!device.Connect())
        return Fail("no instrument");
    VNAStimulus stimulus;
    stimulus.SweepType = VNASweepTypeLinear;
    stimulus.SweepPoints = kPoints;
    stimulus.IFBW = kIfbw;
    if (!device.Configure(stimulus, true, true, true, true, true, false))
        return Fail("the sweep was not configured");

    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOLT, 0);
    cal.SetStimulus(stimulus);
    for (int k = 0; k < StepCount; ++k) {
        const QByteArray text = QByteArray("port1 = ") + kReflects[k] + "\nport2 = " + kReflects[k] + "\n";
        if (!Attach(connection, text))
            return Fail("the connection file cannot be written");
        const SParametersRaw raw = device.GetSweep();
        cal.MS[k] = raw.S11;
        cal.MS[StepCount + k] = raw.S22;
        cal.MS_HDR[k] = raw.S11HDR;
        cal.MS_HDR[StepCount + k] = raw.S22HDR;
    }
    if (!Attach(connection, "between = thru\n"))
        return Fail("the connection file cannot be written");
    const SParametersRaw thru = device.GetSweep();
    const CplxVector* normal[] = {&thru.S11, &thru.S21, &thru.S12, &thru.S22};
    const CplxVector* hdr[] = {&thru.S11HDR, &thru.S21HDR, &thru.S12HDR, &thru.S22HDR};
    for (int k = 0; k < 4; ++k) {
        cal.MS[kThruFirst + k] = *normal[k];
        cal.MS_HDR[kThruFirst + k] = *hdr[k];
    }
    // No isolation step: the test set does not leak.
    for (int k = kIsolationFirst; k < VNACalibration::TwoPortStandards; ++k) {
        cal.MS[k].clear();
        cal.MS_HDR[k].clear();
    }
    // Any ID of the empty kit: the ideal standard of each step.
    for (VNACalStdMapper& map : cal.StdMap)
        map.AddStd(1, 0.0, 1e12);
    const QDateTime date = QDateTime::currentDateTimeUtc();
    cal.DateOfCal = QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), Qt::UTC);
    cal.Temp = device.GetTemp();
    cal.SerialNumber = device.GetSerialNumber();
    cal.loaded = true;

    // It must correct: an open at port 1 and a load at port 2.
    cal.BuildCorrections(stimulus);
    if (!Attach(connection, "port1 = open\nport2 = load\n"))
        return Fail("the connection file cannot be written");
    const SParameters corrected = cal.ApplyCorrections(device.GetSweep(), false);
    device.Disconnect();
    if (Worst(corrected.S11, 1.0) > kTolerance || Worst(corrected.S22, 0.0) > kTolerance)
        return Fail("the calibration does not correct an open and a load");

    QTemporaryDir scratch;
    const QString calPath = scratch.filePath(QStringLiteral("factory.vnacal"));
    {
        ApplicationSettings settings(calPath);
        cal.Save(settings);
    }
    QFile calFile(calPath);
    if (!calFile.open(QIODevice::ReadOnly))
        return Fail("the calibration file was not written");
    const std::optional<QByteArray> blob =
        FactoryCalBlob::Build(calFile.readAll(), quint64(cal.DateOfCal.toSecsSinceEpoch()));
    if (!blob)
        return Fail("the calibration does not fit the flash area");

    QByteArray image(kAreaOffset, '\xff');
    image += *blob;
    QSaveFile out(imagePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() || !out.commit())
        return Fail("the image cannot be written");
    std::printf("factory calibration of serial %d, %d points, dated %lld\n", cal.SerialNumber, kPoints,
                static_cast<long long>(cal.DateOfCal.toSecsSinceEpoch()));
    return 0;
}
