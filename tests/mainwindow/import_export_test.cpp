// Touchstone import and export and the trace CSV export through the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>

#include <complex>

#include "dialog_driver.h"
#include "modal_answerer.h"
#include "mutex_locker.h"
#include "pass_counter.h"
#include "screenshot.h"
#include "touchstone.h"
#include "trace_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "window_fixture.h"

namespace {

// Drives the main window through Touchstone import, Touchstone export and CSV trace export, then
// checks its channels, traces and plots or reads the written file back. An import goes to the
// highest channel that is off, and a fresh window has only channel 0 on, so the imported data is
// looked for at index 7. Trace values are read either under traceMutex or after MeasStop(),
// because the running measurement works on them too. The dialog cases create their answering
// objects before the call that opens the box, since that call does not return until the box is
// closed.
QString Data(const QString& name)
{
    return testenv::DataDir() + "/touchstone/" + name;
}

// Gives an empty list when the file cannot be opened, so a missing export shows up as a wrong line
// count. Skipping empty parts drops the piece after the last line break: a header and 201 values
// count as 202 lines.
QStringList Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

class ImportExportTest : public InstrumentWindowTest {};

TEST_F(ImportExportTest, OnePortImportGivesOneS11TraceInANewPlot)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.ImportSNP(Data("one_port.s1p")));
    const VNAChannel& ch = *w.channels[7];
    EXPECT_TRUE(ch.Enabled);
    EXPECT_EQ(ch.TriggerMode.GetMode(), VNASweepMode::Hold);
    EXPECT_TRUE(ch.IsImportedS2PData);
    // ASSERT and not EXPECT, because the loop below indexes the three points.
    ASSERT_EQ(ch.MeasCal.S11.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(std::abs(ch.MeasCal.S11[i]), 0.5, 1e-9);
        // A one-port file fills S11 only. The other three parameters must still have one entry per
        // point, each exactly zero, so they are compared without a tolerance.
        EXPECT_EQ(ch.MeasCal.S21[i], std::complex<double>());
        EXPECT_EQ(ch.MeasCal.S12[i], std::complex<double>());
        EXPECT_EQ(ch.MeasCal.S22[i], std::complex<double>());
    }
    EXPECT_EQ(w.GetVisiblePlots(), 2);
    // Slot 0 holds the trace the window starts with, so the imported one is slot 1.
    ASSERT_EQ(w.traces.size(), 2);
    const VNATrace& t = *w.traces[1];
    EXPECT_EQ(t.Channel, 7);
    EXPECT_EQ(t.Plot, 1);
    EXPECT_EQ(t.Meas, VNATraceMeasS11);
    EXPECT_EQ(t.Format, VNATraceFormatLogMag);
    // Position 0 among the traces of channel 7 maps back to slot 1 of the window's trace list.
    EXPECT_EQ(w.traceChannelMapper.GetPos(7, 0), 1);
    {
        MutexLocker lock(w.traceMutex);
        ASSERT_EQ(t.y.size(), 3);
        // A magnitude of 0.5 is about -6.02 dB. There is no wait before this check, so the import
        // must have computed the trace by the time it returns.
        EXPECT_NEAR(t.y[0], 20 * std::log10(0.5), 1e-6);
    }
    // The active channel and trace stay; the measurement runs.
    EXPECT_EQ(w.activeChannelIndex, 0);
    EXPECT_EQ(w.activeTraceIndex, 0);
    EXPECT_TRUE(w.measRunning);
}

TEST_F(ImportExportTest, TwoPortImportsTakeTheHighestFreeChannelAndTheFilesGrid)
{
    // Each row gives a file and the sweep its channel must have afterwards. The one-point file has
    // start equal to stop, which makes the span 0 and the centre 1e9.
    const struct {
        const char* file;
        double start;
        double stop;
        int points;
    } rows[] = {
        {"ri_mhz.s2p", 1e9, 3e9, 3},
        // The reader takes the last point within 1 MHz of the grid.
        {"spacing_within_1mhz.s2p", 1e9, 3.0005e9, 3},
        {"one_point.s2p", 1e9, 1e9, 1},
    };
    MainWindow& w = Open();
    // Counts down 7, 6, 5, because each imported channel stays on and is no longer free for the
    // next file.
    int expectedChannel = 7;
    for (const auto& row : rows) {
        // Even over a segment type set while the channel was off.
        w.channels[expectedChannel]->Stimulus.SweepType = VNASweepTypeSegment;
        // A marker value that the import has to leave alone, checked again below.
        w.channels[expectedChannel]->Stimulus.IFBW = 1e3;
        const int firstSlot = w.traces.size();
        ASSERT_TRUE(w.ImportSNP(Data(row.file))) << row.file;
        const VNAStimulus& s = w.channels[expectedChannel]->Stimulus;
        EXPECT_EQ(s.SweepType, VNASweepTypeLinear) << row.file;
        EXPECT_DOUBLE_EQ(s.StartFreq, row.start) << row.file;
        EXPECT_DOUBLE_EQ(s.StopFreq, row.stop) << row.file;
        // Span and centre have to follow the new limits. For the second row, 1e9 to 3.0005e9 gives
        // a span of 2.0005e9 and a centre of 2.00025e9.
        EXPECT_DOUBLE_EQ(s.Span, row.stop - row.start) << row.file;
        EXPECT_DOUBLE_EQ(s.CenterFreq, (row.start + row.stop) / 2) << row.file;
        EXPECT_EQ(s.SweepPoints, row.points) << row.file;
        EXPECT_EQ(s.IFBW, 1e3) << row.file; // the rest kept
        ASSERT_EQ(w.traces.size(), firstSlot + 4) << row.file;
        // The order in which the four traces take their slots. The same k is also the trace's
        // position within its channel.
        const VNATraceMeas order[] = {VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22};
        for (int k = 0; k < 4; ++k) {
            const VNATrace* t = w.traces[firstSlot + k];
            EXPECT_EQ(t->Meas, order[k]) << row.file;
            EXPECT_EQ(t->Channel, expectedChannel) << row.file;
            EXPECT_EQ(w.traceChannelMapper.GetPos(expectedChannel, k), firstSlot + k) << row.file;
            // Locked anew for each trace and released at the end of the pass, so the next import
            // never starts with the mutex held by this thread.
            MutexLocker lock(w.traceMutex);
            EXPECT_EQ(t->y.size(), row.points) << row.file;
        }
        --expectedChannel;
    }
}

TEST_F(ImportExportTest, RefusedImportsChangeNothingAndNeverStop)
{
    // The first three rows fail on the file while channels are free. The last has a good file but
    // no channel, and so gets a different title and text.
    const struct {
        const char* what;
        QString file;
        bool allChannelsOn;
        const char* title;
    } rows[] = {
        {"unreadable value", Data("bad_value.s2p"), false, "Error Parsing SnP File"},
        {"uneven spacing", Data("nonlinear.s2p"), false, "Error Parsing SnP File"},
        {"no file", TempPath("absent.s2p"), false, "Error Parsing SnP File"},
        {"no free channel", Data("one_port.s1p"), true, "Error"},
    };
    MainWindow& w = Open();
    for (const auto& row : rows) {
        // Every row sets all the flags again, so nothing carries over from the row before: channel
        // 0 alone for the file errors, all channels for the last row.
        WhileStopped(w, [&] {
            for (VNAChannel* ch : w.channels)
                ch->Enabled = row.allChannelsOn || ch->index == 0;
        });
        PassCounter counter(w);
        ModalAnswerer answerer; // shown also when hidden
        EXPECT_FALSE(w.ImportSNP(row.file)) << row.what;
        ASSERT_EQ(answerer.seen.size(), 1) << row.what;
        EXPECT_EQ(answerer.seen[0].title, row.title) << row.what;
        if (row.allChannelsOn) {
            EXPECT_EQ(answerer.seen[0].text, "No available channels to use, cancelling.");
        } else {
            // The expected text comes from calling the reader directly on the same file, so the
            // box must pass on the reader's own message unchanged.
            QVector<double> f;
            SParameters d;
            QString error;
            LoadS2PFile(row.file, false, f, d, error);
            EXPECT_EQ(answerer.seen[0].text, error) << row.what;
        }
        EXPECT_EQ(counter.NewPasses(0), 0) << row.what;
        EXPECT_EQ(w.traces.size(), 1) << row.what;
        EXPECT_EQ(w.GetVisiblePlots(), 1) << row.what;
        // In the last row channel 7 is on, but it must not be marked as holding imported data
        // either.
        EXPECT_FALSE(w.channels[7]->IsImportedS2PData) << row.what;
    }
}

TEST_F(ImportExportTest, ImportWithEveryPlotTakenComputesTracesWithoutAPlot)
{
    MainWindow& w = Open();
    // addPlot() returns -1 once no slot is free, which ends the loop.
    while (w.addPlot() >= 0) {
    }
    ASSERT_EQ(w.GetVisiblePlots(), 32);
    ASSERT_TRUE(w.ImportSNP(Data("ri_mhz.s2p")));
    ASSERT_EQ(w.traces.size(), 5);
    MutexLocker lock(w.traceMutex);
    for (int i = 1; i < 5; ++i) {
        // Without a free plot the four traces get plot -1, yet their values must be computed for
        // all three points.
        EXPECT_EQ(w.traces[i]->Plot, -1);
        EXPECT_EQ(w.traces[i]->y.size(), 3);
    }
}

TEST_F(ImportExportTest, ExportWritesTheCorrectedDataOfEitherPort)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.ImportSNP(Data("ri_mhz.s2p")));
    // Stopped first, so the copy taken here and the files written below come from the same,
    // unchanging data.
    w.MeasStop();
    const SParameters corrected = w.channels[7]->MeasWork;
    ASSERT_EQ(corrected.S11.size(), 3);
    // The port counts from 0, so port 1 is the second one. The upper-case name checks that the
    // one-port ending is recognised in either case.
    const struct {
        const char* name;
        int port;
        bool onePort;
    } rows[] = {{"both.s2p", 0, false}, {"port1.s1p", 0, true}, {"PORT2.S1P", 1, true}};
    for (const auto& row : rows) {
        const QString path = TempPath(row.name);
        ASSERT_TRUE(w.ExportSNP(7, path, row.port)) << row.name;
        QVector<double> f;
        SParameters back;
        QString error;
        ASSERT_TRUE(LoadS2PFile(path, false, f, back, error)) << error.toStdString();
        ASSERT_EQ(back.S11.size(), 3);
        EXPECT_NEAR(f[2], 3e9, 1.0);
        for (int i = 0; i < 3; ++i) {
            // A one-port file has a single parameter, which the reader returns as S11. For the
            // second port it must therefore hold the channel's S22.
            const auto& expected = row.port == 1 ? corrected.S22[i] : corrected.S11[i];
            EXPECT_NEAR(std::abs(back.S11[i] - expected), 0, 1e-6) << row.name;
            if (!row.onePort) {
                EXPECT_NEAR(std::abs(back.S21[i] - corrected.S21[i]), 0, 1e-6) << row.name;
            }
        }
    }
}

TEST_F(ImportExportTest, TraceExportWritesTheSlotsValues)
{
    MainWindow& w = Open();
    // The two new traces take slots 1 and 2, so slot 2 is S12 in degrees.
    w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS12}, VNATraceFormatPhaseDeg, 0);
    // The lock is taken inside each poll and released between polls, which leaves the measurement
    // able to fill the trace while the test waits.
    ASSERT_TRUE(WaitUntil([&] {
        MutexLocker lock(w.traceMutex);
        return w.traces[2]->y.size() == 201;
    }));
    // With the measurement stopped, x and y stay as they were exported and can be compared below
    // without the lock.
    w.MeasStop();
    const QString path = TempPath("trace.csv");
    ASSERT_TRUE(w.ExportTrace(2, path));
    const QStringList lines = Lines(path);
    ASSERT_EQ(lines.size(), 202);
    EXPECT_EQ(lines[0], "Freq(Hz), " + w.traces[2]->RefUnit);
    for (int i = 0; i < 201; ++i) {
        const QStringList parts = lines[i + 1].split(", ");
        ASSERT_EQ(parts.size(), 2);
        // Compared exactly: the text must carry enough digits to give back the same double.
        EXPECT_EQ(parts[0].toDouble(), w.traces[2]->x[i]);
        EXPECT_EQ(parts[1].toDouble(), w.traces[2]->y[i]);
    }
    w.traces[2]->TransformEnabled = true;
    ASSERT_TRUE(w.ExportTrace(2, path));
    // Only the header is checked here. value(0) gives an empty string for an empty file, so the
    // check fails instead of reading past the list.
    EXPECT_TRUE(Lines(path).value(0).startsWith("Time(s), "));
    // Slot 7 holds no trace. The export is refused, and the zero count below shows that this puts
    // nothing in the error queue.
    EXPECT_FALSE(w.ExportTrace(7, path));
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
}

TEST_F(ImportExportTest, WriteFailuresOfBothExports)
{
    MainWindow& w = Open();
    // Waits for values, so that the refusals below are due to the path and not to an empty trace.
    ASSERT_TRUE(WaitUntil([&] {
        MutexLocker lock(w.traceMutex);
        return !w.traces[0]->y.isEmpty();
    }));
    const QString folder = TempPath("a-folder");
    QDir().mkpath(folder);
    // Two ways to fail: the parent folder does not exist, or the path is itself a folder.
    for (const QString& path : {TempPath("no/such/folder/x.s2p"), folder}) {
        SysErr::ClearErrors();
        QString error;
        EXPECT_FALSE(w.ExportSNP(0, path, 0, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(SysErr::GetErrorCount(), 1);
        // Reading the error also takes it off the queue, which is why the count after the trace
        // export is 1 again and not 2.
        EXPECT_TRUE(SysErr::GetNextErrorAsString().startsWith("-101,"));
        EXPECT_FALSE(w.ExportTrace(0, path));
        EXPECT_EQ(SysErr::GetErrorCount(), 1);
        EXPECT_TRUE(SysErr::GetNextErrorAsString().startsWith("-101,"));
    }
    // A failed export must not create the missing folders, nor leave a partial file inside the
    // existing one.
    EXPECT_FALSE(QDir(TempPath("no")).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

#if !defined(TB_TSAN)
TEST_F(ImportExportTest, ExportDialogAsksThePortOnlyForOnePortNames)
{
    MainWindow& w = Open();
    Hidden::Set(false);
    ASSERT_TRUE(w.ImportSNP(Data("ri_mhz.s2p")));
    // exportSNP() takes no channel, so the imported one has to be made active first.
    w.channelSelected(7);
    w.MeasStop();
    const SParameters corrected = w.channels[7]->MeasWork;

    const struct {
        const char* name;
        const char* button; // null: no prompt expected; "" closes it
        bool written;
    } rows[] = {{"upper.S1P", "Port 2", true}, {"closed.s1p", "", false}, {"two.s2p", nullptr, true}};
    for (const auto& row : rows) {
        const QString path = TempPath(row.name);
        bool prompted = false;
        // Set up before exportSNP() is called, because the box blocks that call until this
        // function closes it.
        DialogDriver<QMessageBox> prompt([&](QMessageBox* box) {
            prompted = true;
            EXPECT_EQ(box->windowTitle(), "S1P Port Select");
            for (QAbstractButton* b : box->buttons()) {
                if (row.button && b->text() == row.button) {
                    b->click();
                    return;
                }
            }
            // Reached when no button was clicked. The box has to be closed in any case, or
            // exportSNP() would not return.
            box->reject();
        });
        FileAnswer answer(path);
        w.exportSNP();
        prompt.Stop();
        EXPECT_EQ(prompted, row.button != nullptr) << row.name;
        EXPECT_EQ(QFileInfo::exists(path), row.written) << row.name;
    }
    QVector<double> f;
    SParameters back;
    QString error;
    ASSERT_TRUE(LoadS2PFile(TempPath("upper.S1P"), false, f, back, error));
    // Port 2 was chosen in the box, so the S11 read back is the channel's S22.
    EXPECT_NEAR(std::abs(back.S11[1] - corrected.S22[1]), 0, 1e-6);

    // The writer's failure in its box.
    BoxRecorder boxes;
    ModalAnswerer answerer;
    FileAnswer answer(TempPath("no/such/folder/x.s2p"));
    w.exportSNP();
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].title, "Export SnP Error");
}

TEST_F(ImportExportTest, TraceExportDialogProposesTheSlotAndChecksItStillHoldsTheTrace)
{
    MainWindow& w = Open();
    Hidden::Set(false);
    w.addTraces(0, {VNATraceMeasS21, VNATraceMeasS12}, VNATraceFormatLogMag, 0);
    const QString path = TempPath("dialog.csv");

    QString proposed;
    {
        DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
            proposed = QFileInfo(d->selectedFiles().value(0)).fileName();
            d->setOption(QFileDialog::DontConfirmOverwrite);
            d->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog, so the call goes through
            // the base class.
            static_cast<QDialog*>(d)->accept();
        });
        w.traceExport(2); // the active trace is slot 0
    }
    EXPECT_EQ(proposed, "Trace2");
    EXPECT_TRUE(QFileInfo::exists(path));

    // Deleted, or replaced by a new trace in the same slot, while asking.
    const std::function<void()> changes[] = {
        [&] { w.core().DeleteTrace(2); },
        [&] {
            w.core().DeleteTrace(2);
            // The new trace gets number 2 again, so comparing slot numbers, or checking that the
            // slot is filled, would not notice the change.
            ASSERT_EQ(w.core().CreateTrace(0, VNATraceMeasS22, VNATraceFormatLogMag, 0), 2);
        },
    };
    for (const auto& change : changes) {
        // Makes sure slot 2 is filled. On the first pass it still is, and this trace goes to slot
        // 3; on the second it refills the slot the first change emptied.
        w.core().CreateTrace(0, VNATraceMeasS12, VNATraceFormatLogMag, 0);
        // Removes the file of the export above, so that a file found after the call could only
        // come from this pass.
        QFile::remove(path);
        FileAnswer answer(path, change);
        w.traceExport(2);
        EXPECT_FALSE(QFileInfo::exists(path));
    }

    // From the trace panel: the active trace.
    w.activeTraceIndex = 1;
    DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
        proposed = QFileInfo(d->selectedFiles().value(0)).fileName();
        d->reject();
    });
    emit w.tracePanel->exportTracePressed();
    EXPECT_EQ(proposed, "Trace1");
}

TEST_F(ImportExportTest, ImportDialogAndScreenshots)
{
    MainWindow& w = Open();
    Hidden::Set(false);
    w.resize(1280, 800);
    for (const char* look : {"dark", "light"}) {
        if (QString(look) == "light")
            w.setLightTheme();
        else
            w.setDarkTheme();
        // Returns to the starting single trace, so both looks end with 1 + 4 = 5 traces after the
        // import.
        w.Preset(false);
        {
            FileAnswer answer(Data("ri_mhz.s2p"));
            w.importSNP();
        }
        ASSERT_EQ(w.traces.size(), 5);
        screenshot::SaveAndCheck(&w, QString("import_two_port_%1").arg(look));
        DialogDriver<QMessageBox> box([look](QMessageBox* b) {
            screenshot::SaveAndCheck(b, QString("import_error_box_%1").arg(look));
            b->accept();
        });
        // Blocks until the driver has taken the picture and accepted the box, so Found() can be
        // checked straight afterwards.
        w.ImportSNP(Data("nonlinear.s2p"));
        EXPECT_TRUE(box.Found());
    }
}
#endif

} // namespace
