/*
 * Shares one device between a worker thread, which sweeps into a data set nobody reads, and steps
 * on the GUI thread, which average sweeps into a result and publish it. Both hold the device lock
 * and go through Sweep, which starts, polls and ends a single sweep. A step raises the paused flag
 * to get the lock ahead of the loop, while Stop clears the running flag, which a background sweep
 * checks at every poll. Failures are shown in a box or queued, depending on whether an operator
 * can be asked.
 */
#include "cal_measurement_frame.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGridLayout>

#include <algorithm>

#include "cal_sliding_load.h"
#include "error_queue.h"
#include "hidden.h"
#include "kv_widgets.h"
#include "message_boxes.h"
#include "vna_calibration.h"
#include "vna_device.h"
#include "vna_sliding_load_dlg.h"

namespace {

const std::chrono::milliseconds kPoll{CalUtil::UpdateIntervalMs};

void SetLabels(const QList<KVLabel*>& labels, const QString& text)
{
    for (KVLabel* label : labels)
        if (label)
            label->setText(text);
}

} // namespace

CalMeasurementFrame::CalMeasurementFrame(VNADevice& device, const VNACalibration& cal, QDialog* owner)
    : m_device(device), m_cal(cal), m_owner(owner)
{
}

CalMeasurementFrame::~CalMeasurementFrame()
{
    // The worker uses this object's members, and destroying a std::thread that is still joinable
    // ends the program, so it is joined first.
    Stop();
}

void CalMeasurementFrame::Start(Configure beforeSweep)
{
    // A second Start is ignored together with its configuration; call Stop first to change it.
    if (m_worker.joinable())
        return;
    // The configuration and both flags are set before the thread exists, so the worker reads the
    // configuration without a lock and does not find the running flag still false.
    m_beforeSweep = std::move(beforeSweep);
    m_paused = false;
    m_running = true;
    m_worker = std::thread([this] { BackgroundThread(); });
}

void CalMeasurementFrame::Stop()
{
    // The flag must be cleared before the join, or the loop would not end. The caller must not
    // hold the device lock here: the worker may be waiting for it, and the join would then never
    // return.
    m_running = false;
    if (m_worker.joinable())
        m_worker.join();
}

int CalMeasurementFrame::Points() const
{
    return m_cal.stimulus.SweepPoints;
}

CalMeasurementFrame::SweepEnd CalMeasurementFrame::Sweep(SParametersRaw& set,
                                                         const std::function<void(double)>& onPoll,
                                                         bool background)
{
    const int points = Points();
    if (VNADevice::SweepFailed(m_device.StartSweep(set)))
        return SweepEnd::Failed;
    // Starting at -1 makes a first reading of 0 count as movement, so the stall clock starts from
    // the first poll.
    int lastFwd = -1;
    int lastRev = -1;
    auto movedAt = std::chrono::steady_clock::now();
    for (;;) {
        // Only background sweeps obey the running flag; a step's sweep goes on until it completes,
        // fails or stalls.
        if (background && !m_running) {
            m_device.AbortSweep();
            return SweepEnd::Aborted;
        }
        int fwd = 0;
        int rev = 0;
        double percent = 0.0;
        // A failed status means the device has already ended the sweep.
        if (VNADevice::SweepFailed(m_device.GetSweepUpdate(fwd, rev, percent)))
            return SweepEnd::Failed;
        if (onPoll)
            onPoll(percent);
        if (fwd == points && rev == points) {
            // Stop may have been called while the update was being read; the sweep is then aborted
            // instead of finished.
            if (background && !m_running) {
                m_device.AbortSweep();
                return SweepEnd::Aborted;
            }
            return VNADevice::SweepFailed(m_device.FinishSweep()) ? SweepEnd::Failed : SweepEnd::Complete;
        }
        const auto now = std::chrono::steady_clock::now();
        // Movement of either counter restarts the clock, so a slow sweep is not cut off. With the
        // default limit, counters standing at 57 and 0 for more than 10000 ms abort the sweep and
        // count as a failure.
        if (fwd != lastFwd || rev != lastRev) {
            lastFwd = fwd;
            lastRev = rev;
            movedAt = now;
        } else if (now - movedAt > std::chrono::milliseconds(m_stallMs.load())) {
            m_device.AbortSweep();
            return SweepEnd::Failed;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

void CalMeasurementFrame::BackgroundThread()
{
    // The set belongs to the worker alone and is sized once, at thread start.
    SParametersRaw local;
    local.Resize(Points());
    while (m_running) {
        // std::mutex is not fair: without this pause the loop would take the
        // lock again before the waiting GUI thread gets it.
        if (m_paused)
            std::this_thread::sleep_for(kPoll);
        std::unique_lock<std::mutex> lock(m_deviceLock);
        // The wait for the lock can last a whole averaged measurement, so the flag is tested again
        // before the device is touched.
        if (!m_running)
            break;
        // Starting from Failed sends a disconnected device down the same pause-and-retry path as a
        // broken sweep.
        SweepEnd end = SweepEnd::Failed;
        if (m_device.Connected()) {
            if (m_beforeSweep)
                m_beforeSweep(m_device);
            end = Sweep(local, {}, true);
        }
        // Unlocked before the pause below, so that the GUI thread can take the device during it.
        lock.unlock();
        // A lost instrument: give the GUI a turn, then try again.
        if (end == SweepEnd::Failed && m_running)
            std::this_thread::sleep_for(kPoll);
    }
}

std::unique_lock<std::mutex> CalMeasurementFrame::TakeDevice()
{
    // The flag goes up before blocking, so the loop sleeps after releasing the lock instead of
    // taking it straight back. The background sweep in progress is not aborted, so the GUI thread
    // waits for its end. The returned lock keeps the device until the caller releases it.
    m_paused = true;
    std::unique_lock<std::mutex> lock(m_deviceLock);
    m_paused = false;
    return lock;
}

// Ownership is decided before the flag is raised. A plain bool is enough because steps run on the
// GUI thread only; a second one gets in through processEvents during the first.
CalMeasurementFrame::Step::Step(CalMeasurementFrame& frame) : m_frame(frame), m_owns(!frame.m_busy)
{
    if (m_owns)
        m_frame.m_busy = true;
}

CalMeasurementFrame::Step::~Step()
{
    // A guard that was refused leaves the flag alone, otherwise its end would mark the outer step
    // as finished.
    if (m_owns)
        m_frame.m_busy = false;
}

bool CalMeasurementFrame::Quiet() const
{
    return m_remote || Hidden::Get();
}

void CalMeasurementFrame::SetControls(bool enabled) const
{
    if (m_setControls)
        m_setControls(enabled);
}

void CalMeasurementFrame::Report(const QString& title, const QString& text, bool critical) const
{
    if (Quiet()) {
        // The queued text is put on one line, and the critical flag makes no difference there.
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        SysErr::AddSystemError(ERR_OPERATION_FAILED, line);
        return;
    }
    if (critical)
        ShowMessageBoxCritical(m_owner, title, text);
    else
        ShowMessageBoxWarning(m_owner, title, text);
}

void CalMeasurementFrame::FailLabels(const QList<KVLabel*>& labels) const
{
    SetLabels(labels, CalUtil::NotCompleteStr);
    SetControls(true);
}

bool CalMeasurementFrame::MeasureStandard(SParametersRaw& result, const QList<KVLabel*>& labels,
                                          const Configure& configure)
{
    const auto fail = [&] {
        FailLabels(labels);
        Report(tr("Error"), tr("The instrument did not complete the sweep.\nThe standard was not measured."), false);
        return false;
    };
    if (!m_device.Connected())
        return fail();
    SetControls(false);
    SetLabels(labels, CalUtil::GetCalWaitingString());
    // Lets the waiting text be painted before TakeDevice blocks this thread.
    QCoreApplication::processEvents();

    std::unique_lock<std::mutex> lock = TakeDevice();
    if (configure)
        configure(m_device);
    // A count below 1 (remote control does not limit it) counts as one sweep.
    const int n = m_cal.stimulus.AvgEnabled ? std::max(1, m_cal.stimulus.AvgCount) : 1;
    const int points = Points();
    SParametersRaw sum;
    sum.Resize(points);
    SParametersRaw scratch;
    scratch.Resize(points);
    for (int i = 0; i < n; ++i) {
        const SweepEnd end = Sweep(
            scratch,
            [&](double percent) {
                SetLabels(labels, CalUtil::GetCalMeasStatusString(i, n, percent));
                // Keeps the window responsive during the sweep, but also delivers button presses,
                // which is why steps need the busy guard.
                QCoreApplication::processEvents();
            },
            false);
        if (end != SweepEnd::Complete) {
            // Released before reporting: a message box stays open until it is answered, and the
            // worker would be locked out all that time.
            lock.unlock();
            return fail();
        }
        sum.Add(scratch);
    }
    // Turns the sum into the mean: four sweeps are scaled by 0.25. As n is at least 1, there is no
    // division by zero.
    sum.Scale(1.0 / n);

    SetLabels(labels, CalUtil::CompleteStr);
    SetControls(true);
    // Copied before sum is moved into result below.
    Cache = sum;
    Cache.fwdPos = points;
    Cache.revPos = points;
    if (m_publish)
        m_publish(Cache);
    lock.unlock();
    result = std::move(sum);
    return true;
}

bool CalMeasurementFrame::MeasureSlidingLoad(KVLabel* status, int port, bool hdr,
                                             const std::function<bool(SParametersRaw&)>& measureOne,
                                             SParametersRaw& out)
{
    const QString failure = tr("Did not measure the minimum number of slides (%1).\nSliding load measurement failed.")
                                .arg(MinSlides);
    // Nobody may be asked to move the slide.
    if (Quiet()) {
        Report(tr("Error"), failure, true);
        return false;
    }
    SParametersRaw slides[MaxSlides];
    int measured = 0;
    for (int i = 0; i < MaxSlides; ++i) {
        VNASlidingLoadDlg prompt(measured, m_owner);
        prompt.exec();
        const VNASlidingLoadDlg::Choice choice = prompt.GetChoice();
        // Done ends the sequence without another slide, while MeasureAndFinish measures one more
        // first. With four slides measured, Done therefore fails the minimum of five and
        // MeasureAndFinish meets it.
        if (choice == VNASlidingLoadDlg::Done)
            break;
        // Nothing is reported here, so measureOne has to report its own failure.
        if (!measureOne(slides[measured]))
            return false;
        ++measured;
        if (choice == VNASlidingLoadDlg::MeasureAndFinish)
            break;
    }
    if (measured < MinSlides) {
        Report(tr("Error"), failure, true);
        if (status)
            status->setText(CalUtil::NotCompleteStr);
        return false;
    }
    SolveSlidingLoad(slides, measured, port, hdr);
    // The solved data is taken from the first set; out stays untouched on every failing path.
    out = slides[0];
    return true;
}

void CalMeasurementFrame::CheckIfDone(bool finished) const
{
    if (finished) {
        m_owner->accept();
        return;
    }
    ShowMessageBoxWarning(m_owner, tr("Not Complete"), tr("Calibration incomplete, finish calibration."));
}

void CalMeasurementFrame::AskBeforeRejecting() const
{
    if (AskCancel())
        m_owner->reject();
}

bool CalMeasurementFrame::HandleCloseEvent(QCloseEvent* event) const
{
    // A step in progress is still on the call stack beneath this event, so the dialog has to stay
    // open until it returns.
    if (m_busy || !AskCancel()) {
        event->ignore();
        return false;
    }
    event->accept();
    return true;
}

bool CalMeasurementFrame::AskCancel() const
{
    return ShowMessageBoxQuestion(m_owner, tr("Question"), tr("Calibration incomplete, are you sure you wish to cancel?"))
           == QMessageBox::Yes;
}

void AddStepRow(QGridLayout* grid, int row, KVPushButton* button, KVLabel* status)
{
    status->setText(CalUtil::NotCompleteStr);
    grid->addWidget(button, row, 0);
    grid->addWidget(status, row, 1);
}

bool LookUpStandard(const VNACalKit& kit, int id, std::initializer_list<VNAStandard> types, CalKitStandardInfo& out)
{
    bool found = false;
    const CalKitStandardInfo standard = kit.GetStandard(id, found);
    if (!found)
        return false;
    // out is written only on a match, so the caller's value survives a failed lookup.
    for (VNAStandard type : types) {
        if (standard.IsStandardType(type)) {
            out = standard;
            return true;
        }
    }
    return false;
}

QString CalKitLabelText(const VNACalibration& cal)
{
    // A free function has no tr of its own; it borrows the class's translation context.
    return CalMeasurementFrame::tr("Cal Kit: ") + cal.kit.GetDisplayName();
}
