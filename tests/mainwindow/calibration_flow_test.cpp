// Calibrations made through the window on the emulated instrument: the setup
// dialog, the step buttons with the standards switched at the ports, the
// file, the restart with the new corrections, and unloading and loading the
// saved file; then the load checks, the switches, the stimulus, the
// properties, the kit manager and the remote dialog's close.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <complex>

#include "application_settings.h"
#include "cal_setup_dlg.h"
#include "calibration_control_panel.h"
#include "calibration_properties_dialog.h"
#include "calkit_wizard.h"
#include "connection_switch.h"
#include "dialog_driver.h"
#include "menu_places.h"
#include "modal_answerer.h"
#include "mutex_locker.h"
#include "preferences.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "touchstone.h"
#include "vna_calkit_catalogue.h"
#include "vna_channel.h"
#include "vna_lib.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

using Cplx = std::complex<double>;

const QString kKitName = QStringLiteral("Bench Kit");
constexpr int kPoints = 21;

// A file of constant S-parameters between two frequencies that cover every sweep.
QString WriteNetwork(const QString& path, Cplx s11, Cplx s21 = 0.0, Cplx s12 = 0.0, Cplx s22 = 0.0)
{
    SParameters data;
    data.S11 = {s11, s11};
    data.S21 = {s21, s21};
    data.S12 = {s12, s12};
    data.S22 = {s22, s22};
    QString error;
    EXPECT_TRUE(StoreSNPFile(path, QVector<double>{1e6, 50e9}, data, path.endsWith(".s1p"), 0, error))
        << error.toStdString();
    return path;
}

CalKitStandardInfo DataStandard(int id, const QString& file)
{
    CalKitStandardInfo s;
    s.ID = id;
    s.Type = VNAStandardData;
    s.Description = QFileInfo(file).baseName();
    s.DataFileName = QFileInfo(file).baseName();
    bool onePort = false;
    QString error;
    EXPECT_TRUE(LoadS2PFile(file, true, s.DataFreqs, s.data, onePort, error)) << error.toStdString();
    s.DataReflectOnly = onePort;
    return s;
}

struct Standards {
    QString shortFile, openFile, loadFile;
};

// The operator's kit: data-based short, open and load (the very files the
// emulator presents) and a flush thru.
void WriteKit(const QString& folder, const Standards& files)
{
    VNACalKit kit;
    kit.name = kKitName;
    kit.Description = QStringLiteral("bench standards");
    kit.standards = {DataStandard(1, files.shortFile), DataStandard(2, files.openFile),
                     DataStandard(3, files.loadFile)};
    CalKitStandardInfo thru;
    thru.ID = 4;
    thru.Type = VNAStandardThru;
    thru.Description = QStringLiteral("flush thru");
    kit.standards.append(thru);
    kit.PutStandardInClass(1, CalClassShort);
    kit.PutStandardInClass(2, CalClassOpen);
    kit.PutStandardInClass(3, CalClassLoad);
    kit.PutStandardInClass(4, CalClassThru);
    ApplicationSettings settings(QDir(folder).filePath(kKitName + calKitFileExt));
    kit.Save(settings);
    ASSERT_EQ(settings.Sync(), QSettings::NoError);
}

// Presses the button with this text inside the group box with this title.
bool PressIn(QWidget* dialog, const QString& group, const QString& text)
{
    for (QGroupBox* box : dialog->findChildren<QGroupBox*>())
        if (box->title() == group)
            return PressButton(box, text);
    return false;
}

void Activate(QComboBox* combo, int index)
{
    ASSERT_GE(index, 0);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

class CalWindowTest : public WindowTest {
protected:
    std::string Config() const override
    {
        return "KV7100_EMU_DEVICES=10000001\nKV7100_EMU_ERRORS=" + m_errors + "\nKV7100_EMU_NOISE=0\n"
               "KV7100_EMU_CONNECT=" +
               m_connect.toStdString() + "\n";
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_connect = m_dir.filePath("connect.txt");
        ASSERT_TRUE(kvemu::WriteConnectionFile(m_connect, ""));
        m_devices = "10000001";
        WindowTest::SetUp();
        if (HasFatalFailure())
            return;
        Hidden::Set(false);
        Preferences::Get()->ShowStdSelectorOneStd = false;
        const QString kits = m_dir.filePath("kits");
        ASSERT_TRUE(QDir().mkpath(kits));
        SetDefaultUserDirectory(userCalKitDirectoryKey, kits);
        SetDefaultUserDirectory("DefaultCalSetSaveDirectory", m_dir.path());
        m_std.shortFile = WriteNetwork(m_dir.filePath("short.s1p"), -1.0);
        m_std.openFile = WriteNetwork(m_dir.filePath("open.s1p"), 1.0);
        m_std.loadFile = WriteNetwork(m_dir.filePath("load.s1p"), 0.0);
        WriteKit(kits, m_std);
    }

    // The standards and devices at the ports, as the operator swaps them.
    void Attach(const QString& description) { ASSERT_TRUE(kvemu::WriteConnectionFile(m_connect, description.toStdString())); }

    // The active trace shows meas: the thread sweeps the ports the traces need.
    MainWindow& OpenMeasuring(VNASweepType sweep, VNATraceMeas meas = VNATraceMeasS11)
    {
        MainWindow& w = Open();
        EXPECT_TRUE(w.device.Connected());
        w.MeasStop();
        {
            MutexLocker lock(w.traceMutex);
            w.GetActiveTrace()->SetMeas(meas);
        }
        VNAStimulus& s = w.activeChannel->Stimulus;
        s.SweepType = sweep;
        s.StartFreq = 10e6;
        s.StopFreq = 6e9;
        s.SweepPoints = kPoints;
        s.IFBW = 10e3;
        w.MeasStart();
        return w;
    }

    // The corrected data of a whole sweep of what is attached now.
    SParameters MeasureCorrected(MainWindow& w, const QString& description)
    {
        w.MeasStop();
        Attach(description);
        // The thread reports its diagnostics after each whole sweep.
        int sweeps = 0;
        QObject context;
        QObject::connect(&w, &MainWindow::updateDiagnosticsSignal, &context, [&] { ++sweeps; },
                         Qt::QueuedConnection);
        w.MeasStart();
        EXPECT_TRUE(WaitUntil([&] { return sweeps >= 2; }, 120000));
        w.MeasStop();
        SParameters out = w.activeChannel->MeasCal;
        w.MeasStart();
        return out;
    }

    QTemporaryDir m_dir;
    QString m_connect;
    std::string m_errors = "default";
    Standards m_std;
};

double MaxError(const CplxVector& v, Cplx expected)
{
    double worst = v.isEmpty() ? 1e9 : 0.0;
    for (const Cplx& x : v)
        worst = std::max(worst, std::abs(x - expected));
    return worst;
}

struct FlowRow {
    const char* name;
    VNACalType type;
    int port;
    VNASweepType sweep;
};

// The setup dialog chooses type, kit and port and confirms.
void AnswerSetup(CalSetupDlg* d, const FlowRow& row)
{
    const QList<QComboBox*> combos = d->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 3);
    Activate(combos[0], combos[0]->findData(int(row.type)));
    Activate(combos[1], combos[1]->findData(kKitName));
    if (row.type == VNACalTypeSOL)
        Activate(combos[2], row.port);
    ASSERT_TRUE(PressButton(d, "OK"));
}

TEST_F(CalWindowTest, CalibrationsMadeInTheWindowCorrectAKnownDevice)
{
    const FlowRow rows[] = {
        {"sol_port1", VNACalTypeSOL, 0, VNASweepTypeLinear},
        {"sol_port2", VNACalTypeSOL, 1, VNASweepTypeLinear},
        {"sol_log", VNACalTypeSOL, 0, VNASweepTypeLog},
        {"solt", VNACalTypeSOLT, 0, VNASweepTypeLinear},
        {"solr", VNACalTypeSOLR, 0, VNASweepTypeLinear},
    };
    // The known devices: one reflection, an asymmetric two-port, and a
    // lossy, slightly mismatched line as the unknown thru.
    const Cplx gamma(0.3, -0.4);
    const Cplx s11(0.2, 0.1), s21(0.5, -0.3), s12(0.4, 0.2), s22(-0.1, 0.3);
    const QString reflection = WriteNetwork(m_dir.filePath("dut.s1p"), gamma);
    const QString twoPort = WriteNetwork(m_dir.filePath("dut.s2p"), s11, s21, s12, s22);
    const QString line = WriteNetwork(m_dir.filePath("line.s2p"), Cplx(0.02, 0.01), Cplx(0.6, -0.5),
                                      Cplx(0.6, -0.5), Cplx(0.02, 0.01));

    for (const FlowRow& row : rows) {
        SCOPED_TRACE(row.name);
        MainWindow& w = OpenMeasuring(row.sweep, row.port == 0 ? VNATraceMeasS11 : VNATraceMeasS22);
        const QString file = m_dir.filePath(QString("%1.vnacal").arg(row.name));
        const bool twoPortCal = row.type != VNACalTypeSOL;
        const QString portKey = row.port == 0 ? "port1" : "port2";

        QSignalSpy shown(&w, &MainWindow::updatePlotsSignal);
        int steps = 0;
        auto reflect = [&](QDialog* d, const QString& group, const QString& button, const QString& standard) {
            const QString at = twoPortCal ? QString("port1 = %1\nport2 = %1\n").arg(standard)
                                          : QString("%1 = %2\n").arg(portKey, standard);
            Attach(at);
            EXPECT_TRUE(group.isEmpty() ? PressButton(d, button) : PressIn(d, group, button)) << button.toStdString();
            ++steps;
        };
        DialogDriver<CalSetupDlg> setup([&](CalSetupDlg* d) { AnswerSetup(d, row); });
        std::unique_ptr<DialogDriver<SOLCalDlg>> sol;
        std::unique_ptr<DialogDriver<SOLTCalDlg>> solt;
        if (!twoPortCal) {
            sol = std::make_unique<DialogDriver<SOLCalDlg>>([&](SOLCalDlg* d) {
                reflect(d, "", "Short", m_std.shortFile);
                // The standard just measured is what the active trace shows.
                const CplxVector& shownData = row.port == 0 ? w.activeChannel->MeasAvg.S11 : w.activeChannel->MeasAvg.S22;
                const CplxVector& cached = row.port == 0 ? d->Frame().Cache.S11 : d->Frame().Cache.S22;
                EXPECT_EQ(shownData, cached);
                reflect(d, "", "Open", m_std.openFile);
                reflect(d, "", "Load", m_std.loadFile);
                EXPECT_TRUE(PressButton(d, "OK"));
            });
        } else {
            solt = std::make_unique<DialogDriver<SOLTCalDlg>>([&](SOLTCalDlg* d) {
                for (const QString& port : {QString("Port 1"), QString("Port 2")}) {
                    reflect(d, port, "Short", m_std.shortFile);
                    reflect(d, port, "Open", m_std.openFile);
                    reflect(d, port, "Load", m_std.loadFile);
                }
                Attach(row.type == VNACalTypeSOLR ? "between = " + line + "\n" : QString("between = thru\n"));
                EXPECT_TRUE(PressButton(d, "Thru"));
                ++steps;
                EXPECT_TRUE(PressButton(d, "OK"));
            });
        }
        FileAnswer answer(file);
        w.calStartNewCalibration();
        ASSERT_TRUE(setup.Found());
        ASSERT_TRUE(sol ? sol->Found() : solt->Found());
        EXPECT_GE(shown.count(), steps);

        // Installed, named after its file, measuring again.
        VNAChannel* ch = w.activeChannel;
        ASSERT_TRUE(ch->calibration.CorrectionsLoaded());
        EXPECT_EQ(ch->calibration.name, QString(row.name));
        EXPECT_EQ(ch->Stimulus, ch->calibration.stimulus);
        EXPECT_TRUE(w.measRunning);

        // The file holds the whole calibration.
        VNACalibration saved;
        {
            ApplicationSettings settings(file);
            bool ok = false;
            QString error;
            saved.Load(settings, ok, error);
            ASSERT_TRUE(ok) << error.toStdString();
        }
        EXPECT_EQ(saved.CalType, row.type);
        EXPECT_EQ(saved.SerialNumber, w.device.GetSerialNumber());
        if (twoPortCal) {
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(saved.MS[i].size(), kPoints) << i;
            const int switchTerms = row.type == VNACalTypeSOLR ? kPoints : 0;
            EXPECT_EQ(saved.SwitchTermsFwd.size(), switchTerms);
            EXPECT_EQ(saved.GammaRev.size(), switchTerms);
        } else {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(saved.OnePortMS[i].size(), kPoints) << i;
        }

        // The corrected device, installed, after unloading, and loaded again.
        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            if (twoPortCal) {
                const SParameters m = MeasureCorrected(w, "between = " + twoPort + "\n");
                EXPECT_LT(MaxError(m.S11, s11), 1e-3);
                EXPECT_LT(MaxError(m.S21, s21), 1e-3);
                EXPECT_LT(MaxError(m.S12, s12), 1e-3);
                EXPECT_LT(MaxError(m.S22, s22), 1e-3);
            } else {
                const SParameters m = MeasureCorrected(w, QString("%1 = %2\n").arg(portKey, reflection));
                EXPECT_LT(MaxError(row.port == 0 ? m.S11 : m.S22, gamma), 1e-3);
            }
        };
        check("installed");
        w.calUnload();
        EXPECT_FALSE(ch->calibration.CorrectionsLoaded());
        const SParameters raw = MeasureCorrected(w, QString("%1 = %2\n").arg(portKey, reflection));
        EXPECT_GT(MaxError(row.port == 0 ? raw.S11 : raw.S22, gamma), 1e-2) << "uncorrected";
        w.calLoad(w.activeChannelIndex, file, true, false);
        ASSERT_TRUE(ch->calibration.CorrectionsLoaded());
        check("loaded");
        Close();
    }
}

} // namespace
