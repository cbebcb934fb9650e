// New calibrations made through the window on the emulated instrument: the
// setup dialog, the step buttons with the standards swapped at the ports, the
// file, the restart with the new corrections, unloading and loading the
// saved file; and every way out of the flow.
#include <gtest/gtest.h>

#include <QSignalSpy>


#include "box_recorder.h"
#include "cal_setup_dlg.h"
#include "calibration_window_fixture.h"
#include "modal_answerer.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"
#include "vna_sliding_load_dlg.h"

namespace {

using namespace calwindow;

// The largest distance from the expected value over the sweep. An empty vector gives 1e9, so a
// measurement that returned nothing cannot pass an upper limit.
double MaxError(const CplxVector& v, Cplx expected)
{
    double worst = v.isEmpty() ? 1e9 : 0.0;
    for (const Cplx& x : v)
        worst = std::max(worst, std::abs(x - expected));
    return worst;
}

// One calibration to make. The name also becomes the file's base name and so the calibration's
// name, hence it must be valid in a path. The port counts from 0 and is chosen in the setup dialog
// for SOL alone; sliding has an effect only there too.
struct FlowRow {
    const char* name;
    VNACalType type;
    int port;
    VNASweepType sweep;
    QString kit = kKitName;
    bool sliding = false;  // the load step slides through five positions
};

// The setup dialog chooses type, kit and port and confirms.
void AnswerSetup(CalSetupDlg* d, const FlowRow& row)
{
    // The boxes are told apart by position: type, kit, port. The count check stops the test if the
    // dialog gains or loses one, before a wrong box is set.
    const QList<QComboBox*> combos = d->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 3);
    // Type and kit are found by their item data, so the order of the entries does not matter. The
    // port is used directly as an index.
    Activate(combos[0], combos[0]->findData(int(row.type)));
    Activate(combos[1], combos[1]->findData(row.kit));
    if (row.type == VNACalTypeSOL)
        Activate(combos[2], row.port);
    ASSERT_TRUE(PressButton(d, "OK"));
}

// Shared by the flow tests. SetUp writes the known devices, and CalibrateAndCheck then opens a
// window, drives the dialogs through a whole calibration and closes the window again, so one test
// can run several rows in turn.
class FlowTest : public CalWindowTest {
protected:
    // Calibrates as the row says through the window, checks the file, and
    // measures the known device installed, unloaded and loaded again.
    void CalibrateAndCheck(const FlowRow& row)
    {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(row.name);
        // The trace shows the reflection of the port being calibrated, so the standard just
        // measured appears on it.
        MainWindow& w = OpenMeasuring(row.sweep, row.port == 0 ? VNATraceMeasS11 : VNATraceMeasS22);
        const QString file = m_dir.filePath(QString("%1.vnacal").arg(row.name));
        const bool twoPortCal = row.type != VNACalTypeSOL;
        const QString portKey = row.port == 0 ? "port1" : "port2";

        QSignalSpy shown(&w, &MainWindow::updatePlotsSignal);
        int steps = 0;
        // Attaches a standard, then presses the step's button; the other order would measure
        // whatever was connected before. Two-port calibrations get the standard on both ports,
        // since arg() replaces both %1 marks. Their dialog has the same button names for each
        // port, so the group picks the right one.
        auto reflect = [&](QDialog* d, const QString& group, const QString& button, const QString& standard) {
            const QString at = twoPortCal ? QString("port1 = %1\nport2 = %1\n").arg(standard)
                                          : QString("%1 = %2\n").arg(portKey, standard);
            Attach(at);
            EXPECT_TRUE(group.isEmpty() ? PressButton(d, button) : PressIn(d, group, button)) << button.toStdString();
            ++steps;
        };
        // The drivers are set up before the flow starts, because calStartNewCalibration returns
        // only after the dialogs have been answered. Just one of sol and solt is created, and the
        // null one tells later which dialog to expect.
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
                if (row.sliding) {
                    int position = 0;
                    // The Load button does not return until the slides are done, so the prompts
                    // are answered from a poll that runs meanwhile.
                    EveryPoll slides([&] {
                        for (QWidget* top : QApplication::topLevelWidgets()) {
                            auto* prompt = qobject_cast<VNASlidingLoadDlg*>(top);
                            // The limit on position keeps the poll from reading past the last
                            // slide if a prompt is still visible after it.
                            if (!prompt || !prompt->isVisible() || position >= m_slides.size())
                                continue;
                            Attach(QString("%1 = %2\n").arg(portKey, m_slides[position]));
                            ++position;
                            // position has already moved on here. With five slides it is 1 to 4
                            // for the first four, which continue, and 5 for the last, which
                            // finishes.
                            PressButton(prompt, position < m_slides.size() ? "Measure Next Position and Continue"
                                                                           : "Measure Next Position and Finish");
                        }
                    });
                    EXPECT_TRUE(PressButton(d, "Load"));
                    // Fewer would mean the dialog stopped asking early, leaving too few positions
                    // for the circle.
                    EXPECT_EQ(position, m_slides.size());
                } else {
                    reflect(d, "", "Load", m_std.loadFile);
                }
                EXPECT_TRUE(PressButton(d, "OK"));
            });
        } else {
            solt = std::make_unique<DialogDriver<SOLTCalDlg>>([&](SOLTCalDlg* d) {
                for (const QString& port : {QString("Port 1"), QString("Port 2")}) {
                    reflect(d, port, "Short", m_std.shortFile);
                    reflect(d, port, "Open", m_std.openFile);
                    reflect(d, port, "Load", m_std.loadFile);
                }
                // SOLR gets the lossy line, whose values the calibration is not told; SOLT gets
                // the emulator's thru.
                Attach(row.type == VNACalTypeSOLR ? "between = " + line + "\n" : QString("between = thru\n"));
                EXPECT_TRUE(PressButton(d, "Thru"));
                ++steps;
                EXPECT_TRUE(PressButton(d, "OK"));
            });
        }
        FileAnswer answer(file);
        // Runs the entire flow: setup, steps, file dialog and installation. What follows sees the
        // finished result.
        w.calStartNewCalibration();
        ASSERT_TRUE(setup.Found());
        ASSERT_TRUE(sol ? sol->Found() : solt->Found());
        // At least one plot update per counted step: three for a plain one-port calibration, seven
        // for a two-port one. A sliding load is not counted.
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
            // Read back into a fresh object, so the checks see what reached the disk and not what
            // the window still holds in memory.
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
            // Switch terms belong to SOLR alone. For SOLT the vectors must be empty, not filled
            // with zeros.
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
                // The two-port device tests all four corrected parameters together; a one-port
                // calibration can be judged only by the reflection at its own port.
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
        // Shows that the emulated errors matter: uncorrected, the device is off by more than ten
        // times the 1e-3 allowed in check, so passing there is due to the correction.
        EXPECT_GT(MaxError(row.port == 0 ? raw.S11 : raw.S22, gamma), 1e-2) << "uncorrected";
        // Loaded as a remote command, without the stimulus, so no box can appear and the channel
        // keeps its settings.
        w.calLoad(w.activeChannelIndex, file, true, false);
        ASSERT_TRUE(ch->calibration.CorrectionsLoaded());
        check("loaded");
        Close();
    }

    // A sliding load's positions: one circle round the matched load, spaced
    // unevenly so that their mean is not its centre.
    QStringList WriteSlides()
    {
        // The points lie 0.1 from the origin, their centre. Their mean is about -0.006 + 0.048i,
        // so averaging instead of fitting a circle would miss by roughly 0.05, far above the limit
        // of 1e-3. If MinSlides grew, the missing angles would become 0 and repeat the first
        // position.
        const double angles[CalMeasurementFrame::MinSlides] = {0.0, 0.7, 1.9, 2.4, 3.0};
        QStringList files;
        for (int k = 0; k < CalMeasurementFrame::MinSlides; ++k)
            files << WriteNetwork(m_dir.filePath(QString("slide%1.s1p").arg(k)), std::polar(0.1, angles[k]));
        return files;
    }

    // The known devices: one reflection, an asymmetric two-port, and a
    // lossy, slightly mismatched line as the unknown thru.
    const Cplx gamma{0.3, -0.4};
    // All four values differ, so swapped ports or directions show up: s21 and s12 alone are about
    // 0.51 apart.
    const Cplx s11{0.2, 0.1}, s21{0.5, -0.3}, s12{0.4, 0.2}, s22{-0.1, 0.3};
    QString reflection, twoPort, line;
    QStringList m_slides;

    void SetUp() override
    {
        // Comes first, so the fixture is ready before the device files are written. A skip below
        // ends SetUp early, and the test body then does not run.
        CalWindowTest::SetUp();
#if defined(TB_TSAN)
        // The file dialog's model runs worker threads inside Qt, which the
        // sanitizer cannot see into.
        GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
        reflection = WriteNetwork(m_dir.filePath("dut.s1p"), gamma);
        twoPort = WriteNetwork(m_dir.filePath("dut.s2p"), s11, s21, s12, s22);
        // Transmission is the same in both directions, 0.6 - 0.5i with magnitude 0.78. The unknown
        // thru method needs this reciprocity, but not the value itself.
        line = WriteNetwork(m_dir.filePath("line.s2p"), Cplx(0.02, 0.01), Cplx(0.6, -0.5), Cplx(0.6, -0.5),
                            Cplx(0.02, 0.01));
    }
};

TEST_F(FlowTest, CalibrationsMadeInTheWindowCorrectAKnownDevice)
{
    // Covers both ports, a logarithmic sweep and both two-port methods.
    const FlowRow rows[] = {
        {"sol_port1", VNACalTypeSOL, 0, VNASweepTypeLinear},
        {"sol_port2", VNACalTypeSOL, 1, VNASweepTypeLinear},
        {"sol_log", VNACalTypeSOL, 0, VNASweepTypeLog},
        {"solt", VNACalTypeSOLT, 0, VNASweepTypeLinear},
        {"solr", VNACalTypeSOLR, 0, VNASweepTypeLinear},
    };
    for (const FlowRow& row : rows)
        CalibrateAndCheck(row);
}

// With no source match the measured slide positions lie on a circle whose
// centre is the matched load.
class SlidingFlowTest : public FlowTest {
protected:
    // Set in the constructor, which runs before SetUp and before any window is opened on the
    // emulator.
    SlidingFlowTest() { m_errors = "default;e11=0,0"; }
};

TEST_F(SlidingFlowTest, ASlidingLoadCalibrationCorrectsAKnownDevice)
{
    // The kit file must be there before the window opens and the setup dialog looks the kit up by
    // name. The slides must be written by then too, since the load step walks through m_slides.
    WriteSlidingKit(m_dir.filePath("kits"), m_std);
    m_slides = WriteSlides();
    CalibrateAndCheck({"sliding", VNACalTypeSOL, 0, VNASweepTypeLinear, kSlidingKitName, true});
}

// Every way out before the calibration is installed leaves the channel's
// calibration; a file that cannot be written is told and asked for again.
TEST_F(FlowTest, WaysOutOfANewCalibrationKeepTheChannelsCalibration)
{
    // An ordinary file that the last row uses as if it were a directory, so nothing can be created
    // below it and saving must fail.
    const QString plain = m_dir.filePath("plain.txt");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString good = m_dir.filePath("new.vnacal");
    enum Exit { SetupCancelled, MeasurementCancelled, FileGivenUp, Installed };
    // files holds the replies to successive file dialogs, answers those to the message boxes.
    // Answering No to the file question brings the dialog back, as does a failed save, so those
    // rows count two dialogs and end installed.
    const struct {
        const char* name;
        Exit exit;
        QStringList files;
        QList<QMessageBox::StandardButton> answers;
        QStringList boxes;  // title: text
        int fileDialogs;
    } rows[] = {
        {"setup cancelled", SetupCancelled, {}, {}, {}, 0},
        {"measurement cancelled", MeasurementCancelled, {}, {QMessageBox::Yes},
         {"Question: Calibration incomplete, are you sure you wish to cancel?"}, 0},
        {"file question yes", FileGivenUp, {""}, {QMessageBox::Yes},
         {"Question: File name invalid, are you sure you wish to cancel?"}, 1},
        {"file question no", Installed, {"", good}, {QMessageBox::No},
         {"Question: File name invalid, are you sure you wish to cancel?"}, 2},
        {"unwritable file", Installed, {plain + "/below.vnacal", good}, {}, {"Error: Unable to save file."}, 2},
    };
    // One window serves all rows, so the state a row depends on is reset at the top of the loop.
    MainWindow& w = OpenMeasuring(VNASweepTypeLinear);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes what an earlier row saved, so finding the file afterwards proves that this row
        // wrote it.
        QFile::remove(good);
        SysErr::ClearErrors();
        // A marker calibration: if its name is still there at the end, the flow did not touch the
        // channel's calibration.
        VNACalibration before;
        before.loaded = true;
        before.name = "before";
        ChangeCalibration(w, [&](VNACalibration& c) { c = before; });

        DialogDriver<CalSetupDlg> setup([&](CalSetupDlg* d) {
            if (row.exit == SetupCancelled)
                d->reject();
            else
                AnswerSetup(d, {row.name, VNACalTypeSOL, 0, VNASweepTypeLinear});
        });
        std::unique_ptr<DialogDriver<SOLCalDlg>> sol;
        // No measurement dialog is expected once the setup is cancelled, so no driver is made for
        // it.
        if (row.exit != SetupCancelled) {
            sol = std::make_unique<DialogDriver<SOLCalDlg>>([&](SOLCalDlg* d) {
                if (row.exit == MeasurementCancelled) {
                    EXPECT_TRUE(PressButton(d, "Cancel"));
                    return;
                }
                // No standards are attached, because this test looks at the way through the
                // dialogs and not at the measured values.
                for (const char* step : {"Short", "Open", "Load"})
                    EXPECT_TRUE(PressButton(d, step));
                EXPECT_TRUE(PressButton(d, "OK"));
            });
        }
        ModalAnswerer answerer;
        answerer.answers = row.answers;
        FileAnswers files(row.files);
        w.calStartNewCalibration();

        // The measurement must be running again after each exit, cancelled or not.
        EXPECT_TRUE(w.measRunning);
        EXPECT_EQ(files.asked, row.fileDialogs);
        QStringList boxes;
        for (const auto& seen : answerer.seen)
            boxes << seen.title + ": " + seen.text;
        EXPECT_EQ(boxes, row.boxes);
        const VNACalibration& now = w.activeChannel->calibration;
        if (row.exit == Installed) {
            EXPECT_EQ(now.name, "new");
            EXPECT_EQ(now.CalType, VNACalTypeSOL);
            EXPECT_TRUE(QFileInfo(good).isFile());
        } else {
            EXPECT_EQ(now.name, "before");
            EXPECT_TRUE(now.CorrectionsLoaded());
        }
        EXPECT_FALSE(QFileInfo::exists(plain + "/below.vnacal"));
        // The failed save stays in the error queue even though the second file name succeeded. The
        // other exits are the operator's own choice and queue nothing.
        EXPECT_EQ(SysErr::GetErrorCount(), row.boxes.contains("Error: Unable to save file.") ? 1 : 0);
        if (row.boxes.contains("Error: Unable to save file.")) {
            // Only the code and the fixed text are compared; what follows the semicolon is left
            // open.
            EXPECT_TRUE(SysErr::GetNextErrorAsString().startsWith("-101,Unable to save file;"));
        }
    }
}

} // namespace
