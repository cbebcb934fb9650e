// The window's fixture corrections with the measurement thread sweeping the
// emulated instrument: the port extension measured through the dialog moves
// the reference plane to the end of a line, and changing the networks while
// the thread runs stays clean (run under the tsan preset as well).
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTemporaryDir>

#include <cmath>
#include <complex>

#include "dialog_driver.h"
#include "mutex_locker.h"
#include "port_extension_dialog.h"
#include "test_env.h"
#include "touchstone.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class SweepingFixtureTest : public WindowTest {
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_ERRORS=ideal\nKV7100_EMU_NOISE=0\n";
    }

    void SetUp() override
    {
        m_devices = "10000001";
        WindowTest::SetUp();
    }

    // An open at the end of a line of one-way delay and a loss of
    // lossAt1GHz * sqrt(f / 1 GHz) dB, 1 MHz apart up to 7 GHz.
    QString WriteOpenBehindLine(double delay, double lossAt1GHz)
    {
        QVector<double> freqs;
        SParameters s;
        for (double f = 1e6; f <= 7e9; f += 1e6) {
            freqs.append(f);
            const double lossDb = lossAt1GHz * std::sqrt(f / 1e9);
            s.S11.append(std::polar(std::pow(10.0, -2.0 * lossDb / 20.0), -2.0 * kPi * f * 2.0 * delay));
        }
        s.S21 = s.S12 = s.S22 = CplxVector(freqs.size());
        const QString path = m_dir.filePath(QStringLiteral("line.s1p"));
        QString error;
        EXPECT_TRUE(StoreSNPFile(path, freqs, s, true, 0, error)) << error.toStdString();
        return path;
    }

    // Channel 0 over 50 MHz to 6 GHz with its first trace and a phase trace
    // of the same reflection; returns the phase trace.
    int SetUpReflectionTraces(MainWindow& w, VNATraceMeas meas)
    {
        w.MeasStop();
        int index = 0;
        VNATrace* phase = w.InternalCreateTrace(index);
        {
            MutexLocker lock(w.traceMutex);
            VNAChannel* ch = w.GetChannel(0);
            ch->Stimulus.StartFreq = 50e6;
            ch->Stimulus.StopFreq = 6e9;
            ch->Stimulus.SweepPoints = 201;
            w.GetTrace(0)->SetMeas(meas);
            phase->SetChannel(0);
            phase->SetMeas(meas);
            phase->SetFormat(VNATraceFormatPhaseDeg);
            w.traceChannelMapper.SetPos(0, 1, index);
        }
        w.MeasStart();
        return index;
    }

    QTemporaryDir m_dir;
};

TEST_F(SweepingFixtureTest, AMeasuredOpenReadsAsAnOpenAtTheNewPlane)
{
    const double delay = 150e-12;
    const QString line = WriteOpenBehindLine(delay, 0.4);
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    for (int port = 0; port < 2; ++port) {
        SCOPED_TRACE(port);
        const std::string connection = "port" + std::to_string(port + 1) + " = " + line.toStdString() + "\n";
        ASSERT_EQ(kvemu::Connect(-1, connection), 0);
        const int phaseTrace = SetUpReflectionTraces(w, port == 0 ? VNATraceMeasS11 : VNATraceMeasS22);

        const QString button = QStringLiteral("measurePort%1Open").arg(port + 1);
        DialogDriver<VNAPortExtensionDialog> driver([&](VNAPortExtensionDialog* d) {
            d->findChild<KVPushButton*>(button)->click();
            PressButton(d, QStringLiteral("OK"));
        });
        // A warning in place of the measurement fails the test and is closed.
        QString warning;
        DialogDriver<QMessageBox> unexpected([&](QMessageBox* box) {
            warning = box->text();
            box->accept();
        });
        w.calConfigurePortExtension();
        unexpected.Stop();
        ASSERT_TRUE(driver.Found());
        EXPECT_TRUE(warning.isEmpty()) << warning.toStdString();
        EXPECT_TRUE(w.measRunning) << "restarted after the dialog";
        EXPECT_NEAR(w.activeChannel->portExtension.Delay[port], delay, 1e-3 * delay);

        w.calConfigurePortExtensionEnabled(true);
        // Every point of a sweep taken after the switch reads 0 dB and 0 degrees.
        auto flat = [&] {
            MutexLocker lock(w.traceMutex);
            const QVector<double>& mag = w.GetTrace(0)->y;
            const QVector<double>& deg = w.GetTrace(phaseTrace)->y;
            if (mag.size() != 201 || deg.size() != 201)
                return false;
            for (int i = 0; i < 201; ++i)
                if (std::fabs(mag[i]) > 0.1 || std::fabs(deg[i]) > 5.0)
                    return false;
            return true;
        };
        EXPECT_TRUE(WaitUntil(flat));

        w.MeasStop();
        w.activeChannel->portExtension.Clear();
        w.MeasStart();
    }
}

TEST_F(SweepingFixtureTest, ChangingFixturesWhileTheThreadSweepsIsClean)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.measRunning);
    const QString net = testenv::DataDir() + QStringLiteral("/touchstone/ma_ghz.s2p");
    w.MeasStop();
    w.activeChannel->Stimulus.StartFreq = 1e9;
    w.activeChannel->Stimulus.StopFreq = 3e9;
    w.MeasStart();
    const long before = kvemu::StepCount(0);
    for (int i = 0; i < 40; ++i) {
        const bool on = i % 2 == 0;
        w.calDeembedLoadPort1(net);
        w.calEmbedLoadPort2(net);
        w.calDeembedEnabled(on);
        w.calEmbedEnabled(!on);
        w.calConfigurePortExtensionEnabled(on);
        QTest::qWait(5);
        if (i % 3 == 0) {
            w.calDeembedClearPort1();
            w.calEmbedClearPort2();
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return kvemu::StepCount(0) > before; }));
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

} // namespace
