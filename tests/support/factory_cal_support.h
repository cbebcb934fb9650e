#pragma once
// Factory calibrations on the emulated instrument: a blob put straight into
// its flash, the connection file switched between standards, and a port-1
// calibration measured with ideal standards through the device object, as
// the factory measures one through its test set.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QSaveFile>
#include <QString>

#include "application_settings.h"
#include "kvemu_client.h"
#include "vna_calibration.h"
#include "vna_device.h"
#include "vna_stimulus.h"

namespace factorycal {

// Where the instrument keeps the blob.
constexpr long kAreaOffset = 0xC0000;

inline void PutBlob(const QByteArray& blob, int device = 0)
{
    ASSERT_EQ(kvemu::Emulator()->flash_set(device, kAreaOffset, reinterpret_cast<const unsigned char*>(blob.constData()),
                                           blob.size()),
              0);
}

// Replaces the emulator's connection file whole, by rename, as it expects.
inline void Attach(const QString& connectionFile, const QByteArray& text)
{
    QSaveFile out(connectionFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    ASSERT_TRUE(out.commit());
}

// A port-1 SOL calibration over s, dated date, measured through device (open,
// the measurement thread stopped) with the emulator's ideal standards
// switched in connectionFile; saved to path.
inline void MeasureOnePort(VNADevice& device, const VNAStimulus& s, const QString& connectionFile,
                           const QDateTime& date, const QString& path)
{
    VNACalibration cal;
    cal.SetCalType(VNACalTypeSOL, 0);
    cal.SetStimulus(s);
    ASSERT_TRUE(device.Configure(s, true, true, false, false, false, false));
    const char* reflects[VNACalibration::OnePortSteps] = {"short", "open", "load"};
    for (int k = 0; k < VNACalibration::OnePortSteps; ++k) {
        Attach(connectionFile, QByteArray("port1 = ") + reflects[k] + "\n");
        cal.OnePortMS[k] = device.GetSweep().S11;
        // Any ID of the empty kit: the ideal standard of the step.
        cal.OnePortStdMap[k].AddStd(1, 0.0, 1e12);
    }
    cal.DateOfCal = date;
    cal.loaded = true;
    QFile::remove(path);
    ApplicationSettings settings(path);
    cal.Save(settings);
}

} // namespace factorycal
