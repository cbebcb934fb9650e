// The measurement dialogs' shared frame: background sweeping, the averaged
// measurement, busy steps, a lost instrument, completion and closing.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>

#include <cmath>
#include <memory>

#include "box_recorder.h"
#include "cal_dialog_fixture.h"
#include "modal_answerer.h"
#include "sol_cal_dlg.h"
#include "solt_cal_dlg.h"

namespace {

using namespace caltest;

// Compared whole with the box text, line break included. When the same failure goes to the error
// queue instead, the break arrives as a space.
const char* const kNotSwept = "The instrument did not complete the sweep.\nThe standard was not measured.";
const char* const kCancelQuestion = "Calibration incomplete, are you sure you wish to cancel?";

// The instrument's clock runs in real time, so sweeps take as long as they
// would.
class MeasurementFrameRealTimeTest : public DialogTest {
protected:
    std::string Extra() const override { return "KV7100_EMU_SPEED=1\n"; }
};

// Reduces the watched label texts to the progress steps: section() keeps the first two words, so a
// longer text starting "Measuring 2/4" becomes just that. Removing duplicates keeps the first of
// each, so the order in which the sweeps were shown survives.
QStringList MeasuringTexts(const QStringList& seen)
{
    QStringList out;
    for (const QString& s : seen)
        if (s.startsWith(QStringLiteral("Measuring")))
            out << s.section(QLatin1Char(' '), 0, 1);
    out.removeDuplicates();
    return out;
}

// Runs one short step per row and compares the progress texts, the number of published results and
// the stored vector. The sweep count comes from AvgCount only when averaging is on and the count
// is positive; the other rows expect a single sweep shown as 1/1.
TEST_F(MeasurementFrameRealTimeTest, AveragingSweepsCountTimesAndShowsEachSweep)
{
    struct Row {
        bool avg;
        int count;
        QStringList measuring;
    };
    const Row rows[] = {
        {false, 4, {"Measuring 1/1"}},
        {true, 4, {"Measuring 1/4", "Measuring 2/4", "Measuring 3/4", "Measuring 4/4"}},
        {true, 0, {"Measuring 1/1"}},
        {true, -3, {"Measuring 1/1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.avg << " " << row.count);
        VNACalibration cal = MakeCal(VNACalTypeSOL, 0, 201);
        cal.stimulus.AvgEnabled = row.avg;
        cal.stimulus.AvgCount = row.count;
        SOLCalDlg dlg(device, cal);
        // Let the background loop start a sweep, so the step waits for it.
        QTest::qWait(30);
        // Created after the wait and before the step. Its first poll records every non-empty label
        // as it stands, and later polls add the changes the step makes.
        LabelWatch watch(&dlg);
        int published = 0;
        QObject::connect(&dlg, &SOLCalDlg::measUpdated, [&](const SParametersRaw& cache) {
            ++published;
            // Both directions must hold all 201 points, even though this is a one-port
            // calibration.
            EXPECT_EQ(cache.fwdPos, 201);
            EXPECT_EQ(cache.revPos, 201);
        });
        ASSERT_TRUE(dlg.MeasShort(IdShort));
        watch.Poll();
        EXPECT_EQ(MeasuringTexts(watch.seen), row.measuring) << watch.seen.join('|').toStdString();
        // indexOf gives -1 when the text was never shown, hence the check for 0 or more before the
        // order is compared. The step first waits for the background sweep and then starts
        // counting its own.
        const int waiting = watch.seen.indexOf("Waiting...");
        ASSERT_GE(waiting, 0);
        EXPECT_LT(waiting, int(watch.seen.indexOf(QRegularExpression("^Measuring 1/.*"))));
        EXPECT_EQ(watch.seen.last(), "Complete");
        // The signal comes once per step with the finished result, not once per sweep: four
        // averaged sweeps still count as one.
        EXPECT_EQ(published, 1);
        // An ideal test set and no noise: the mean is the short itself.
        ASSERT_EQ(cal.OnePortMS[SOLCalDlg::StepShort].size(), 201);
        for (const auto& v : cal.OnePortMS[SOLCalDlg::StepShort])
            ASSERT_LT(std::abs(v - std::complex<double>(-1.0, 0.0)), 1e-3) << v.real() << "," << v.imag();
    }
}

// MeasShort turns the event loop while it sweeps, so the poll callback runs inside it. From there
// the case starts a second step and closes the dialog, and afterwards checks that neither had an
// effect and that the first step still succeeded.
TEST_F(MeasurementFrameRealTimeTest, AStepOrACloseDuringAStepIsRefusedAtOnce)
{
    VNACalibration cal = MakeCal(VNACalTypeSOL, 0, 401);
    cal.stimulus.AvgEnabled = true;
    cal.stimulus.AvgCount = 3;
    SOLCalDlg dlg(device, cal);
    dlg.show();
    BoxRecorder boxes;
    int closed = 0;
    QObject::connect(&dlg, &SOLCalDlg::dialogClosed, [&] { ++closed; });
    bool tried = false;
    // Starts as true so that the later check fails unless the second step really ran and returned
    // false.
    bool second = true;
    EveryPoll during([&] {
        if (tried || !dlg.Frame().Busy())
            return;
        // Set before the two calls, so that a later poll, or one made from within them, does not
        // try again while the frame is still busy.
        tried = true;
        QElapsedTimer clock;
        clock.start();
        second = dlg.MeasOpen(IdOpen);
        EXPECT_LT(clock.elapsed(), 60000);
        dlg.close();
    });
    ASSERT_TRUE(dlg.MeasShort(IdShort));
    EXPECT_TRUE(tried);
    EXPECT_FALSE(second);
    // A refusal leaves no trace: no open data, no message box, no question about cancelling, and a
    // dialog that is still visible and has sent no dialogClosed.
    EXPECT_TRUE(cal.OnePortMS[SOLCalDlg::StepOpen].isEmpty());
    EXPECT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(closed, 0);
}

// Both dialog types are destroyed while their background loop is in a very slow sweep. The
// destructor has to abandon that sweep rather than wait for it.
TEST_F(MeasurementFrameRealTimeTest, DestroyingMidSweepReturnsLongBeforeTheSweepEnds)
{
    for (VNACalType type : {VNACalTypeSOL, VNACalTypeSOLT}) {
        VNACalibration cal = MakeCal(type, 0, 2001);
        cal.stimulus.IFBW = 100;
        const double sweepMs = cal.stimulus.EstimateSweepTime() * 1000.0;
        // Guards the bound below: with a sweep of more than 10 s, half of it is more than 5 s, so
        // an ordinary delay of the machine cannot fail the case.
        ASSERT_GT(sweepMs, 10000.0);
        std::unique_ptr<QDialog> dlg;
        if (type == VNACalTypeSOL)
            dlg = std::make_unique<SOLCalDlg>(device, cal);
        else
            dlg = std::make_unique<SOLTCalDlg>(device, cal);
        // Turns the event loop long enough for the background sweep to begin, yet for a small part
        // of its length, so the destruction falls in the middle of it.
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        dlg.reset();
        EXPECT_LT(clock.elapsed(), sweepMs / 2) << type;
        EXPECT_EQ(kvemu::Get(-1, "in_flight"), 0);
    }
}

TEST_F(MeasurementFrameRealTimeTest, AnInstrumentLostMidStepFailsTheStepAtTheBound)
{
    VNACalibration cal = MakeCal(VNACalTypeSOL, 0, 401);
    cal.stimulus.IFBW = 1e3;
    auto dlg = std::make_unique<SOLCalDlg>(device, cal);
    // Shortens the time the frame waits on a silent instrument, so the step gives up soon after
    // the unplugging.
    dlg->Frame().SetStallLimit(std::chrono::milliseconds(500));
    LabelWatch watch(dlg.get());
    bool unplugged = false;
    EveryPoll during([&] {
        // Waits for a progress text so that the instrument disappears during the step's own sweep
        // and not before it. The flag keeps later polls from unplugging again.
        if (!unplugged && watch.seen.indexOf(QRegularExpression("^Measuring.*")) >= 0) {
            unplugged = true;
            emu->unplug(0);
        }
    });
    ModalAnswerer answerer;
    EXPECT_FALSE(dlg->MeasShort(IdShort));
    watch.Poll();
    ASSERT_TRUE(unplugged) << watch.seen.join('|').toStdString();
    ASSERT_FALSE(answerer.seen.isEmpty());
    EXPECT_EQ(answerer.seen.first().title, "Error");
    EXPECT_EQ(answerer.seen.first().text, kNotSwept);
    EXPECT_EQ(watch.seen.last(), "Not Complete");
    EXPECT_TRUE(cal.OnePortMS[SOLCalDlg::StepShort].isEmpty());
    // Cancel and destruction still work with the instrument gone.
    answerer.answers = {QMessageBox::Yes};
    dlg->show();
    ASSERT_TRUE(PressButton(dlg.get(), "Cancel"));
    EXPECT_FALSE(dlg->isVisible());
    dlg.reset();
}

// A remote dialog and a hidden application each have nobody to answer a box. The loop sets one
// condition at a time, so either alone must send the failure to the error queue.
TEST_F(DialogTest, WithoutAnyoneToAskAFailedStepIsQueued)
{
    device.Disconnect();
    for (bool remote : {true, false}) {
        SCOPED_TRACE(remote ? "remote" : "hidden");
        VNACalibration cal = MakeCal(VNACalTypeSOLT, 0);
        SOLTCalDlg dlg(device, cal);
        dlg.Frame().SetRemote(remote);
        Hidden::Set(!remote);
        BoxRecorder boxes;
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(dlg.MeasShort(0, IdShort));
        EXPECT_TRUE(boxes.shown.isEmpty());
        EXPECT_EQ(SysErr::GetErrorCount(), 1);
        // Reading must also take the entry off the queue: the second pass expects a count of one
        // again, and the queue is cleared only in SetUp.
        EXPECT_EQ(SysErr::GetNextErrorAsString(),
                  "-200,Invalid operation;The instrument did not complete the sweep. The standard was not measured.");
        EXPECT_TRUE(cal.MS[0].isEmpty());
        Hidden::Set(false);
    }
}

// Each row builds a fresh two-port dialog, ends it in one of three ways and checks the box, the
// visibility and the signals. Cancel asks even when the calibration is complete, and dialogClosed
// is expected only from a confirmed close.
TEST_F(DialogTest, CompletionCancelAndCloseAsk)
{
    using B = QMessageBox::StandardButton;
    enum Action { Ok, Cancel, Close };
    struct Row {
        const char* name;
        bool complete;
        Action action;
        QList<B> answers;
        QString box;      // title of the box shown, empty for none
        bool stays;       // still visible afterwards
        int closedSignals;
        int result;
    };
    const Row rows[] = {
        {"OK incomplete", false, Ok, {}, "Not Complete", true, 0, -1},
        {"OK complete", true, Ok, {}, "", false, 0, QDialog::Accepted},
        {"Cancel, No", false, Cancel, {QMessageBox::No}, "Question", true, 0, -1},
        {"Cancel complete, Yes", true, Cancel, {QMessageBox::Yes}, "Question", false, 0, QDialog::Rejected},
        {"close, No", false, Close, {QMessageBox::No}, "Question", true, 0, -1},
        {"close, Yes", false, Close, {QMessageBox::Yes}, "Question", false, 1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VNACalibration cal = MakeCal(VNACalTypeSOLT, 0);
        SOLTCalDlg dlg(device, cal);
        if (row.complete) {
            // Isolation is never required.
            for (int port : {0, 1}) {
                // The shorts connected in SetUp stay on both ports for all of these steps. Only
                // the presence of the data matters for completion here, not its values.
                ASSERT_TRUE(dlg.MeasShort(port, IdShort));
                ASSERT_TRUE(dlg.MeasOpen(port, IdOpen));
                ASSERT_TRUE(dlg.MeasLoad(port, IdLoad));
            }
            ASSERT_TRUE(dlg.MeasThru(IdThru));
            ASSERT_TRUE(dlg.HasFinished());
        }
        int closed = 0;
        QObject::connect(&dlg, &SOLTCalDlg::dialogClosed, [&] { ++closed; });
        // Stays at -1 when finished is never emitted, which tells a refused OK or Cancel apart
        // from Rejected (0) and Accepted (1).
        int result = -1;
        QObject::connect(&dlg, &QDialog::finished, [&](int r) { result = r; });
        dlg.show();
        ModalAnswerer answerer;
        // Must be in place before the button is pressed, because the box opens and is answered
        // inside the press.
        answerer.answers = row.answers;
        switch (row.action) {
        case Ok:
            ASSERT_TRUE(PressButton(&dlg, "OK"));
            break;
        case Cancel:
            ASSERT_TRUE(PressButton(&dlg, "Cancel"));
            break;
        case Close:
            dlg.close();
            break;
        }
        if (row.box.isEmpty()) {
            EXPECT_TRUE(answerer.seen.isEmpty());
        } else {
            ASSERT_EQ(answerer.seen.size(), 1);
            EXPECT_EQ(answerer.seen[0].title, row.box);
            if (row.action != Ok) {
                EXPECT_EQ(answerer.seen[0].text, kCancelQuestion);
            }
        }
        EXPECT_EQ(dlg.isVisible(), row.stays);
        EXPECT_EQ(closed, row.closedSignals);
        // The result column is not used for close rows, where dialogClosed is the signal of
        // interest.
        if (row.action != Close) {
            EXPECT_EQ(result, row.result);
        }
    }
}

} // namespace
