#pragma once
// The emulated instrument and the emulated uCal module, coupled: every
// switch of the module writes the connection file the instrument reads. The
// module is reached through the port seam.

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include <complex>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "cal_dialog_fixture.h"
#include "cal_measurement_frame.h"
#include "maury_ucal.h"
#include "ucal_emulator.h"

namespace ucaltest {

using Cplx = std::complex<double>;
constexpr char kSeam[] = "TRACEBENCH_UCAL_PORT";

// The module's characterization grid: 10 MHz steps, so that the
// calibration's points below lie on it.
constexpr double kGridStart = 40e6;  // the instrument's lowest
constexpr double kGridStop = 6.04e9;
constexpr int kGridPoints = 601;

inline VNAStimulus Stimulus()
{
    VNAStimulus s;
    s.StartFreq = kGridStart;
    s.StopFreq = kGridStop;
    s.SweepPoints = 11;
    s.IFBW = 10e3;
    return s;
}

class UCalTest : public kvemu::EmulatorTest {
protected:
    virtual std::string Errors() const { return "ideal"; }

    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_ERRORS=" + Errors() + "\nKV7100_EMU_NOISE=0\nKV7100_EMU_CONNECT="
               + ConnectFile().toStdString() + "\n";
    }

    QString ConnectFile() const { return m_dir.filePath("connection.txt"); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        EmulatorTest::SetUp();
        if (HasFatalFailure())
            return;
        Hidden::Set(false);
        SysErr::ClearErrors();
        ASSERT_TRUE(device.Connect());
        options.start = kGridStart;
        options.stop = kGridStop;
        options.points = kGridPoints;
        options.connectFile = ConnectFile().toStdString();
        options.link = m_dir.filePath("ucal").toStdString();
        qputenv(kSeam, m_dir.filePath("ucal").toLocal8Bit());
    }

    void TearDown() override
    {
        module.reset();
        emulator.reset();
        qunsetenv(kSeam);
        device.Disconnect();
        EmulatorTest::TearDown();
    }

    // Starts the module's emulator with options, and connects the driver
    // when connect is set.
    void StartModule(bool connect = true)
    {
        emulator = std::make_unique<ucalemu::Emulator>(options);
        std::string error;
        ASSERT_TRUE(emulator->Start(error)) << error;
        if (!connect)
            return;
        const QList<QSerialPortInfo> ports = MauryUCal::FindDevices();
        ASSERT_EQ(ports.size(), 1);
        module = std::make_unique<MauryUCal>(ports.first());
        ASSERT_TRUE(module->Connect());
    }

    void Control(const std::string& line)
    {
        std::string error;
        ASSERT_TRUE(emulator->Control(line, error)) << error;
    }

    // The commands the module received since the last call.
    QStringList Commands()
    {
        EXPECT_TRUE(emulator->WaitIdle(60000));
        QStringList out;
        for (const std::string& c : emulator->Commands())
            out << QString::fromStdString(c);
        emulator->ClearTranscript();
        return out;
    }

    // The module's factory kit, as the electronic calibration builds it.
    VNACalKit FactoryKit()
    {
        EXPECT_TRUE(module->ReadFactoryCalibration());
        return MauryExtractFactoryCalKit(*module);
    }

    VNACalibration MakeCal(VNACalType type, const VNACalKit& kit, int vnaPort = 0, int uCalPort = 0)
    {
        VNACalibration cal;
        cal.SetStimulus(Stimulus());
        cal.SetCalType(type, vnaPort);
        cal.SetCalKit(kit);
        cal.SetUCalPort(uCalPort);
        return cal;
    }

    // Replaces the connection file: what the instrument measures from now on.
    void Present(const QString& description)
    {
        QSaveFile file(ConnectFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(description.toUtf8());
        ASSERT_TRUE(file.commit());
    }

    // One sweep of both ports at the calibration's settings.
    SParametersRaw Sweep(const VNACalibration& cal)
    {
        QDialog owner;
        CalMeasurementFrame frame(device, cal, &owner);
        SParametersRaw raw;
        const VNAStimulus stimulus = cal.stimulus;
        EXPECT_TRUE(frame.MeasureStandard(raw, {}, [&](VNADevice& d) {
            d.Configure(stimulus, true, true, true, true, false, false);
        }));
        return raw;
    }

    // A standard's data at the calibration's frequencies.
    static SParameters DataAt(const CalKitStandardInfo& s, const VNAStimulus& stim)
    {
        return InterpolateSParams(s.data, s.DataFreqs, stim.GetFreqVector());
    }

    QTemporaryDir m_dir;
    VNADevice device;
    ucalemu::Options options;
    std::unique_ptr<ucalemu::Emulator> emulator;
    std::unique_ptr<MauryUCal> module;
};

inline double MaxDiff(const CplxVector& a, const CplxVector& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    double worst = 0.0;
    for (int i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

} // namespace ucaltest
