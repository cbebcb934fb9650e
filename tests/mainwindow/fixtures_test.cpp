// The window's fixture slots and the Fixtures panel: loading, clearing and
// switching the networks of a channel, and what reaches its traces.
#include <gtest/gtest.h>

#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <complex>

#include "control_panel.h"
#include "dialog_driver.h"
#include "fixture_control_panel.h"
#include "kv_widgets.h"
#include "mutex_locker.h"
#include "screenshot.h"
#include "test_env.h"
#include "touchstone.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

// Shared by PlainData and the sweep settings of both channels, so each data vector has one entry
// per sweep point. Change it here and the two stay in step.
constexpr int kPoints = 11;

QString Fixture(const char* name)
{
    return testenv::DataDir() + QStringLiteral("/touchstone/") + QLatin1String(name);
}

// A linear two-port over 1 to 3 GHz, and one with a gap in its spacing.
const char* const kNetwork = "ma_ghz.s2p";
const char* const kNonLinear = "nonlinear.s2p";

// Distinct data at every point and parameter.
SParameters PlainData(double scale)
{
    // The scale multiplies the magnitudes and leaves the phases alone. At i = 2 and scale 1, S21
    // is 0.8 at -0.4 rad; at scale 0.5 it is 0.4 at the same angle. The four parameters differ in
    // both magnitude and phase step, so mixing them up changes a trace.
    SParameters s;
    for (int i = 0; i < kPoints; ++i) {
        s.S11.append(std::polar(0.3 * scale, 0.1 * i));
        s.S21.append(std::polar(0.8 * scale, -0.2 * i));
        s.S12.append(std::polar(0.7 * scale, -0.25 * i));
        s.S22.append(std::polar(0.4 * scale, 0.3 * i));
    }
    return s;
}

void ExpectNear(const QVector<double>& got, const QVector<double>& expected)
{
    // The size check guards the indexing below. A failed ASSERT returns from this helper alone;
    // the calling test runs on.
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], 1e-9) << "point " << i;
}

// Each test starts with OpenWithTraces, which puts known data straight into the channels and
// calculates the traces once. It then drives the window's slots and reads the outcome back from
// three places: the trace values (TraceY), the network's own flags (Net or GetChannel) and the
// panel labels (PanelFile).
class FixtureWindowTest : public WindowTest {
protected:
    // Channel 0 with its first trace (S11), channel 1 with an S21 trace, both
    // over 1 to 2 GHz showing PlainData.
    MainWindow& OpenWithTraces()
    {
        MainWindow& w = Open();
        int index = 0;
        VNATrace* t = w.InternalCreateTrace(index);
        {
            // The lock covers the edits to the trace, the mapper and both channels as one unit,
            // and is released before CalcTraces runs.
            MutexLocker lock(w.traceMutex);
            t->SetChannel(1);
            t->SetMeas(VNATraceMeasS21);
            t->SetFormat(VNATraceFormatLogMag);
            w.traceChannelMapper.SetPos(1, 0, index);
            for (int ch = 0; ch < 2; ++ch) {
                VNAChannel* c = w.GetChannel(ch);
                c->Stimulus.StartFreq = 1e9;
                c->Stimulus.StopFreq = 2e9;
                c->Stimulus.SweepPoints = kPoints;
                c->IsImportedS2PData = true;
                // The data is written directly, so the expected traces don't depend on a sweep.
                c->MeasCal = PlainData(1.0);
            }
        }
        m_channel1Trace = index;
        // Without this first calculation the traces would hold no baseline for the tests to
        // compare with.
        w.CalcTraces(0);
        w.CalcTraces(1);
        return w;
    }

    static QVector<double> TraceY(MainWindow& w, int trace)
    {
        // The result is a separate value made while the lock is still held, so a baseline taken
        // here keeps its numbers when the trace is recalculated later.
        MutexLocker lock(w.traceMutex);
        return w.GetTrace(trace)->y;
    }

    // The de-embedding or embedding network of a channel.
    static VNADeembed& Net(MainWindow& w, int ch, MainWindow::FixtureNetwork n)
    {
        return n == MainWindow::FixtureEmbedding ? w.GetChannel(ch)->embedding : w.GetChannel(ch)->deembedding;
    }

    static QString PanelFile(MainWindow& w, const char* name)
    {
        // The label is found by its object name. A name that matches nothing gives a null pointer
        // and a crash here, not a failed check, so renaming a label on the panel means changing
        // the tests too.
        return w.fixturePanel->findChild<KVLabel*>(QLatin1String(name))->text();
    }

    // A copy of the network fixture under another name.
    QString CopyAs(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        // QFile::copy refuses to overwrite. Some tests ask for the same name twice, such as
        // first.s2p or the files of a loop, and the second copy would fail without this removal.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(Fixture(kNetwork), path));
        return path;
    }

    // Runs the reader on its own to get the text it gives for a bad file, so a test can compare
    // the queued message without spelling it out. It expects the load to fail; a file that loads
    // is reported as a failure.
    static QString ReaderMessage(const QString& path)
    {
        QVector<double> f;
        SParameters s;
        QString error;
        EXPECT_FALSE(LoadS2PFile(path, false, f, s, error));
        return error;
    }

    // Set by OpenWithTraces; not a usable trace number before that.
    int m_channel1Trace = -1;
    // Deletes the copied files together with the directory when the test ends.
    QTemporaryDir m_dir;
};

TEST_F(FixtureWindowTest, LoadedNetworksShowByNameAndAFailedLoadKeepsThePrevious)
{
    MainWindow& w = OpenWithTraces();
    EXPECT_EQ(PanelFile(w, "deembedPort1File"), QStringLiteral("No File Loaded"));
    const QString missing = m_dir.filePath(QStringLiteral("missing.s2p"));
    // The order matters, as each step starts from the state the last one left. The first name is
    // cut at its first dot, abc.def.s2p to abc; the second has 25 letters and is cut to 20, ending
    // in t. The two failing files must then leave that second name on the panel.
    const struct {
        QString path;
        bool loads;
        QString shown; // on the panel afterwards
    } steps[] = {
        {CopyAs(QStringLiteral("abc.def.s2p")), true, QStringLiteral("abc")},
        {CopyAs(QStringLiteral("abcdefghijklmnopqrstuvwxy.s2p")), true, QStringLiteral("abcdefghijklmnopqrst")},
        {Fixture(kNonLinear), false, QStringLiteral("abcdefghijklmnopqrst")},
        {missing, false, QStringLiteral("abcdefghijklmnopqrst")},
    };
    BoxRecorder boxes;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.path.toStdString());
        // Empties the queue so that the counts below belong to this step alone.
        SysErr::ClearErrors();
        w.calEmbedLoadPort2(s.path);
        EXPECT_EQ(PanelFile(w, "embedPort2File"), s.shown);
        // Holds for the failing steps as well, because the network loaded earlier must survive
        // them.
        EXPECT_TRUE(w.GetChannel(0)->embedding.P2Loaded());
        EXPECT_FALSE(w.GetChannel(0)->embedding.Enabled()) << "loading leaves the switch";
        if (s.loads) {
            EXPECT_EQ(SysErr::GetErrorCount(), 0);
        } else {
            // Hidden: no box, the reader's message in the queue.
            ASSERT_EQ(SysErr::GetErrorCount(), 1);
            const SystemError e = ErrorQueue::Global()->GetNextError();
            EXPECT_EQ(e.code, ERR_OPERATION_FAILED);
            EXPECT_EQ(e.message, ReaderMessage(s.path));
        }
    }
    EXPECT_TRUE(boxes.shown.isEmpty());
    // Port 2 of the embedding network was the target throughout, so the neighbouring labels must
    // not have moved.
    EXPECT_EQ(PanelFile(w, "embedPort1File"), QStringLiteral("No File Loaded"));
    EXPECT_EQ(PanelFile(w, "deembedPort2File"), QStringLiteral("No File Loaded"));
}

TEST_F(FixtureWindowTest, AVisibleFailedLoadShowsTheReadersMessageAndQueuesNothing)
{
    MainWindow& w = OpenWithTraces();
    // With hiding off, a failure is reported in a message box and not in the error queue.
    Hidden::Set(false);
    QString title, text;
    // Set up before the load, because the box has to be answered while the load is still running.
    // The texts are copied out for checking afterwards; if no box appears they stay empty and the
    // comparisons fail.
    DialogDriver<QMessageBox> answer([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    w.calDeembedLoadPort1(Fixture(kNonLinear));
    EXPECT_EQ(title, QStringLiteral("Error Parsing SnP File"));
    EXPECT_EQ(text, QStringLiteral("Cannot load file, only linear frequency spacing is supported."));
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
    EXPECT_FALSE(w.GetChannel(0)->deembedding.P1Loaded());
}

TEST_F(FixtureWindowTest, TheFileDialogLoadsIntoTheActiveChannelAndItsCancelDoesNothing)
{
    MainWindow& w = OpenWithTraces();
    BoxRecorder boxes;
    {
        // Each answer lives in its own block, so the cancelling one is gone before the next is put
        // in place.
        FileAnswer cancel{QString()};
        // Called without a path, the slot asks for the file through the dialog.
        w.calDeembedLoadPort2();
    }
    EXPECT_FALSE(w.GetChannel(0)->deembedding.P2Loaded());
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
    {
        FileAnswer choose(CopyAs(QStringLiteral("fromdialog.s2p")));
        w.calDeembedLoadPort2();
    }
    EXPECT_EQ(w.GetChannel(0)->deembedding.P2FileName(), QStringLiteral("fromdialog"));
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(FixtureWindowTest, ClearingOneNetworkOfAPortLeavesTheOther)
{
    MainWindow& w = OpenWithTraces();
    using N = MainWindow::FixtureNetwork;
    for (N cleared : {MainWindow::FixtureEmbedding, MainWindow::FixtureDeembedding}) {
        SCOPED_TRACE(int(cleared));
        const N kept = cleared == MainWindow::FixtureEmbedding ? MainWindow::FixtureDeembedding
                                                                : MainWindow::FixtureEmbedding;
        // Both networks are loaded again on every pass, since the pass before has cleared one of
        // them. The different file names keep the two labels apart.
        w.calDeembedLoadPort1(CopyAs(QStringLiteral("de.s2p")));
        w.calEmbedLoadPort1(CopyAs(QStringLiteral("em.s2p")));
        if (cleared == MainWindow::FixtureEmbedding)
            w.calEmbedClearPort1();
        else
            w.calDeembedClearPort1();
        EXPECT_FALSE(Net(w, 0, cleared).P1Loaded());
        EXPECT_TRUE(Net(w, 0, kept).P1Loaded());
        const char* clearedLabel = cleared == MainWindow::FixtureEmbedding ? "embedPort1File" : "deembedPort1File";
        const char* keptLabel = cleared == MainWindow::FixtureEmbedding ? "deembedPort1File" : "embedPort1File";
        EXPECT_EQ(PanelFile(w, clearedLabel), QStringLiteral("No File Loaded"));
        EXPECT_NE(PanelFile(w, keptLabel), QStringLiteral("No File Loaded"));
    }
}

TEST_F(FixtureWindowTest, ANetworkActsOnlyWhileSwitchedOnAndOnlyOnItsChannel)
{
    MainWindow& w = OpenWithTraces();
    // Baselines for both channels, taken before any network is loaded.
    const QVector<double> plain0 = TraceY(w, 0);
    const QVector<double> plain1 = TraceY(w, m_channel1Trace);
    ASSERT_EQ(plain1.size(), kPoints);

    // Channel 1 is not the active one: the path form takes a channel.
    ASSERT_TRUE(w.LoadFixture(1, MainWindow::FixtureDeembedding, 0, CopyAs(QStringLiteral("net.s2p"))));
    EXPECT_EQ(TraceY(w, m_channel1Trace), plain1) << "loaded while switched off";
    EXPECT_FALSE(w.GetChannel(0)->deembedding.P1Loaded());

    // Data of channel 0 changed behind its back: a recalculation of it would show.
    {
        MutexLocker lock(w.traceMutex);
        // Trace 0 still shows the values from scale 1.0. If channel 0 were recalculated, the
        // halved magnitudes would move it, and the exact comparisons with plain0 would fail.
        w.GetChannel(0)->MeasCal = PlainData(0.5);
    }
    w.calDeembedEnabled(1, true);
    EXPECT_NE(TraceY(w, m_channel1Trace), plain1);
    EXPECT_EQ(TraceY(w, 0), plain0) << "the active channel was recalculated";
    EXPECT_FALSE(w.GetChannel(0)->deembedding.Enabled());
    EXPECT_EQ(PanelFile(w, "deembedPort1File"), QStringLiteral("No File Loaded")) << "the panel shows channel 1";

    // Switched on with nothing loaded: the cascade of identities.
    w.calDeembedClearPort1(1);
    // Compared with a tolerance, because the data still passes through the matrix arithmetic and
    // may pick up rounding. The traces that must not be recalculated are compared exactly.
    ExpectNear(TraceY(w, m_channel1Trace), plain1);
    EXPECT_EQ(TraceY(w, 0), plain0);

    // Invalid channels: nothing at all.
    SysErr::ClearErrors();
    w.calDeembedEnabled(8, true);
    w.calEmbedEnabled(-1, true);
    w.calDeembedClearPort2(8);
    w.calEmbedClearPort1(-1);
    // The file itself is good, so the refusal comes from the channel number.
    EXPECT_FALSE(w.LoadFixture(8, MainWindow::FixtureEmbedding, 0, CopyAs(QStringLiteral("net.s2p"))));
    EXPECT_EQ(SysErr::GetErrorCount(), 0);
    // Channel 0 still holds the halved data, so this also shows that none of the rejected calls
    // fell back to recalculating the active channel.
    EXPECT_EQ(TraceY(w, 0), plain0);
}

TEST_F(FixtureWindowTest, DeembeddingAndEmbeddingTheSameNetworkCancel)
{
    MainWindow& w = OpenWithTraces();
    // The slots called below without a channel act on the active one. The pointer and the index
    // are set together so that both name channel 1.
    w.activeChannel = w.GetChannel(1);
    w.activeChannelIndex = 1;
    const QVector<double> plain = TraceY(w, m_channel1Trace);
    const QString net = CopyAs(QStringLiteral("net.s2p"));
    w.calDeembedLoadPort1(net);
    w.calDeembedLoadPort2(net);
    w.calEmbedLoadPort1(net);
    w.calEmbedLoadPort2(net);
    w.calDeembedEnabled(true);
    // De-embedding alone has to change the trace first. Otherwise networks without any effect
    // would pass the cancelling check below.
    ASSERT_NE(TraceY(w, m_channel1Trace), plain);
    w.calEmbedEnabled(true);
    ExpectNear(TraceY(w, m_channel1Trace), plain);
    EXPECT_TRUE(w.GetChannel(1)->embedding.Enabled());
    EXPECT_FALSE(w.GetChannel(0)->embedding.Enabled());
}

TEST_F(FixtureWindowTest, ThePanelShowsTheActiveChannelAndEmitsEachSignal)
{
    MainWindow& w = OpenWithTraces();
    w.calEmbedLoadPort1(CopyAs(QStringLiteral("first.s2p")));
    w.calDeembedLoadPort2(CopyAs(QStringLiteral("second.s2p")));
    w.calConfigurePortExtensionEnabled(true);
    w.calEmbedEnabled(true);
    EXPECT_TRUE(w.GetChannel(0)->portExtension.Enabled);
    EXPECT_EQ(PanelFile(w, "embedPort1File"), QStringLiteral("first"));
    EXPECT_EQ(PanelFile(w, "deembedPort2File"), QStringLiteral("second"));
    // The file name stays after a clear; the panel reads the loaded flag.
    w.calEmbedClearPort1();
    EXPECT_EQ(w.GetChannel(0)->embedding.P1FileName(), QStringLiteral("first"));
    EXPECT_EQ(PanelFile(w, "embedPort1File"), QStringLiteral("No File Loaded"));
    // Loaded again so that the panel shows two networks in the screenshot.
    w.calEmbedLoadPort1(CopyAs(QStringLiteral("first.s2p")));

    ControlPanel* frame = w.panelPlaces->Frame(PANEL_FIXTURES);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleBar()->Title(), QStringLiteral("Fixtures"));
    w.panelPlaces->Button(PANEL_FIXTURES)->click();
    w.show();
    screenshot::SaveAndCheck(frame, QStringLiteral("fixtures_panel_two_networks"));

    // A second panel on the same window, not connected to its slots.
    FixtureControlPanel panel(&w);
    // Fills the new panel from the window's state. Port extension and embedding were switched on
    // above and de-embedding never was, hence the on, off, on pattern expected below.
    panel.UpdateControls();
    const QList<KVCheckBox*> boxes = panel.findChildren<KVCheckBox*>();
    // Guards the fixed indexes that follow, which rely on the order in which findChildren returns
    // the boxes.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_TRUE(boxes[0]->isChecked());  // port extension
    EXPECT_FALSE(boxes[1]->isChecked()); // de-embedding
    EXPECT_TRUE(boxes[2]->isChecked());  // embedding

    using P = FixtureControlPanel;
    const struct {
        QAbstractButton* widget;
        void (P::*flag)(bool);
    } rows[] = {
        {boxes[0], &P::configurePortExtensionEnabled},
        {boxes[1], &P::deembeddingEnabled},
        {boxes[2], &P::embeddingEnabled},
    };
    for (const auto& r : rows) {
        QSignalSpy spy(&panel, r.flag);
        // Read before the click, because the signal carries the new state: a checked box has to
        // emit false.
        const bool was = r.widget->isChecked();
        r.widget->click();
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toBool(), !was);
    }
    // The buttons in their order on the panel, each with its signal.
    const struct {
        const char* text;
        void (P::*signal)();
    } buttons[] = {
        {"Config Port Extension", &P::configurePortExtensionPressed},
        {"Load Port 1 S2P", &P::deembeddingLoadPort1},
        {"Clear Port 1", &P::deembeddingClearPort1},
        {"Load Port 2 S2P", &P::deembeddingLoadPort2},
        {"Clear Port 2", &P::deembeddingClearPort2},
        {"Load Port 1 S2P", &P::embeddingLoadPort1},
        {"Clear Port 1", &P::embeddingClearPort1},
        {"Load Port 2 S2P", &P::embeddingLoadPort2},
        {"Clear Port 2", &P::embeddingClearPort2},
    };
    const QList<KVPushButton*> pushes = panel.findChildren<KVPushButton*>();
    // Keeps the loop from reading past the end of the table if a button is added to the panel.
    ASSERT_EQ(pushes.size(), int(std::size(buttons)));
    for (int i = 0; i < pushes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pushes[i]->text(), QLatin1String(buttons[i].text));
        QSignalSpy spy(&panel, buttons[i].signal);
        // As this panel isn't connected to the window, clicking a load button emits its signal
        // without opening a file dialog.
        pushes[i]->click();
        EXPECT_EQ(spy.count(), 1);
    }
}

} // namespace
