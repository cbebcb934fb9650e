// The status slots: calibration text from real records, the diagnostics
// warning at its edges, the progress bar, and the worker's message box.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include "box_recorder.h"
#include "kv_widgets.h"
#include "message_boxes.h"
#include "screenshot.h"
#include "vna_channel.h"
#include "vna_status_bar.h"
#include "window_fixture.h"

namespace {

// Fills in only the type and the state flags, with no error terms. It marks every record as
// loaded, so a row that needs no loaded record has to use a default VNACalibration instead.
VNACalibration Record(VNACalType type, bool valid, bool interpolating)
{
    VNACalibration cal;
    cal.SetCalType(type, 0);
    cal.loaded = true;
    cal.valid = valid;
    cal.interpolating = interpolating;
    return cal;
}

TEST_F(WindowTest, CalibrationLabelFromTheActiveChannel)
{
    // The columns type, valid and interpolating count only when loaded is true; the other rows
    // fill them with placeholders that the test never passes on.
    struct Case {
        const char* name;
        bool loaded;
        VNACalType type;
        bool valid;
        bool interpolating;
        bool enabled;
        bool factoryOnDevice;
        bool useFactory;
        const char* text;
    };
    // Neighbouring rows differ in little, so a wrong text points at its cause. The two SOLR rows
    // differ only in enabled, and the last two only in useFactory. The SOLT row with valid false
    // must read "Cal:Changed" rather than the type's "Cal:Full 2-Port".
    const std::vector<Case> cases{
        {"SOLR, switched off", true, VNACalTypeSOLR, true, false, false, false, true, "Cal:Disabled"},
        {"SOLR", true, VNACalTypeSOLR, true, false, true, false, true, "Cal:Full 2-Port"},
        {"SOLT", true, VNACalTypeSOLT, true, false, true, false, true, "Cal:Full 2-Port"},
        {"SOL", true, VNACalTypeSOL, true, false, true, false, true, "Cal:Full 1-Port"},
        {"SOL, interpolating", true, VNACalTypeSOL, true, true, true, false, true, "Cal:Interpolated"},
        {"SOLT, stimulus changed", true, VNACalTypeSOLT, false, false, true, false, true, "Cal:Changed"},
        {"none, no factory", false, VNACalTypeSOL, false, false, true, false, true, "Cal:None"},
        {"factory", false, VNACalTypeSOL, false, false, true, true, true, "Cal:Factory"},
        {"factory, not used", false, VNACalTypeSOL, false, false, true, true, false, "Cal:Factory (Disabled)"},
    };
    MainWindow& w = Open();
    // All rows share one window, so each pass writes every input again; one left out would carry
    // over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VNAChannel* ch = w.activeChannel;
        ch->calibration = c.loaded ? Record(c.type, c.valid, c.interpolating) : VNACalibration();
        ch->CalibrationEnabled = c.enabled;
        w.factoryCalOnDevice = c.factoryOnDevice;
        Preferences::Get()->UseFactoryCal = c.useFactory;
        // The fields were written directly and nothing announced the change, so the slot is called
        // by hand.
        w.updateStatusBarStimulusSlot();
        // The calibration text has one space on each side, as in " Cal:None ", while the channel
        // field checked after the loop has none.
        EXPECT_EQ(w.vnaStatusBar->Label(VNAStatusBar::CalibrationField)->text(), QString(" %1 ").arg(c.text));
    }
    EXPECT_EQ(w.vnaStatusBar->Label(VNAStatusBar::ChannelField)->text(), "Ch1");
}

TEST(DiagnosticsWarning, Edges)
{
    struct Case {
        double temp;
        int seconds;
        int sentMode;
        double sentValue;
        bool warn;
    };
    const int setpoint = AcquisitionCore::FanControlSetpoint;
    const int speed = AcquisitionCore::FanControlSpeed;
    // There are two separate causes. Warm-up warns below 40.0 while the time is under 1200 s, and
    // both must hold. Setpoint mode also warns when the temperature is more than 2.0 from the sent
    // value, either way: 45.1 and 40.9 are both 2.1 from 43.0. The values 45.0 and 43.0 are exact
    // as doubles, so their difference is exactly 2.0 and tests the limit itself. The last row is 0
    // from its setpoint and warns through warm-up alone.
    const std::vector<Case> cases{
        {39.9, 1199, speed, 50.0, true},      // warming up
        {40.0, 1199, speed, 50.0, false},     // warm enough
        {39.9, 1200, speed, 50.0, false},     // up long enough
        {45.0, 5000, setpoint, 43.0, false},  // 2.0 away: not more
        {45.1, 5000, setpoint, 43.0, true},
        {40.9, 5000, setpoint, 43.0, true},
        {45.1, 5000, speed, 43.0, false},     // fan-speed mode: only warm-up counts
        {39.9, 1199, setpoint, 39.9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.temp << " C, " << c.seconds << " s, mode " << c.sentMode);
        EXPECT_EQ(DiagnosticsWarning(c.temp, c.seconds, c.sentMode, c.sentValue), c.warn);
    }
}

TEST_F(WindowTest, ProgressIsTruncatedAndItsVisibilityFollowsTheSignal)
{
    MainWindow& w = Open();
    // 99.9 and 50.5 tell truncation from rounding: the bar may show 100 only once the sweep is
    // complete.
    for (auto [in, out] : std::vector<std::pair<double, int>>{{99.9, 99}, {0.4, 0}, {100.0, 100}, {50.5, 50}}) {
        w.updateSweepProgressSlot(in);
        EXPECT_EQ(w.sweepProgressBar->value(), out) << in;
    }
    // Emitting the signal covers its connection as well as the slot. The check reads the action's
    // own flag, which does not depend on the window being on screen.
    emit w.updateSweepProgressBarVisibilitySignal(false);
    EXPECT_FALSE(w.sweepProgressAction->isVisible());
    emit w.updateSweepProgressBarVisibilitySignal(true);
    EXPECT_TRUE(w.sweepProgressAction->isVisible());
}

// A worker's box: a warning while visible, error -200 with its text while
// hidden; the worker goes on only after the slot ran.
TEST_F(WindowTest, WorkerMessageBoxShowsOrQueues)
{
    MainWindow& w = Open();
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        Hidden::Set(hidden);
        // Both checks on the error queue below rely on it being empty here, the count of 0 as much
        // as the next error.
        SysErr::ClearErrors();
        BoxRecorder boxes;
        // An open box runs its own event loop, which still delivers timers. A tick that finds the
        // box clicks its first button; without that the visible pass would never end, as the
        // worker waits for the slot. Ticks without a box do nothing.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                    box->buttons().first()->click();
        });
        closer.start(5);
        std::atomic<bool> returned{false};
        QThread* worker = QThread::create([&] {
            emit w.core().threadShowMessageBoxSignal("Factory Cal Error", "Missing factory calibration.");
            returned = true;
        });
        worker->start();
        // The slot runs in this thread, so events must be processed while the worker is blocked in
        // its emit. Calling wait() straight away would leave each thread waiting for the other.
        while (!worker->isFinished())
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        // isFinished() can turn true shortly before the thread has really ended, and a QThread
        // must not be deleted while its thread still runs.
        worker->wait();
        delete worker;
        EXPECT_TRUE(returned);
        if (hidden) {
            EXPECT_TRUE(boxes.shown.isEmpty());
            EXPECT_EQ(SysErr::GetNextErrorAsString(), "-200,Invalid operation;Missing factory calibration.");
        } else {
            // An assertion that ends the test, because the next lines index the first entry.
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].title, "Factory Cal Error");
            EXPECT_EQ(boxes.shown[0].text, "Missing factory calibration.");
            EXPECT_EQ(SysErr::GetErrorCount(), 0);
        }
    }
}

// The "threadsafe" style runs the test binary again for the child process instead of continuing
// from a bare fork, which would copy only the calling thread. The child reaches the emit with a
// window of its own, and the parent's window lives on.
TEST_F(WindowTest, WorkerMessageBoxSignalInTheGuiThreadStopsInsteadOfHanging)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    MainWindow& w = Open();
    EXPECT_DEATH(emit w.threadShowMessageBoxSignal("t", "m"), "emitted in the GUI thread");
}

// Not hidden and no instrument: the demo device is offered.
TEST_F(WindowTest, DemoDeviceIsOfferedWithoutInstrument)
{
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        Hidden::Set(false);
        QStringList seen;
        QTimer answer;
        // Open() does not return while the question is up, so the timer has to be running before
        // it is called and answers from inside the box's event loop. The title check leaves other
        // boxes alone.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(top);
                if (!box || !box->isVisible() || box->windowTitle() != "Device Status")
                    continue;
                seen << box->text();
                // The picture has to be taken before the click, which closes the box. One pass is
                // enough, since the question is the same for both answers.
                if (accept)
                    screenshot::SaveAndCheck(box, "demo_device_question");
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == (accept ? "Yes" : "No"))
                        b->click();
            }
        });
        answer.start(5);
        MainWindow& w = Open();
        answer.stop();
        // Exactly one entry means the question came up and was not asked again after the answer,
        // even after "No".
        ASSERT_EQ(seen.size(), 1) << w.device.Connected() << " " << w.device.IsDemoMode();
        EXPECT_EQ(seen[0], "No Kelvane VNA was detected.\n\nWould you like to launch the demo device?");
        const auto text = [&w](VNAStatusBar::Field f) { return w.vnaStatusBar->Label(f)->text(); };
        if (accept) {
            EXPECT_TRUE(w.device.Connected());
            EXPECT_EQ(text(VNAStatusBar::DeviceNameField), " Demo Device ");
            EXPECT_EQ(text(VNAStatusBar::SerialField), " S/N-20000001  FW-3 ");
            EXPECT_EQ(text(VNAStatusBar::SweepModeField), " CONT ");
        } else {
            EXPECT_FALSE(w.device.Connected());
            EXPECT_EQ(text(VNAStatusBar::DeviceNameField).trimmed(), "No Device Connected");
        }
        // Each pass needs a window of its own, because the question is asked while the window
        // opens.
        Close();
    }
}

} // namespace
