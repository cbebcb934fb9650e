// The window's calibration commands on the emulated instrument: loading a
// file with its checks, unloading, the switches, the calibration's stimulus,
// the viewer, the menu and panel wiring, the properties and kit dialogs, and
// the end of a remote calibration the operator closed.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "calibration_control_panel.h"
#include "calibration_properties_dialog.h"
#include "calibration_window_fixture.h"
#include "calkit_wizard.h"
#include "menu_places.h"
#include "modal_answerer.h"
#include "solt_cal_dlg.h"

namespace {

using namespace calwindow;

// Goes into files that must look as if measured on another instrument. The mismatch rows hold only
// while this differs from the serial number the emulated device reports.
constexpr int kOtherSerial = 12345;

// A calibration file over stimulus, measured on serial.
QString WriteCalFile(const QString& path, const VNAStimulus& stimulus, int serial)
{
    // Builds the smallest one-port calibration that loads: a stimulus, a type, and for each of
    // three standards its data and a standard ID covering the whole sweep. Without the ID mapping
    // a load is refused, which the bad file below relies on.
    VNACalibration cal;
    cal.SetStimulus(stimulus);
    cal.SetCalType(VNACalTypeSOL, 0);
    cal.SerialNumber = serial;
    const int n = stimulus.SweepPoints;
    for (int i = 0; i < 3; ++i) {
        // The three standards get the constant values -1, 0 and 1, one per sweep point, so the
        // data length agrees with the stimulus saved beside it.
        cal.OnePortMS[i].fill(std::complex<double>(i - 1.0, 0.0), n);
        cal.OnePortStdMap[i].AddStd(i + 1, stimulus.StartFreq, stimulus.StopFreq);
    }
    ApplicationSettings settings(path);
    cal.Save(settings);
    // Sync forces the write and reports its status, so a disk failure shows up here and not later
    // as a puzzling load error. EXPECT is used because ASSERT cannot appear in a function that
    // returns a value.
    EXPECT_EQ(settings.Sync(), QSettings::NoError);
    return path;
}

QStringList Titles(const ModalAnswerer& answerer)
{
    // Keeps the order in which the boxes appeared, so comparing the list checks number, titles and
    // sequence at once.
    QStringList out;
    for (const auto& seen : answerer.seen)
        out << seen.title;
    return out;
}

QAction* CalibrationEntry(MainWindow& w, const QString& key)
{
    // Entries are matched by their MenuPlaces key at both levels. A null result means the entry is
    // gone or its key changed, so callers must test it before use.
    for (QAction* top : w.mainMenuBar->actions())
        if (MenuPlaces::KeyOf(top) == "Calibration")
            for (QAction* a : top->menu()->actions())
                if (MenuPlaces::KeyOf(a) == key)
                    return a;
    return nullptr;
}

TEST_F(CalWindowTest, LoadingAFileChecksItsStimulusAndSerialNumber)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    // A copy, not a reference: calLoad may replace the channel's stimulus, and this value is
    // needed to restore it before the next row and to tell afterwards whether it was replaced.
    const VNAStimulus own = w.activeChannel->Stimulus;
    VNAStimulus other = own;
    other.StopFreq = 3e9;
    other.SweepPoints = 11;
    const int serial = w.device.GetSerialNumber();
    const QString same = WriteCalFile(m_dir.filePath("same.vnacal"), own, kOtherSerial);
    const QString foreign = WriteCalFile(m_dir.filePath("foreign.vnacal"), other, kOtherSerial);
    // A serial of -1 counts as not recorded: its row expects the stimulus question but no mismatch
    // warning.
    const QString unknown = WriteCalFile(m_dir.filePath("unknown.vnacal"), other, -1);
    const QString ours = WriteCalFile(m_dir.filePath("ours.vnacal"), other, serial);
    const QString bad = m_dir.filePath("bad.vnacal");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A section and version with no standards behind them: the file can be opened, but its
        // load fails on the missing ID mapping. The inner scope closes the file, which flushes it,
        // before any load reads it.
        f.write("[Calibration]\nVersion=2\n");
    }
    const QString missing = m_dir.filePath("missing.vnacal");

    const QString mismatch = "Serial Number Mismatch";
    const QString question = "Stimulus Settings";
    const QString error = "Error Loading Calibration File";
    // In the rows where the stimuli differ, the flag and the button disagree on purpose. A local
    // load must follow the button: flag true with No keeps the stimulus, flag false with Yes takes
    // it. A remote load shows no box and must follow the flag: false with Yes keeps, true with No
    // takes.
    const struct {
        const char* name;
        int channel;
        QString file;
        bool remote;
        bool loadStimulus;
        QMessageBox::StandardButton answer;
        QStringList boxes;
        bool installed;
        bool stimulusTaken;
    } rows[] = {
        {"equal stimuli", 0, same, false, true, QMessageBox::No, {}, true, false},
        {"other serial, no", 0, foreign, false, true, QMessageBox::No, {mismatch, question}, true, false},
        {"other serial, yes", 0, foreign, false, false, QMessageBox::Yes, {mismatch, question}, true, true},
        {"no serial", 0, unknown, false, true, QMessageBox::No, {question}, true, false},
        {"our serial", 0, ours, false, true, QMessageBox::No, {question}, true, false},
        {"remote keeps", 0, foreign, true, false, QMessageBox::Yes, {}, true, false},
        {"remote takes", 0, foreign, true, true, QMessageBox::No, {}, true, true},
        {"bad file", 0, bad, false, true, QMessageBox::No, {error}, false, false},
        {"bad file, remote", 0, bad, true, true, QMessageBox::No, {}, false, false},
        {"no such channel", 9, same, false, true, QMessageBox::No, {}, false, false},
        {"missing file", 0, missing, false, true, QMessageBox::No, {}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The error queue is shared by all rows, so it is emptied first; the count at the end then
        // belongs to this row alone.
        SysErr::ClearErrors();
        // The previous row may have changed both stimulus and calibration. They are put back while
        // the measurement is stopped, so the thread does not read them half replaced, and it is
        // started again because calLoad is tested on a running window.
        w.MeasStop();
        w.activeChannel->Stimulus = own;
        w.activeChannel->calibration = VNACalibration();
        w.MeasStart();
        ModalAnswerer answerer;
        answerer.answers = {row.answer};
        w.calLoad(row.channel, row.file, row.remote, row.loadStimulus);

        EXPECT_EQ(Titles(answerer), row.boxes);
        const VNACalibration& cal = w.activeChannel->calibration;
        EXPECT_EQ(cal.CorrectionsLoaded(), row.installed);
        // The name is taken from the file without its directory and suffix, so same.vnacal becomes
        // "same".
        if (row.installed) {
            EXPECT_EQ(cal.name, QFileInfo(row.file).baseName());
        }
        // Compares with the stimulus from before the load. Rows that install nothing must leave it
        // alone too.
        EXPECT_EQ(w.activeChannel->Stimulus == own, !row.stimulusTaken);
        EXPECT_TRUE(w.measRunning);
        if (row.boxes.contains(error)) {
            EXPECT_TRUE(answerer.seen.last().text.endsWith("\nAborting operation."))
                << answerer.seen.last().text.toStdString();
        }
        // A bad file is reported in one place: a local load shows the box and queues nothing, a
        // remote load queues one error and shows nothing. The unknown channel and the missing file
        // give neither.
        const bool queued = row.file == bad && row.remote;
        ASSERT_EQ(SysErr::GetErrorCount(), queued ? 1 : 0);
        if (queued) {
            EXPECT_EQ(SysErr::GetNextErrorAsString().toStdString(),
                      "-200,Invalid operation;Unable to find standard ID mapping");
        }
    }
}

TEST_F(CalWindowTest, CommandsOnAChannelThatIsNotThereDoNothing)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    // Setting the flag alone is enough for CorrectionsLoaded to return true, so no calibration
    // data is needed here.
    ChangeCalibration(w, [](VNACalibration& c) { c.loaded = true; });
    ModalAnswerer answerer;
    // The indexes lie beyond both ends, 9 above and -1 below. The checks that follow read the
    // active channel, to show that a bad index does not fall back to it.
    w.calUnload(9);
    w.calEnabledChanged(9, false);
    w.calInterpolateChanged(-1, false);
    EXPECT_TRUE(w.activeChannel->calibration.CorrectionsLoaded());
    EXPECT_TRUE(w.activeChannel->CalibrationEnabled);
    EXPECT_TRUE(w.activeChannel->InterpolationEnabled);
    EXPECT_TRUE(answerer.seen.isEmpty());
}

TEST_F(CalWindowTest, UseCalibrationStimulusTakesAveragingAndSegments)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    VNAStimulus cal = w.activeChannel->Stimulus;
    cal.SweepType = VNASweepTypeSegment;
    cal.AvgEnabled = true;
    cal.AvgCount = 7;
    // The total matches the segments set next: 11 + 20 = 31 points.
    cal.SweepPoints = 31;
    cal.Segments = {VNASweepSegment{1e9, 2e9, 11}, VNASweepSegment{3e9, 4e9, 20}};
    // The change goes into the calibration's stimulus only; the channel keeps its linear sweep
    // until calUseStimulus copies it over.
    ChangeCalibration(w, [&](VNACalibration& c) { c.stimulus = cal; });
    w.calUseStimulus();
    const VNAStimulus& now = w.activeChannel->Stimulus;
    EXPECT_EQ(now, cal);
    // Averaging and segments are also checked one by one, so the test does not depend on the
    // stimulus comparison covering them.
    EXPECT_TRUE(now.AvgEnabled);
    EXPECT_EQ(now.AvgCount, 7);
    ASSERT_EQ(now.Segments.size(), 2);
    EXPECT_EQ(now.Segments[1].Points, 20);
    EXPECT_TRUE(w.measRunning);
}

// The switches change while the thread measures (run under ThreadSanitizer).
TEST_F(CalWindowTest, SwitchesChangeWhileTheThreadMeasures)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    ASSERT_TRUE(w.measRunning);
    // The different periods, 2 and 3, take the switches through all four combinations. The last
    // pass fixes the end state: 20 % 2 is 0 and 20 % 3 is 2, so both switches finish off, as
    // checked below.
    for (int i = 0; i <= 20; ++i) {
        w.calEnabledChanged(i % 2 == 1);
        w.calInterpolateChanged(i % 3 == 1);
        // Keeps the event loop running and gives the measuring thread time to read the switches
        // between changes.
        QTest::qWait(2);
    }
    EXPECT_FALSE(w.activeChannel->CalibrationEnabled);
    EXPECT_FALSE(w.activeChannel->InterpolationEnabled);
    EXPECT_TRUE(w.measRunning);
}

TEST_F(CalWindowTest, MenuAndPanelReachTheirCommands)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    QAction* load = CalibrationEntry(w, "Load Calibration");
    QAction* unload = CalibrationEntry(w, "Unload Calibration");
    QAction* enabled = CalibrationEntry(w, "Calibration Enabled");
    QAction* interp = CalibrationEntry(w, "Interpolation Enabled");
    QAction* stimulus = CalibrationEntry(w, "Use Calibration Stimulus");
    QAction* properties = CalibrationEntry(w, "Calibration Properties");
    QAction* kits = CalibrationEntry(w, "Manage Calibration Kits");
    for (QAction* a : {load, unload, enabled, interp, stimulus, properties, kits})
        ASSERT_NE(a, nullptr);

    // The states follow the channel each time the menu opens.
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded);
        ChangeCalibration(w, [&](VNACalibration& c) { c.loaded = loaded; });
        // Written straight to the channel, behind the menu's back, so the check mark can be right
        // only if the menu handler reads the channel again.
        w.activeChannel->InterpolationEnabled = loaded;
        w.aboutToShowCalibrationMenu();
        // Loading is offered only while nothing is loaded; unloading, the stimulus and the
        // properties need a loaded calibration.
        EXPECT_EQ(load->isEnabled(), !loaded);
        EXPECT_EQ(unload->isEnabled(), loaded);
        EXPECT_EQ(stimulus->isEnabled(), loaded);
        EXPECT_EQ(properties->isEnabled(), loaded);
        EXPECT_TRUE(enabled->isChecked());
        EXPECT_EQ(interp->isChecked(), loaded);
    }

    enabled->trigger(); // unchecks
    EXPECT_FALSE(w.activeChannel->CalibrationEnabled);
    // The loop ended with a calibration loaded. The panel is brought up to date with that before
    // its unload button is pressed.
    w.UpdateControlPanels();
    PressButton(w.calibrationPanel, "Unload Calibration");
    EXPECT_FALSE(w.activeChannel->calibration.CorrectionsLoaded());

    // The dialogs, from the menu and from the panel.
    for (const bool fromPanel : {false, true}) {
        SCOPED_TRACE(fromPanel);
        // The driver must exist before the command runs, so that its callback can reject the
        // wizard once it appears. Found() is read after the command has returned.
        DialogDriver<CalKitWizard> wizard([](CalKitWizard* d) { d->reject(); });
        if (fromPanel)
            PressButton(w.calibrationPanel, "Manage Calibration Kits");
        else
            kits->trigger();
        EXPECT_TRUE(wizard.Found());
    }
    // The panel's button unloaded the calibration above, so one with a recognisable name is put
    // back for the properties dialog to show.
    ChangeCalibration(w, [](VNACalibration& c) {
        c.loaded = true;
        c.name = "shown";
    });
    QString nameShown;
    DialogDriver<CalibrationPropertiesDialog> dialog([&](CalibrationPropertiesDialog* d) {
        // The text is copied out while the dialog is alive. If no label shows the name, nameShown
        // stays empty and the comparison below fails.
        for (KVLabel* l : d->findChildren<KVLabel*>())
            if (l->text() == "shown")
                nameShown = l->text();
        d->accept();
    });
    properties->trigger();
    EXPECT_TRUE(dialog.Found());
    EXPECT_EQ(nameShown, "shown");
}

TEST_F(CalWindowTest, ViewerSettingsReachTheActiveTrace)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    ChangeCalibration(w, [](VNACalibration& c) { c.loaded = true; });
    w.UpdateControlPanels();
    KVCheckBox* viewer = nullptr;
    // The loop keeps the last box it meets, so a check box added to the panel after the viewer's
    // would be clicked instead of it.
    for (KVCheckBox* b : w.calibrationPanel->findChildren<KVCheckBox*>())
        viewer = b; // the last box of the panel
    ASSERT_NE(viewer, nullptr);
    viewer->click();
    w.calSetDisplayChanged(CalSetViewerErrorTerms);
    w.calSetErrTermChanged(CalSetErrRevIsolation);
    w.calSetStdTermChanged(CalSetStdIsoS12);
    // The measuring thread is still running, so the active trace is looked up and its fields are
    // read under the trace mutex.
    MutexLocker lock(w.traceMutex);
    const VNATrace* t = w.GetActiveTrace();
    EXPECT_TRUE(t->CalSetViewerEnabled);
    EXPECT_EQ(t->CalSetDisplay, CalSetViewerErrorTerms);
    EXPECT_EQ(t->CalSetErr, CalSetErrRevIsolation);
    EXPECT_EQ(t->CalSetStd, CalSetStdIsoS12);
}

// The operator closes a remote calibration: never during a step; between
// steps the dialog's worker is joined before the measurement restarts.
TEST_F(CalWindowTest, ClosingARemoteCalibrationWaitsForTheStep)
{
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    // The calibration steps need the device to themselves. Starting from a stopped measurement
    // also gives the last measRunning check its meaning: closing the dialog must be what restarts
    // it.
    w.MeasStop();
    VNACalibration cal;
    cal.SetStimulus(w.activeChannel->Stimulus);
    cal.SetCalType(VNACalTypeSOLT, 0);
    bool ok = false;
    cal.SetCalKit(GetCalKitFromName(kKitName, ok));
    ASSERT_TRUE(ok);
    auto* dialog = new SOLTCalDlg(w.device, cal, &w);
    // Registers the dialog with the window as a remote calibration would. The closing handler
    // connected below must clear this pointer again.
    w.soltCalDialog = dialog;
    QObject::connect(dialog, &SOLTCalDlg::dialogClosed, &w, &MainWindow::calRemoteCalClosed);
    // open() returns at once, unlike exec(), so the test itself can run a step and close the
    // dialog.
    dialog->open();

    ModalAnswerer answerer;
    // Meant for the second close. The first one, during the step, must not ask anything.
    answerer.answers = {QMessageBox::Yes};
    bool closedDuringStep = false;
    {
        QTimer poke;
        // An interval of 0 fires on each pass of the event loop that runs while MeasShort waits.
        // The flag limits it to one close, made when the frame reports Busy.
        poke.setInterval(0);
        QObject::connect(&poke, &QTimer::timeout, [&] {
            if (!closedDuringStep && dialog->Frame().Busy()) {
                closedDuringStep = true;
                dialog->close();
            }
        });
        poke.start();
        // A true result shows that the step ran to its end although a close was tried in the
        // middle of it.
        EXPECT_TRUE(dialog->MeasShort(0, 1));
    }
    ASSERT_TRUE(closedDuringStep);
    EXPECT_TRUE(answerer.seen.isEmpty());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(w.measRunning);

    // Goes null when the dialog is destroyed. That may come after close() has returned, which is
    // why the last line waits for it instead of checking at once.
    QPointer<SOLTCalDlg> watch(dialog);
    dialog->close();
    EXPECT_EQ(Titles(answerer), QStringList{"Question"});
    EXPECT_TRUE(w.soltCalDialog.isNull());
    EXPECT_TRUE(w.measRunning);
    EXPECT_TRUE(WaitUntil([&] { return watch.isNull(); }));
}

} // namespace
