/*
 * Presents the active trace's settings as a form and reports edits as signals. The constructor
 * fills the selectors whose choices are fixed and wires the widgets; UpdateControls() rebuilds the
 * trace, channel and plot selectors from the window's live tables, then selects the active trace's
 * values in all of them. Selector items carry an index or enum value as data, and both directions
 * go by that value: SelectValue() finds the item for it, CurrentValue() reads it back in the
 * slots. Buttons and fields forward directly to signals.
 */
#include "trace_control_panel.h"

#include <QFormLayout>

#include "entry_widgets.h"
#include "kv_widgets.h"
#include "main_window.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

struct HoldItem {
    const char* text;
    VNATraceHold hold;
};
const HoldItem kHoldItems[] = {{"Off", VNATraceHoldOff}, {"Min", VNATraceHoldMin}, {"Max", VNATraceHoldMax}};

struct CouplingItem {
    const char* text;
    VNATraceScaleCoupling coupling;
};
// Marked for translation here and translated by tr() when the constructor fills the selector, so
// the context must match the class name.
const CouplingItem kCouplingItems[] = {
    {QT_TRANSLATE_NOOP("TraceControlPanel", "Off"), VNATraceScaleCouplingOff},
    {QT_TRANSLATE_NOOP("TraceControlPanel", "Plot"), VNATraceScaleCouplingPlot},
    {QT_TRANSLATE_NOOP("TraceControlPanel", "All"), VNATraceScaleCouplingAll},
};

// The user value of a selector's current item, or -1 without one.
int CurrentValue(const KVComboBox* box)
{
    // ok separates a stored 0, which is a valid index, from data that is missing or no number.
    bool ok = false;
    const int v = box->GetCurrentData().toInt(&ok);
    return ok ? v : -1;
}

// Selects the item of value v; no item is selected when none has it.
void SelectValue(KVComboBox* box, int v)
{
    // Goes by value because position and value can differ: with an empty slot 1 in the trace
    // table, the item for slot 2 stands at position 1.
    box->setCurrentIndex(box->FindData(v));
}

} // namespace

// The tables and the active index are held by reference, so each refresh sees their current
// contents without being told of changes. They must therefore outlive the panel. Widgets get their
// parent when they are added to the form.
TraceControlPanel::TraceControlPanel(MainWindow* window, QVector<VNAChannel*>& channels, QVector<VNATrace*>& traces,
                                     std::atomic<int>& activeTraceIndex, QVector<VNAPlot*>& plots, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_channels(channels),
      m_traces(traces),
      m_activeTraceIndex(activeTraceIndex),
      m_plots(plots),
      m_trace(new KVComboBox),
      m_channel(new KVComboBox),
      m_plot(new KVComboBox),
      m_meas(new KVComboBox),
      m_format(new KVComboBox),
      m_hold(new KVComboBox),
      m_restartHold(new KVPushButton(tr("Restart Hold"))),
      m_ref(new KVDoubleUnitLineEdit(QString())),
      m_div(new KVDoubleUnitLineEdit(QString())),
      m_refPos(new KVDoubleUnitLineEdit(tr("Divs"))),
      m_useName(new KVCheckBox),
      m_name(new KVTextLineEdit),
      m_coupling(new KVComboBox)
{
    // The form must be installed before the first AddButtonRow(), which fetches it again through
    // layout().
    auto* form = new QFormLayout(this);
    setLayout(form);

    for (VNATraceMeas m : gTraceMeasList)
        m_meas->AddItem(QString::fromLatin1(VNATraceMeasToStr(m)), int(m));
    for (VNATraceFormat f : gTraceFormatList)
        m_format->AddItem(QString::fromLatin1(VNATraceFormatToTruncStr(f)), int(f));
    for (const HoldItem& item : kHoldItems)
        m_hold->AddItem(QString::fromLatin1(item.text), int(item.hold));
    for (const CouplingItem& item : kCouplingItems)
        m_coupling->AddItem(tr(item.text), int(item.coupling));
    m_name->setMaxLength(MaxNameLength);

    form->addRow(tr("Trace"), m_trace);
    form->addRow(tr("Channel"), m_channel);
    form->addRow(tr("Plot"), m_plot);
    form->addRow(tr("Meas"), m_meas);
    form->addRow(tr("Format"), m_format);
    form->addRow(new KVLabel);
    form->addRow(tr("Trace Hold"), m_hold);
    form->addRow(new KVLabel, m_restartHold);
    form->addRow(new KVLabel);
    form->addRow(tr("Ref"), m_ref);
    form->addRow(tr("Div"), m_div);
    form->addRow(tr("Ref Position"), m_refPos);
    form->addRow(new KVLabel);
    form->addRow(tr("Use Custom Name"), m_useName);
    form->addRow(tr("Custom Name"), m_name);
    form->addRow(new KVLabel);
    AddButtonRow(tr("Auto Scale"), &TraceControlPanel::autoScaleTracePressed);
    AddButtonRow(tr("Auto Scale All"), &TraceControlPanel::autoScaleAllPressed);
    AddButtonRow(tr("Default Scale"), &TraceControlPanel::defaultScaleTracePressed);
    AddButtonRow(tr("Default Scale All"), &TraceControlPanel::defaultScaleAllTracePressed);
    form->addRow(new KVLabel);
    form->addRow(tr("Scale Coupling"), m_coupling);
    form->addRow(new KVLabel);
    AddButtonRow(tr("Export Trace"), &TraceControlPanel::exportTracePressed);
    form->addRow(new KVLabel);
    AddButtonRow(tr("Add Trace"), &TraceControlPanel::addTracePressed);
    // This button alone is kept, because SetTraceControlsEnabled() has to disable it when there is
    // no trace to delete.
    m_deleteTrace = AddButtonRow(tr("Delete Trace"), &TraceControlPanel::deleteTracePressed);

    // Names the int overload of activated. The slots ignore the position it delivers and read the
    // item's value.
    const auto activated = qOverload<int>(&QComboBox::activated);
    connect(m_trace, activated, this, &TraceControlPanel::traceChanged);
    connect(m_channel, activated, this, &TraceControlPanel::channelChanged);
    connect(m_plot, activated, this, &TraceControlPanel::plotChanged);
    connect(m_meas, activated, this, &TraceControlPanel::measChanged);
    connect(m_format, activated, this, &TraceControlPanel::formatChanged);
    connect(m_hold, activated, this, &TraceControlPanel::holdChanged);
    connect(m_coupling, activated, this, &TraceControlPanel::traceScaleCouplingChanged);
    connect(m_restartHold, &QAbstractButton::clicked, this, &TraceControlPanel::traceHoldRestart);
    connect(m_ref, &KVDoubleUnitLineEdit::editUpdated, this, &TraceControlPanel::traceRefChanged);
    connect(m_div, &KVDoubleUnitLineEdit::editUpdated, this, &TraceControlPanel::traceDivChanged);
    connect(m_refPos, &KVDoubleUnitLineEdit::editUpdated, this, &TraceControlPanel::traceRefPosChanged);
    // clicked stays silent when UpdateControls() calls setChecked(), so showing a trace's name
    // setting does not report it as changed.
    connect(m_useName, &QAbstractButton::clicked, this, &TraceControlPanel::customNameEnabled);
    connect(m_name, &KVTextLineEdit::editUpdated, this, &TraceControlPanel::customNameChanged);
}

// The signal is passed as a member pointer and connected to the click directly, so a new button
// needs no slot, only a signal without arguments. The cast relies on the panel's layout being the
// form built in the constructor.
KVPushButton* TraceControlPanel::AddButtonRow(const QString& text, void (TraceControlPanel::*signal)())
{
    auto* button = new KVPushButton(text);
    static_cast<QFormLayout*>(layout())->addRow(button);
    connect(button, &QAbstractButton::clicked, this, signal);
    return button;
}

// m_deleteTrace is null until the constructor has made its row, so this may not be called before
// then. The trace selector is left out of the list.
void TraceControlPanel::SetTraceControlsEnabled(bool enable)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_plot, m_meas, m_format, m_ref, m_div, m_refPos, m_useName,
                                                       m_name, m_deleteTrace})
        w->setEnabled(enable);
}

// Cheap enough in structure to be a full rebuild: the lists are emptied and refilled rather than
// patched, so removed traces or plots cannot linger. Without an active trace it stops early, and
// the remaining widgets keep their last contents.
void TraceControlPanel::UpdateControls()
{
    m_trace->RemoveAllItems();
    // The atomic is read once, so the range check, the lookup and the later selection use the same
    // index. A negative index, one past the end and an empty slot all count as no active trace.
    const int active = m_activeTraceIndex;
    const VNATrace* trace = active >= 0 && active < m_traces.size() ? m_traces[active] : nullptr;
    if (!trace) {
        SetTraceControlsEnabled(false);
        return;
    }
    SetTraceControlsEnabled(true);

    // Texts count from 1, values from 0: slot 2 appears as "Trace 3" with value 2. Empty slots are
    // skipped without renumbering the rest, so a trace keeps its number when an earlier one is
    // gone.
    for (int i = 0; i < m_traces.size(); ++i)
        if (m_traces[i])
            m_trace->AddItem(tr("Trace %1").arg(i + 1), i);
    SelectValue(m_trace, active);

    m_channel->RemoveAllItems();
    // Entries are used without a null check, so this table must hold valid channels throughout.
    // qAsConst keeps the loop from detaching the shared vector.
    for (const VNAChannel* ch : qAsConst(m_channels))
        if (ch->Enabled)
            m_channel->AddItem(ch->Name(), ch->index);
    // If the trace's channel is not enabled it has no item, and the selector then shows no choice
    // instead of a wrong one.
    SelectValue(m_channel, trace->Channel);

    m_plot->RemoveAllItems();
    for (int n = 0; n < m_plots.size(); ++n)
        if (m_plots[n])
            m_plot->AddItem(tr("Plot %1").arg(n + 1), n);
    SelectValue(m_plot, trace->Plot);

    SelectValue(m_meas, trace->Meas);
    SelectValue(m_format, trace->Format);
    SelectValue(m_hold, trace->HoldType);

    m_ref->setEnabled(true);
    m_div->setEnabled(true);
    m_refPos->setEnabled(true);
    m_useName->setChecked(trace->UseName);
    m_name->setText(trace->Name);
    // Must follow SetTraceControlsEnabled(true), which enables the name field regardless of
    // UseName.
    m_name->setEnabled(trace->UseName);

    const VNATraceScale& scale = trace->CurrentScale();
    m_ref->SetDouble(scale.Ref);
    m_ref->SetUnitsLabel(trace->RefUnit);
    m_div->SetDouble(scale.Div);
    m_div->SetUnitsLabel(trace->DivUnit);
    m_refPos->SetDouble(scale.RefPos);

    // Only Ref stays editable in a Smith format. The next refresh enables Div and Ref Position
    // again before it reaches this test, so leaving the format needs no extra step.
    if (trace->IsSmithFormat()) {
        m_div->setEnabled(false);
        m_refPos->setEnabled(false);
    }

    // The coupling comes from the window, not the trace, so it is the same whichever trace is
    // active.
    SelectValue(m_coupling, m_window->traceScaleCoupling);
}

// Emits the table index stored with the item, not its position, so gaps in the trace table do not
// shift the choice.
void TraceControlPanel::traceChanged()
{
    emit selectedTraceChanged(CurrentValue(m_trace));
}

void TraceControlPanel::channelChanged()
{
    emit traceChannelChanged(CurrentValue(m_channel));
}

void TraceControlPanel::plotChanged()
{
    emit tracePlotChanged(CurrentValue(m_plot));
}

void TraceControlPanel::measChanged()
{
    emit traceMeasChanged(VNATraceMeas(CurrentValue(m_meas)));
}

void TraceControlPanel::formatChanged()
{
    emit traceFormatChanged(VNATraceFormat(CurrentValue(m_format)));
}

void TraceControlPanel::holdChanged()
{
    emit traceHoldChanged(VNATraceHold(CurrentValue(m_hold)));
}

// The window is written before the signal goes out, since the signal carries no value and a
// directly connected receiver has to find the new coupling there.
void TraceControlPanel::traceScaleCouplingChanged()
{
    m_window->traceScaleCoupling = VNATraceScaleCoupling(CurrentValue(m_coupling));
    emit traceScaleCouplingChangedSignal();
}
