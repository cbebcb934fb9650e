/*
 * Shows the active trace's time gate in a form and turns the operator's edits into signals.
 * UpdateControls() finds the trace and its channel, copies the gate and the coupling flag under
 * one lock, and fills the widgets from the copies. Edits travel the other way: check boxes and
 * time fields forward straight to the panel's signals, and the two selectors go through slots that
 * rebuild the enum. The check boxes use clicked and the selectors activated, neither of which
 * fires when a refresh sets the widget.
 */
#include "time_gating_panel.h"

#include <QFormLayout>

#include "entry_widgets.h"
#include "kv_widgets.h"
#include "main_window.h"
#include "mutex_locker.h"
#include "vna_channel.h"
#include "vna_meas.h"

TimeGatingPanel::TimeGatingPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_enabled(new KVCheckBox),
      m_start(new KVTimeLineEdit),
      m_stop(new KVTimeLineEdit),
      m_center(new KVTimeLineEdit),
      m_span(new KVTimeLineEdit),
      m_type(new KVComboBox),
      m_shape(new KVComboBox),
      m_coupled(new KVCheckBox)
{
    // The enum is stored as an int, the form in which UpdateControls() looks an item up and the
    // slots read it back.
    m_type->AddItem(tr("Bandpass"), int(VNAGateTypeBandpass));
    m_type->AddItem(tr("Notch"), int(VNAGateTypeNotch));
    // Wide is reached only remotely.
    m_shape->AddItem(tr("Minimum"), int(VNAGateShapeMinimum));
    m_shape->AddItem(tr("Normal"), int(VNAGateShapeNormal));
    m_shape->AddItem(tr("Maximum"), int(VNAGateShapeMaximum));

    auto* form = new QFormLayout(this);
    form->addRow(tr("Gating"), m_enabled);
    form->addRow(tr("Gate Start"), m_start);
    form->addRow(tr("Gate Stop"), m_stop);
    form->addRow(tr("Gate Center"), m_center);
    form->addRow(tr("Gate Span"), m_span);
    form->addRow(tr("Gate Type"), m_type);
    form->addRow(tr("Gate Shape"), m_shape);
    form->addRow(tr("Coupled Settings"), m_coupled);

    const auto activated = qOverload<int>(&QComboBox::activated);
    connect(m_enabled, &QAbstractButton::clicked, this, &TimeGatingPanel::gatingEnabled);
    connect(m_start, &KVTimeLineEdit::editUpdated, this, &TimeGatingPanel::gatingStartChanged);
    connect(m_stop, &KVTimeLineEdit::editUpdated, this, &TimeGatingPanel::gatingStopChanged);
    connect(m_center, &KVTimeLineEdit::editUpdated, this, &TimeGatingPanel::gatingCenterChanged);
    connect(m_span, &KVTimeLineEdit::editUpdated, this, &TimeGatingPanel::gatingSpanChanged);
    connect(m_type, activated, this, &TimeGatingPanel::gatingTypeChangedSlot);
    connect(m_shape, activated, this, &TimeGatingPanel::gatingShapeChangedSlot);
    connect(m_coupled, &QAbstractButton::clicked, this, &TimeGatingPanel::gatingCoupledSettingsEnabled);
}

void TimeGatingPanel::UpdateControls()
{
    const VNATrace* trace = m_window->GetActiveTrace();
    if (!trace)
        return;
    // The coupling flag lives in the channel, not in the trace. Both lookups come before the first
    // widget is touched, so a failed one cannot leave the form half refreshed.
    const VNAChannel* channel = m_window->GetChannel(trace->Channel);
    if (!channel)
        return;
    VNAGateSettings gate;
    bool coupled = false;
    {
        MutexLocker lock(m_window->traceMutex);
        gate = trace->Gate;
        coupled = channel->TimeGateCouplingEnabled;
    }
    m_enabled->setChecked(gate.Enabled);
    m_start->SetTime(gate.Start);
    m_stop->SetTime(gate.Stop);
    // A gate from -1 ns to 3 ns shows a center of 1 ns and a span of 4 ns.
    m_center->SetTime((gate.Start + gate.Stop) / 2.0);
    m_span->SetTime(gate.Stop - gate.Start);
    m_type->SetIndexByData(int(gate.Type));
    m_shape->SetIndexByData(int(gate.Shape));
    m_coupled->setChecked(coupled);
}

void TimeGatingPanel::gatingTypeChangedSlot()
{
    emit gatingTypeChanged(VNAGateType(m_type->GetCurrentData().toInt()));
}

// activated also fires when the current item is picked again. So while the gate is wide and the
// selector still shows another shape, picking that shown shape does send it.
void TimeGatingPanel::gatingShapeChangedSlot()
{
    emit gatingShapeChanged(VNAGateShape(m_shape->GetCurrentData().toInt()));
}
