// The uCal commands of the window on the emulated instrument coupled with
// the emulated module: an electronic calibration from the setup dialog to
// the corrected measurement, the restart after every outcome, the refused
// user characterization, and the menu entries.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <complex>
#include <thread>

#include "calibration_control_panel.h"
#include "dialog_driver.h"
#include "ecal_measure_dlg.h"
#include "ecal_setup_dlg.h"
#include "error_queue.h"
#include "maury_ucal.h"
#include "maury_ucal_controls_dlg.h"
#include "menu_places.h"
#include "modal_answerer.h"
#include "ucal_emulator.h"
#include "vna_channel.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

using Cplx = std::complex<double>;
// Names the environment variable through which the window finds the module's port. SetUp sets it
// to the same path the emulator receives as its link, and TearDown unsets it so that later tests
// in the process do not inherit it.
constexpr char kSeam[] = "TRACEBENCH_UCAL_PORT";

// A two-port with every parameter different, and a one-port.
const char* const kTwoPort =
    "# Hz S RI R 50\n"
    "1e6 0.2 0.1 0.5 -0.3 0.45 -0.25 -0.1 0.3\n"
    "50e9 0.2 0.1 0.5 -0.3 0.45 -0.25 -0.1 0.3\n";
// The numbers of kTwoPort in the column order of a Touchstone two-port: S11, S21, S12, S22. The
// test casts the array index to VNATraceMeas, so that enum has to run in the same order.
const Cplx kTwoPortS[4] = {{0.2, 0.1}, {0.5, -0.3}, {0.45, -0.25}, {-0.1, 0.3}};
// Both rows carry the same values, so the device is flat from 1 MHz to 50 GHz and one expected
// number serves every sweep point.
const char* const kOnePort = "# Hz S RI R 50\n1e6 0.3 -0.4\n50e9 0.3 -0.4\n";
const Cplx kOnePortS11{0.3, -0.4};

class UCalWindowTest : public WindowTest {
protected:
    // Noise is switched off because the tests compare corrected data to within 1e-3. The
    // connection file named here is the one Present() rewrites and the one the module's emulator
    // receives in m_options.
    std::string Config() const override
    {
        return WindowTest::Config() + "KV7100_EMU_ERRORS=default\nKV7100_EMU_NOISE=0\nKV7100_EMU_CONNECT="
               + Path("connection.txt").toStdString() + "\n";
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // The base SetUp counts the instruments in m_devices to store their factory calibrations, so
    // the serial number has to be set before that call. The module itself is not started here,
    // which leaves a test free to change m_options or to run without one.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_devices = "10000001";
        WindowTest::SetUp();
        qputenv(kSeam, Path("ucal").toLocal8Bit());
        m_options.connectFile = Path("connection.txt").toStdString();
        m_options.link = Path("ucal").toStdString();
        // 601 points from 40 MHz to 6.04 GHz are 10 MHz apart. The 11 points of OpenWindow() are
        // 600 MHz apart, so each of them falls on a module grid point (every 60th).
        m_options.start = 40e6;
        m_options.stop = 6.04e9;
        m_options.points = 601;
    }

    // The window closes first, while the module it may still hold open exists. The base TearDown
    // calls Close() again, which returns at once because the window is already gone.
    void TearDown() override
    {
        Close();
        m_emulator.reset();
        qunsetenv(kSeam);
        WindowTest::TearDown();
    }

    // The options are handed over at construction, so wiring changes have to come before this
    // call. Loops reset m_emulator before calling again: otherwise the new emulator would be built
    // on the same link path while the old one still lived.
    void StartModule()
    {
        m_emulator = std::make_unique<ucalemu::Emulator>(m_options);
        std::string error;
        ASSERT_TRUE(m_emulator->Start(error)) << error;
    }

    // The active channel sweeps the module's grid at 11 points.
    MainWindow& OpenWindow()
    {
        MainWindow& w = Open();
        // Channel fields are edited with the measurement thread stopped, as in WhileStopped() of
        // the fixture.
        w.MeasStop();
        VNAStimulus& s = w.activeChannel->Stimulus;
        s.StartFreq = 40e6;
        s.StopFreq = 6.04e9;
        s.SweepPoints = 11;
        s.IFBW = 10e3;
        w.MeasStart();
        return w;
    }

    // The instrument measures description from now on.
    void Present(const QString& description)
    {
        // QSaveFile writes to a temporary file and renames it on commit, so the emulator never
        // reads a half-written description.
        QSaveFile file(Path("connection.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(description.toUtf8());
        ASSERT_TRUE(file.commit());
    }

    // The active channel's corrected data, a few sweeps after now (a sweep
    // of 11 points takes a few dozen captures).
    SParameters Measured(MainWindow& w)
    {
        // The count is taken on entry, so a caller must have called Present() before. Waiting for
        // more than 300 further captures spans several sweeps and flushes out points measured on
        // the previous device.
        const double start = kvemu::Get(0, "captures");
        EXPECT_TRUE(WaitUntil([&] { return kvemu::Get(0, "captures") > start + 300; }));
        // The thread is stopped around the copy so that it cannot change the data halfway through.
        w.MeasStop();
        SParameters s = w.activeChannel->MeasCal;
        w.MeasStart();
        return s;
    }

    // Declared before m_emulator and therefore destroyed after it: the directory holding the link
    // and the connection file outlives the emulator.
    QTemporaryDir m_dir;
    ucalemu::Options m_options;
    std::unique_ptr<ucalemu::Emulator> m_emulator;
};

double WorstOver(const CplxVector& v, Cplx expected)
{
    // An empty vector gives 1e9 rather than 0, so missing data fails the comparison instead of
    // passing as a perfect match.
    double worst = v.isEmpty() ? 1e9 : 0.0;
    for (const Cplx& x : v)
        worst = std::max(worst, std::abs(x - expected));
    return worst;
}

TEST_F(UCalWindowTest, AnElectronicCalibrationCorrectsAKnownDevice)
{
    struct Row {
        const char* name;
        bool solt;
        bool portBAtPort1;
    };
    // The second row changes m_options.wiring and nothing restores it, so a row that needs the
    // default wiring has to stand before it.
    const Row rows[] = {{"SOLT", true, false}, {"SOL, module port B at port 1", false, true}};
    {
        // The block closes both files, which flushes them to disk before the instrument is told to
        // read them.
        QFile two(Path("device.s2p"));
        ASSERT_TRUE(two.open(QIODevice::WriteOnly));
        two.write(kTwoPort);
        QFile one(Path("device.s1p"));
        ASSERT_TRUE(one.open(QIODevice::WriteOnly));
        one.write(kOnePort);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.portBAtPort1) {
            m_options.wiring[0] = ucalemu::PortB;
            m_options.wiring[1] = -1;
        }
        StartModule();
        MainWindow& w = OpenWindow();
        ASSERT_TRUE(w.measRunning);

        // The drivers have to exist before calStartNewECalibration(), which does not return until
        // its dialogs are done; the lambdas act on the dialogs from inside that call.
        DialogDriver<ECalSetupDlg> setup([&](ECalSetupDlg* d) {
            if (!row.solt) {
                // The combo boxes are picked by their order among the dialog's children, so adding
                // or moving one in the dialog changes what these indexes mean.
                QList<QComboBox*> combos = d->findChildren<QComboBox*>();
                combos[0]->setCurrentIndex(0);
                // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by
                // the user, so the signal is sent by hand.
                emit combos[0]->activated(0);
                combos[3]->setCurrentIndex(1);
            }
            PressButton(d, "OK");
        });
        bool measured = false;
        DialogDriver<ECalMeasureDlg> measure([&](ECalMeasureDlg* d) {
            auto* button = d->findChild<QPushButton*>();
            // The result is kept and checked after the command returns, so a button that never
            // becomes enabled is reported as a failure of its own.
            measured = WaitUntil([&] { return button->isEnabled(); });
            d->measPressed();
        });
        // The bool is formatted as a number, giving ecal1.vnacal for SOLT and ecal0.vnacal for
        // SOL. The calibration's name is expected to be this file name without its extension.
        const QString file = Path(QStringLiteral("ecal%1.vnacal").arg(row.solt));
        FileAnswer answer(file);
        w.calStartNewECalibration();
        EXPECT_TRUE(measured);
        ASSERT_TRUE(QFile::exists(file));
        const VNACalibration& cal = w.activeChannel->calibration;
        EXPECT_TRUE(cal.CorrectionsLoaded());
        EXPECT_TRUE(cal.IsECal());
        EXPECT_EQ(cal.name, QStringLiteral("ecal%1").arg(row.solt));
        EXPECT_EQ(cal.UCalPort, row.solt ? 0 : 1);
        // The kit came from the module's characterization.
        EXPECT_EQ(cal.kit.name, "EMU-35-MF");
        EXPECT_TRUE(w.measRunning);

        if (row.solt) {
            // The device replaces the module only after the calibration, which needs the module's
            // standards in front of the instrument.
            Present(QStringLiteral("between = device.s2p\n"));
            const SParameters s = Measured(w);
            for (int p = 0; p < 4; ++p)
                EXPECT_LT(WorstOver(s.GetSParam(VNATraceMeas(p)), kTwoPortS[p]), 1e-3) << "S" << p;
        } else {
            Present(QStringLiteral("port1 = device.s1p\n"));
            EXPECT_LT(WorstOver(Measured(w).S11, kOnePortS11), 1e-3);
        }
        Close();
        m_emulator.reset();
    }
}

TEST_F(UCalWindowTest, TheMeasurementRestartsWhateverTheOutcome)
{
    // A null fault leaves the module healthy. The fault string makes it ignore the I? command, so
    // the port opens but the module does not answer.
    const struct {
        const char* name;
        bool module;
        const char* fault;
        bool cancelSetup;
    } rows[] = {
        {"setup cancelled", true, nullptr, true},
        {"no module", false, nullptr, false},
        {"module silent", true, "fault silence I?", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.module) {
            StartModule();
            if (row.fault) {
                std::string error;
                ASSERT_TRUE(m_emulator->Control(row.fault, error)) << error;
            }
        }
        MainWindow& w = OpenWindow();
        const QString before = w.activeChannel->calibration.name;
        DialogDriver<ECalSetupDlg> setup(
            [&](ECalSetupDlg* d) { PressButton(d, row.cancelSetup ? QStringLiteral("Cancel") : QStringLiteral("OK")); });
        // The measuring dialog is not expected in any row. Should it appear, this driver rejects
        // it so that the test fails on Found() instead of hanging.
        DialogDriver<ECalMeasureDlg> measure([](ECalMeasureDlg* d) { d->reject(); });
        w.calStartNewECalibration();
        EXPECT_TRUE(setup.Found());
        EXPECT_FALSE(measure.Found());
        EXPECT_TRUE(w.measRunning);
        EXPECT_FALSE(w.activeChannel->calibration.CorrectionsLoaded());
        EXPECT_EQ(w.activeChannel->calibration.name, before);
        Close();
        m_emulator.reset();
    }
}

TEST_F(UCalWindowTest, AModuleGoneMidCalibrationInstallsNothing)
{
    StartModule();
    MainWindow& w = OpenWindow();
    const QString before = w.activeChannel->calibration.name;
    // The module's pty closes once it has been switched to its open standard.
    std::atomic<bool> gone{false};
    // The calibration blocks the test's own thread, so the module has to be pulled from a second
    // one, which watches the emulator's command log for the switch to the open.
    std::thread unplug([&] {
        const auto switchedToOpen = [&] {
            for (const std::string& c : m_emulator->Commands())
                if (c == "S20\n")
                    return true;
            return false;
        };
        // Against a hang only.
        for (int i = 0; i < 18000 && !switchedToOpen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asked again because the loop also ends on its time limit. In that case gone stays false
        // and the check after the join fails.
        if (switchedToOpen()) {
            m_emulator->Stop();
            gone = true;
        }
    });
    DialogDriver<ECalSetupDlg> setup([](ECalSetupDlg* d) { PressButton(d, "OK"); });
    QStringList boxes;
    DialogDriver<ECalMeasureDlg> measure([&](ECalMeasureDlg* d) {
        auto* button = d->findChild<QPushButton*>();
        ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); }));
        // Records the message boxes raised while measPressed() runs; its list is copied out before
        // it goes out of scope.
        ModalAnswerer answerer;
        d->measPressed();
        for (const auto& seen : answerer.seen)
            boxes << seen.title + ": " + seen.text;
        // A pass that failed may leave the dialog open, and calStartNewECalibration() would then
        // never return.
        if (d->isVisible())
            d->reject();
    });
    const QString file = Path(QStringLiteral("gone.vnacal"));
    FileAnswer answer(file);
    w.calStartNewECalibration();
    // Joined before the first ASSERT that could leave the test: destroying a joinable std::thread
    // terminates the process, and the thread still uses m_emulator, which TearDown resets.
    unplug.join();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(measure.Found());
    // Hidden, the pass's report goes to the queue instead of a box.
    EXPECT_EQ(boxes, QStringList());
    ASSERT_EQ(SysErr::GetErrorCount(), 1);
    EXPECT_EQ(SysErr::GetNextErrorAsString().toStdString(),
              "-200,Invalid operation;The uCal module is no longer connected. Cannot continue calibration.");
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(w.activeChannel->calibration.CorrectionsLoaded());
    EXPECT_EQ(w.activeChannel->calibration.name, before);
    EXPECT_TRUE(w.measRunning);
}

TEST_F(UCalWindowTest, UserCharacterizationNeedsAWorkingTwoPortCalibration)
{
    StartModule();
    MainWindow& w = OpenWindow();
    VNACalibration onePort;
    onePort.SetStimulus(w.activeChannel->Stimulus);
    onePort.SetCalType(VNACalTypeSOL, 0);
    // The flag is set by hand without any measured standard, so the calibration claims to be
    // loaded and the refusal has to come from its type.
    onePort.loaded = true;
    // Starts as a copy of the one-port and then changes type, so what it lacks is the measured
    // standards.
    VNACalibration emptyTwoPort = onePort;
    emptyTwoPort.SetCalType(VNACalTypeSOLT, 0);
    const struct {
        const char* name;
        VNACalibration cal;
    } rows[] = {{"none", VNACalibration()}, {"one-port", onePort}, {"two-port without standards", emptyTwoPort}};
    // With Hidden set, reports go to the error queue; the warning has to appear as a box for
    // ModalAnswerer to see it. The next SetUp turns hiding on again.
    Hidden::Set(false);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        w.MeasStop();
        w.activeChannel->calibration = row.cal;
        w.MeasStart();
        // A new answerer for each row, so the count of one covers this row's warning alone.
        ModalAnswerer answerer;
        w.showUCalUserCharacterization();
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, "Warning");
        EXPECT_EQ(answerer.seen[0].text, "A full 2-port calibration must be active to perform user "
                                         "characterization.\nPlease load a 2-port calibration and try again.");
        EXPECT_TRUE(w.measRunning);
    }
    // Over all three rows the port was never opened: the refusal comes before any contact with the
    // module.
    EXPECT_EQ(m_emulator->HostOpens(), 0);
}

TEST_F(UCalWindowTest, TheMenuEntriesReachTheirCommands)
{
    MainWindow& w = Open();
    // Entries are keyed by their own name, and those of a submenu by parent and name joined with a
    // slash, for example "Maury Microwave uCal/Direct Controls".
    QHash<QString, QAction*> actions;
    for (QAction* menu : w.mainMenuBar->actions())
        for (QAction* a : menu->menu()->actions()) {
            actions.insert(MenuPlaces::KeyOf(a), a);
            if (a->menu())
                for (QAction* sub : a->menu()->actions())
                    actions.insert(MenuPlaces::KeyOf(a) + "/" + MenuPlaces::KeyOf(sub), sub);
        }
    // Checked first because QHash's operator[] inserts a null pointer for a missing key, and
    // trigger() on it would crash.
    ASSERT_TRUE(actions.contains("Start New Calibration (Electronic)"));
    ASSERT_TRUE(actions.contains("Maury Microwave uCal/Direct Controls"));
    ASSERT_TRUE(actions.contains("Maury Microwave uCal/User Characterization"));
    {
        DialogDriver<ECalSetupDlg> setup([](ECalSetupDlg* d) { d->reject(); });
        actions["Start New Calibration (Electronic)"]->trigger();
        EXPECT_TRUE(setup.Found());
    }
    {
        DialogDriver<ECalSetupDlg> setup([](ECalSetupDlg* d) { d->reject(); });
        // The panel's signal is a second way to the same command and has to open the same setup
        // dialog.
        emit w.calibrationPanel->startNewECalibration();
        EXPECT_TRUE(setup.Found());
    }
    {
        DialogDriver<MauryUCalControlsDlg> controls([](MauryUCalControlsDlg* d) { d->reject(); });
        actions["Maury Microwave uCal/Direct Controls"]->trigger();
        EXPECT_TRUE(controls.Found());
    }
    Hidden::Set(false);
    ModalAnswerer answerer;
    actions["Maury Microwave uCal/User Characterization"]->trigger();
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].title, "Warning");
}

} // namespace
