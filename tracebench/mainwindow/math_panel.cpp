/*
 * Builds a form of controls for the active trace and carries values both ways between that form
 * and the main window. Operator edits leave as panel signals, chained directly from the widgets
 * except for the math operation, whose row is first turned into its enum value by a slot.
 * UpdateControls runs the other way: it finds the trace, copies its fields, looks up the channel
 * by the copied index and only then touches the widgets. The panel never writes to the trace or
 * channel itself.
 */
#include "math_panel.h"

#include <QFormLayout>

#include "entry_widgets.h"
#include "kv_widgets.h"
#include "main_window.h"
#include "mutex_locker.h"
#include "time_text.h"
#include "vna_channel.h"
#include "vna_meas.h"

namespace {

// The order here is the order of the rows in the drop-down. An operation left out of this table
// has no row that a refresh could select.
const VNATraceMathOp kMathOps[] = {VNATraceMathOpOff,      VNATraceMathOpDivide,   VNATraceMathOpSubtract,
                                   VNATraceMathOpAdd,      VNATraceMathOpMultiply, VNATraceMathOpData};

constexpr double kApertureMin = 0.1; // percent of the points
constexpr double kApertureMax = 100.0;
constexpr double kApertureStep = 1.0;
constexpr int kAperturePrecision = 2;
// Applied with both signs, so the field accepts -10 s to 10 s. A negative delay is shown as a
// negative length.
constexpr double kMaxElecDelay = 10.0; // s
// The lower bound stays above zero, because a factor of zero would show a zero length for every
// delay.
constexpr double kVelocityMin = 1e-6;
constexpr double kVelocityMax = 10.0;
constexpr int kVelocityPrecision = 6;
constexpr int kLengthPrecision = 6;

// What the panel shows of a trace, copied under traceMutex.
struct ShownTrace {
    // UpdateControls fills these members by position, so their order must match its initializer
    // list. Swapping two members of the same type, such as statsStart and statsStop, would still
    // compile and show each value in the other's field.
    bool hasMem;
    VNATraceMathOp mathOp;
    bool mathInterpolate;
    bool showMem;
    bool smooth;
    double smoothPercent;
    bool equationEnabled;
    bool statsEnabled;
    bool statsAutoRange;
    double statsStart;
    double statsStop;
    double elecDelay;
    double offsetMag;
    double offsetSlope;
    double offsetPhase;
    // Index of the trace's channel, used for the GetChannel lookup after the lock is released.
    int channel;
};

} // namespace

// The widgets are created without a parent. Adding them to the form layout installed on this panel
// makes the panel their parent, which then deletes them. They show no trace values until
// UpdateControls runs.
MathPanel::MathPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_storeMem(new KVPushButton(tr("Data → Memory"))),
      m_mathOp(new KVComboBox),
      m_mathInterpolate(new KVCheckBox),
      m_showMem(new KVCheckBox),
      m_smooth(new KVCheckBox),
      m_aperture(new KVDoubleLineEdit),
      m_equationEnabled(new KVCheckBox),
      m_equationEditor(new KVPushButton(tr("Equation Editor"))),
      m_statsEnabled(new KVCheckBox),
      m_statsAutoRange(new KVCheckBox),
      m_statsStart(new KVFrequencyLineEdit),
      m_statsStop(new KVFrequencyLineEdit),
      m_elecDelay(new KVTimeLineEdit),
      m_velocity(new KVDoubleLineEdit),
      m_length(new KVLabel),
      m_offsetMag(new KVDoubleUnitLineEdit(QStringLiteral("dB"))),
      m_offsetSlope(new KVDoubleUnitLineEdit(QStringLiteral("dB/GHz"))),
      m_offsetPhase(new KVDoubleUnitLineEdit(QStringLiteral("deg")))
{
    // Each row carries its operation as an int, so rows are found and read by value rather than by
    // position, and kMathOps can be reordered without touching the other methods.
    for (VNATraceMathOp op : kMathOps)
        m_mathOp->AddItem(VNATraceMathToString(op), int(op));
    m_aperture->SetIncrement(true, kApertureStep);
    m_aperture->SetPrecision(kAperturePrecision);
    m_aperture->SetRange(kApertureMin, kApertureMax);
    m_elecDelay->SetRange(-kMaxElecDelay, kMaxElecDelay);
    m_velocity->SetPrecision(kVelocityPrecision);
    m_velocity->SetRange(kVelocityMin, kVelocityMax);

    auto* form = new QFormLayout(this);
    // An empty label takes up a whole row and so leaves a gap between the groups.
    auto spacer = [form] { form->addRow(new KVLabel); };
    form->addRow(tr("Math Mem"), m_storeMem);
    form->addRow(tr("Math Op"), m_mathOp);
    form->addRow(tr("Math Interpolate"), m_mathInterpolate);
    form->addRow(tr("Show Memory Trace"), m_showMem);
    spacer();
    form->addRow(tr("Smoothing"), m_smooth);
    form->addRow(tr("Aperture (%)"), m_aperture);
    spacer();
    form->addRow(tr("Equation Enabled"), m_equationEnabled);
    form->addRow(QString(), m_equationEditor);
    spacer();
    form->addRow(tr("Stats Enabled"), m_statsEnabled);
    form->addRow(tr("Auto Range"), m_statsAutoRange);
    form->addRow(tr("Range Start"), m_statsStart);
    form->addRow(tr("Range Stop"), m_statsStop);
    spacer();
    form->addRow(tr("Electrical Delay"), m_elecDelay);
    form->addRow(tr("Velocity Factor"), m_velocity);
    form->addRow(tr("Length"), m_length);
    spacer();
    form->addRow(tr("Mag Offset"), m_offsetMag);
    form->addRow(tr("Mag Slope"), m_offsetSlope);
    form->addRow(tr("Phase Offset"), m_offsetPhase);

    using P = MathPanel;
    // clicked carries a bool that this signal has no parameter for, so Qt drops it.
    connect(m_storeMem, &QAbstractButton::clicked, this, &P::storeTraceMemPressed);
    // activated fires only when the operator picks a row, also when it is the current one again.
    // currentIndexChanged would fire during a refresh too and send the trace's own value back as
    // an edit.
    connect(m_mathOp, qOverload<int>(&QComboBox::activated), this, &P::mathOpChanged);
    // The check boxes use clicked for the same reason: setChecked in UpdateControls can emit
    // toggled, but never clicked.
    connect(m_mathInterpolate, &QAbstractButton::clicked, this, &P::traceMathInterpolateChanged);
    connect(m_showMem, &QAbstractButton::clicked, this, &P::traceShowMemTraceChanged);
    connect(m_smooth, &QAbstractButton::clicked, this, &P::traceSmoothEnabledChanged);
    connect(m_aperture, &KVDoubleLineEdit::editUpdated, this, &P::traceSmoothAperatureChanged);
    connect(m_equationEnabled, &QAbstractButton::clicked, this, &P::equationEnabledChanged);
    connect(m_equationEditor, &QAbstractButton::clicked, this, &P::editEquation);
    connect(m_statsEnabled, &QAbstractButton::clicked, this, &P::traceStatsEnabledChanged);
    connect(m_statsAutoRange, &QAbstractButton::clicked, this, &P::traceStatsAutoRangeChanged);
    connect(m_statsStart, &KVFrequencyLineEdit::editUpdated, this, &P::traceStatsStartChanged);
    connect(m_statsStop, &KVFrequencyLineEdit::editUpdated, this, &P::traceStatsStopChanged);
    connect(m_elecDelay, &KVTimeLineEdit::editUpdated, this, &P::traceElecDelayChanged);
    connect(m_velocity, &KVDoubleLineEdit::editUpdated, this, &P::traceVelocityChanged);
    connect(m_offsetMag, &KVDoubleUnitLineEdit::editUpdated, this, &P::traceOffsetMagChanged);
    connect(m_offsetSlope, &KVDoubleUnitLineEdit::editUpdated, this, &P::traceOffsetMagSlopeChanged);
    connect(m_offsetPhase, &KVDoubleUnitLineEdit::editUpdated, this, &P::traceOffsetPhaseChanged);
}

void MathPanel::mathOpChanged()
{
    // The slot ignores the row number that activated passes and reads the value stored with the
    // row, which AddItem saved as an int.
    emit traceMathOpChanged(VNATraceMathOp(m_mathOp->GetCurrentData().toInt()));
}

void MathPanel::UpdateControls()
{
    const VNATrace* trace = m_window->GetActiveTrace();
    if (!trace)
        return;
    // Declared outside the locked block so that the copy outlives the lock.
    ShownTrace s{};
    {
        MutexLocker lock(m_window->traceMutex);
        const VNATrace& t = *trace;
        s = {t.HasMem,         t.MathOp,       t.MathInterpolate, t.ShowMemTrace,    t.SmoothEnabled,
             t.SmoothPercent,  t.EquationEnabled, t.StatsEnabled, t.StatsAutoRange, t.StatsRangeStart,
             t.StatsRangeStop, t.ElecDelay,    t.OffsetMag,       t.OffsetMagSlope, t.OffsetPhase,
             t.Channel};
    }
    // The channel's velocity factor is written and read in the GUI thread only.
    const VNAChannel* channel = m_window->GetChannel(s.channel);
    // This check comes before the first widget is set, so a missing channel cannot leave the panel
    // half refreshed with the new trace's values.
    if (!channel)
        return;
    const double velocity = channel->VelocityFactor;

    m_mathOp->SetIndexByData(int(s.mathOp));
    // Without a stored memory trace there is nothing to combine with, so the operation cannot be
    // picked. The interpolate and show-memory boxes stay enabled either way.
    m_mathOp->setEnabled(s.hasMem);
    m_mathInterpolate->setChecked(s.mathInterpolate);
    m_showMem->setChecked(s.showMem);
    m_smooth->setChecked(s.smooth);
    m_aperture->SetDouble(s.smoothPercent);
    m_equationEnabled->setChecked(s.equationEnabled);
    m_statsEnabled->setChecked(s.statsEnabled);
    m_statsAutoRange->setChecked(s.statsAutoRange);
    m_statsStart->SetFrequency(Frequency(s.statsStart));
    m_statsStop->SetFrequency(Frequency(s.statsStop));
    m_elecDelay->SetTime(s.elecDelay);
    m_velocity->SetDouble(velocity);
    // Uses the copied delay and not the field's text, so the length always matches the trace. A
    // delay of 1 ns with a velocity factor of 0.5 gives 2.997925e8 * 1e-9 * 0.5 = 0.14989625 m.
    m_length->setText(GetMetersString(LengthLightSpeed * s.elecDelay * velocity, kLengthPrecision));
    m_offsetMag->SetDouble(s.offsetMag);
    m_offsetSlope->SetDouble(s.offsetSlope);
    m_offsetPhase->SetDouble(s.offsetPhase);
}
