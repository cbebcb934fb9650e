// A factory calibration measured through the emulator's imperfect test set,
// written to its flash and brought in by a connect, corrects the next
// sweeps; with the preference off the data stay raw.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <complex>
#include <cstdlib>

#include "acquisition_core.h"
#include "application_settings.h"
#include "error_queue.h"
#include "factory_cal_support.h"
#include "kvemu_client.h"
#include "mutex_locker.h"
#include "preferences.h"
#include "spin_event_loop.h"
#include "vna_calibration.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "vna_meas.h"

namespace {

class FactoryCalCorrectionTest : public kvemu::EmulatorTest {
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_NOISE=0\nKV7100_EMU_ERRORS=default\nKV7100_EMU_CONNECT="
               + Folder() + "/ports.txt\n";
    }

    static std::string Folder() { return std::string(std::getenv("HOME")) + "/factory_correction"; }

    void SetUp() override
    {
        QDir().mkpath(QString::fromStdString(Folder()));
        QDir(GetFactoryCalFolder()).removeRecursively();
        Attach("");
        kvemu::EmulatorTest::SetUp();
        VNAStimulus& s = core.channels[0]->Stimulus;
        s.StartFreq = 100e6;
        s.StopFreq = 6e9;
        s.SweepPoints = 21;
        s.IFBW = 100e3;
        // Channel data are computed for the channels that traces show.
        int index = -1;
        VNATrace* trace = core.InternalCreateTrace(index);
        trace->SetChannel(0);
        trace->SetMeas(VNATraceMeasS11);
        core.traceChannelMapper.SetPos(0, core.traceChannelMapper.GetNextAvailablePos(0), index);
    }

    void TearDown() override
    {
        core.MeasStop();
        core.device.Disconnect();
        Preferences::Get()->UseFactoryCal = true;
        kvemu::EmulatorTest::TearDown();
    }

    static QString ConnectionFile() { return QString::fromStdString(Folder()) + QStringLiteral("/ports.txt"); }

    static void Attach(const QByteArray& text) { factorycal::Attach(ConnectionFile(), text); }

    // A port-1 calibration over channel 1's stimulus, stored as a file.
    QString MeasureFactoryCal(const QDateTime& date)
    {
        const QString path = QString::fromStdString(Folder()) + QStringLiteral("/factory.vnacal");
        factorycal::MeasureOnePort(core.device, core.channels[0]->Stimulus, ConnectionFile(), date, path);
        return path;
    }

    // Channel 1's S11 after a few passes of the measurement thread.
    CplxVector MeasureS11()
    {
        std::atomic<int> passes{0};
        QObject context;
        QObject::connect(&core, &AcquisitionCore::updateDiagnosticsSignal, &context,
                         [&](double, double, double, int) { ++passes; });
        core.MeasStart();
        EXPECT_TRUE(spin::Until([&] { return passes >= 3; }));
        core.MeasStop();
        MutexLocker lock(core.traceMutex);
        return core.channels[0]->MeasWork.S11;
    }

    static double WorstDistance(const CplxVector& v, std::complex<double> expected)
    {
        double worst = v.isEmpty() ? 1e9 : 0.0;
        for (const auto& x : v)
            worst = std::max(worst, std::abs(x - expected));
        return worst;
    }

    AcquisitionCore core;
};

TEST_F(FactoryCalCorrectionTest, ConnectBringsAFactoryCalibrationThatCorrects)
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    ASSERT_TRUE(core.device.Connect());
    const QString path = MeasureFactoryCal(date);
    ASSERT_TRUE(core.device.WriteFactoryCal(path, date));
    core.device.Disconnect();

    Attach("port1 = open\n");
    ASSERT_TRUE(core.RunConnectWorker());
    ASSERT_TRUE(core.factoryCalOnDevice.load()) << SysErr::GetNextErrorAsString().toStdString();

    // The open reads 1 once corrected; raw, the test set's errors show.
    EXPECT_LT(WorstDistance(MeasureS11(), 1.0), 1e-3);
    Preferences::Get()->UseFactoryCal = false;
    EXPECT_GT(WorstDistance(MeasureS11(), 1.0), 0.05);
}

} // namespace
