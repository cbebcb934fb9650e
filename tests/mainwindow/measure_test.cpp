// The window with a running measurement thread on the emulated instrument:
// the thread's signals reach the status bar and the progress bar, and
// disconnecting or closing stops it before the fan is set back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>

#include <sstream>
#include <string>

#include "dialog_driver.h"
#include "message_boxes.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_status_bar.h"
#include "window_fixture.h"

namespace {

class MeasuringWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        m_devices = "10000001";
        WindowTest::SetUp();
    }

    // A new stimulus for the active channel, set with the thread stopped.
    static void Restimulate(MainWindow& w, int points, double ifbw)
    {
        w.MeasStop();
        w.activeChannel->Stimulus.SweepPoints = points;
        w.activeChannel->Stimulus.IFBW = ifbw;
        w.MeasStart();
    }
};

// Where, in the emulator's command log, the last sweep command and the
// first "fan 16" (50 %) after it stand; -1 when absent.
struct LogOrder {
    long lastSweep = -1;
    long fanHalf = -1;
};

LogOrder ReadLogOrder()
{
    LogOrder order;
    std::istringstream log(kvemu::CommandLog(0));
    std::string line;
    while (std::getline(log, line)) {
        long index = -1;
        if (std::sscanf(line.c_str(), "cmd %ld:", &index) != 1)
            continue;
        const bool sweep = line.find("acquisition-type") != std::string::npos ||
                           line.find("capture") != std::string::npos ||
                           line.find("status-request") != std::string::npos;
        if (sweep)
            order.lastSweep = index;
        else if (line.find("fan 16") != std::string::npos && order.fanHalf < order.lastSweep)
            order.fanHalf = index;
    }
    return order;
}

TEST_F(MeasuringWindowTest, ConnectingStartsTheThreadWhoseSignalsDriveTheStatusBar)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    EXPECT_TRUE(w.measRunning);
    ASSERT_TRUE(WaitUntil([] { return kvemu::Get(0, "captures") > 0; }));

    // Diagnostics read by the thread.
    ASSERT_EQ(kvemu::Emulator()->set(0, "temperature", 47.25), 0);
    EXPECT_TRUE(WaitUntil([&] { return StatusText(w, VNAStatusBar::DiagnosticsField).contains("47.25C"); }))
        << StatusText(w, VNAStatusBar::DiagnosticsField).toStdString();

    // The averaging label counts the sweeps averaged.
    w.MeasStop();
    w.activeChannel->Stimulus.AvgEnabled = true;
    w.activeChannel->Stimulus.AvgCount = 3;
    w.MeasStart();
    EXPECT_TRUE(WaitUntil([&] { return StatusText(w, VNAStatusBar::BandwidthField).contains("- 3/3"); }))
        << StatusText(w, VNAStatusBar::BandwidthField).toStdString();

    // A single sweep ends in hold, and the label follows.
    w.activeChannel->TriggerMode.SetMode(VNASweepMode::Single);
    w.stimulusUpdated();
    EXPECT_TRUE(WaitUntil([&] { return StatusText(w, VNAStatusBar::SweepModeField).trimmed() == "HOLD"; }))
        << StatusText(w, VNAStatusBar::SweepModeField).toStdString();
    EXPECT_EQ(w.activeChannel->TriggerMode.GetMode(), VNASweepMode::Hold);
}

TEST_F(MeasuringWindowTest, ProgressBarShowsForLongSweepsOnly)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.measRunning);
    // 2001 points x 2 / 1 kHz = 4 s: long enough for the progress bar.
    Restimulate(w, 2001, 1e3);
    EXPECT_TRUE(WaitUntil([&] { return w.sweepProgressAction->isVisible() && w.sweepProgressBar->value() > 0; }));
    // 201 points x 2 / 20 kHz = 20 ms: none.
    Restimulate(w, 201, 20e3);
    EXPECT_TRUE(WaitUntil([&] { return !w.sweepProgressAction->isVisible(); }));
}

TEST_F(MeasuringWindowTest, EquationErrorReachesTheMessageField)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.measRunning);
    {
        MutexLocker lock(w.traceMutex);
        VNATrace* t = w.GetActiveTrace();
        ASSERT_NE(t, nullptr);
        t->EquationString = QStringLiteral("TR9");
        t->EquationEnabled = true;
    }
    EXPECT_TRUE(WaitUntil([&] { return !StatusText(w, VNAStatusBar::MessageField).trimmed().isEmpty(); }));
}

// The thread must be gone before the fan is set back to 50 %: no sweep
// command may follow it in the emulator's log.
TEST_F(MeasuringWindowTest, DisconnectAndCloseStopTheThreadBeforeTheFan)
{
    for (bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose ? "close" : "disconnect");
        MainWindow& w = Open();
        ASSERT_TRUE(w.measRunning);
        ASSERT_TRUE(WaitUntil([] { return kvemu::Get(0, "captures") > 1; }));
        if (viaClose)
            w.close();
        else
            w.DisconnectDevice();
        EXPECT_FALSE(w.measRunning);
        EXPECT_FALSE(w.measThread.joinable());
        const LogOrder order = ReadLogOrder();
        EXPECT_GE(order.lastSweep, 0);
        EXPECT_GT(order.fanHalf, order.lastSweep);
        Close();
    }
}

// The window's recomputation with the thread stopped: UpdateAll(int) and
// UpdateAll() refresh the formatted data from the averaged data.
TEST_F(MeasuringWindowTest, UpdateAllRecomputesTheTraces)
{
    MainWindow& w = Open();
    ASSERT_TRUE(WaitUntil([] { return kvemu::Get(0, "captures") > 0; }));
    w.MeasStop();
    VNATrace* t = w.GetActiveTrace();
    ASSERT_NE(t, nullptr);
    const int channel = t->Channel;
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all channels" : "one channel");
        {
            MutexLocker lock(w.traceMutex);
            t->y.clear();
        }
        if (all)
            w.UpdateAll();
        else
            w.UpdateAll(channel);
        MutexLocker lock(w.traceMutex);
        EXPECT_EQ(t->y.size(), w.GetChannel(channel)->Stimulus.SweepPoints);
    }
}

} // namespace
