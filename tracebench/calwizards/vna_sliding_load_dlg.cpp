/*
 * Builds a prompt whose three buttons each lead to a slot that hands its own value to Choose.
 * Choose stores the value and accepts the dialog, so the caller reads GetChoice after the dialog
 * has closed.
 */
#include "vna_sliding_load_dlg.h"

#include <QVBoxLayout>

#include "cal_measurement_frame.h"
#include "vna_cal_util_gui.h"

VNASlidingLoadDlg::VNASlidingLoadDlg(int count, QWidget* parent) : KVDialog(parent)
{
    setWindowTitle(tr("Measure Sliding Load"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new KVLabel(tr("Meas Count %1").arg(count), this));
    layout->addWidget(new KVLabel(tr("Minimum Meas Count = %1").arg(CalMeasurementFrame::MinSlides), this));
    auto* next = new KVPushButton(tr("Measure Next Position and Continue"), this);
    auto* finish = new KVPushButton(tr("Measure Next Position and Finish"), this);
    auto* done = new KVPushButton(tr("Done"), this);
    layout->addWidget(next);
    layout->addWidget(finish);
    layout->addWidget(done);
    connect(next, &QPushButton::clicked, this, &VNASlidingLoadDlg::measPressed);
    connect(finish, &QPushButton::clicked, this, &VNASlidingLoadDlg::measDonePressed);
    connect(done, &QPushButton::clicked, this, &VNASlidingLoadDlg::donePressed);
    // One text line is less than the labels and buttons need, so the layout's minimum size decides
    // the real height.
    resize(CalUtil::GetDefaultCalDlgSize(font()));
}

void VNASlidingLoadDlg::measPressed()
{
    Choose(MeasureAndContinue);
}

void VNASlidingLoadDlg::measDonePressed()
{
    Choose(MeasureAndFinish);
}

void VNASlidingLoadDlg::donePressed()
{
    Choose(Done);
}

void VNASlidingLoadDlg::Choose(Choice choice)
{
    // Stored before accept(), since the caller may read the choice as soon as the dialog ends.
    m_choice = choice;
    accept();
}
