/*
 * Shows and edits the markers of the active trace in one form of fields and buttons. Most edits go
 * straight to slots of the main window; the marker choice and the coupling first pass through
 * slots here that turn the chosen row into its stored data. UpdateControls carries state the other
 * way: it copies the marker and bandwidth search settings under traceMutex, then fills the
 * widgets. The panel keeps no marker state of its own, so a change made elsewhere appears only
 * when UpdateControls runs. It uses the main window through a plain pointer, which must stay valid
 * as long as the panel is in use.
 */
#include "marker_control_panel.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "entry_widgets.h"
#include "kv_widgets.h"
#include "main_window.h"
#include "mutex_locker.h"
#include "vna_meas.h"

namespace {

constexpr double kBWLevelMin = -100.0; // dB
// Leaves 0 dB and positive levels outside the range given to the level field.
constexpr double kBWLevelMax = -1.0;

struct CouplingItem {
    // Holds the untranslated text: the table is static, and QT_TRANSLATE_NOOP only marks the
    // string. The constructor translates it with tr, which finds it because the context in the
    // table is this class's name.
    const char* text;
    MarkerCouplingMethod method;
};
// Channel first: the data, never the row, names the method.
const CouplingItem kCouplingItems[] = {
    {QT_TRANSLATE_NOOP("MarkerControlPanel", "Channel"), MarkerCouplingMethodChannel},
    {QT_TRANSLATE_NOOP("MarkerControlPanel", "All"), MarkerCouplingMethodAll},
    {QT_TRANSLATE_NOOP("MarkerControlPanel", "Off"), MarkerCouplingMethodOff},
};

// Two widgets side by side in one form row.
QWidget* Pair(QWidget* left, QWidget* right)
{
    // Created without a parent. The layout makes both widgets children of this row, and the form
    // takes over the row when it is added.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Without this the default margins would indent the pair and make its row taller than the
    // single ones.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(left);
    layout->addWidget(right);
    return row;
}

} // namespace

// The widgets start without a parent and become children of the panel as the form takes them in.
// Only those that are read or filled later are members; plain command buttons are created where
// they are placed.
MarkerControlPanel::MarkerControlPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_marker(new KVComboBox),
      m_enabled(new KVCheckBox),
      m_freq(new KVFrequencyLineEdit),
      m_fixed(new KVCheckBox),
      m_threshold(new KVDoubleUnitLineEdit(QString())),
      m_excursion(new KVDoubleUnitLineEdit(QString())),
      m_tracking(new KVComboBox),
      m_delta(new KVPushButton(tr("Delta"))),
      m_coupling(new KVComboBox),
      m_bwEnabled(new KVCheckBox),
      m_bwLevel(new KVDoubleUnitLineEdit(QStringLiteral("dB"))),
      m_bwTracking(new KVCheckBox)
{
    // Row and marker number differ: the reference marker is in row 0 with kRefMarker as its data,
    // while "Marker 1" is in row 1 with data 0. Code must therefore go through the data and not
    // the row.
    m_marker->AddItem(tr("Reference"), int(kRefMarker));
    for (int i = 0; i < kRefMarker; ++i)
        m_marker->AddItem(tr("Marker") + QStringLiteral(" %1").arg(i + 1), i);
    m_marker->setCurrentIndex(0);
    m_tracking->AddItem(tr("Off"), int(VNAMarkerTrackingFunctionOff));
    m_tracking->AddItem(tr("Max"), int(VNAMarkerTrackingFunctionMax));
    for (const CouplingItem& item : kCouplingItems)
        m_coupling->AddItem(tr(item.text), int(item.method));
    // Delta is a state of the marker, not a one-time command, so the button stays down and
    // UpdateControls sets it.
    m_delta->setCheckable(true);
    m_bwLevel->SetRange(kBWLevelMin, kBWLevelMax);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Marker"), m_marker);
    form->addRow(tr("Enabled"), m_enabled);
    form->addRow(tr("Freq"), m_freq);
    form->addRow(tr("Fixed"), m_fixed);
    form->addRow(tr("Threshold"), m_threshold);
    form->addRow(tr("Excursion"), m_excursion);
    form->addRow(tr("Tracking"), m_tracking);
    using W = MainWindow;
    form->addRow(Pair(Button(tr("Peak Search"), qOverload<>(&W::markerPeakMax)), m_delta));
    form->addRow(Pair(Button(tr("Peak Left"), qOverload<>(&W::markerPeakLeft)),
                      Button(tr("Peak Right"), qOverload<>(&W::markerPeakRight))));
    form->addRow(Pair(Button(tr("Min Peak"), qOverload<>(&W::markerPeakMin)),
                      Button(tr("Next Peak"), qOverload<>(&W::markerPeakNext))));
    form->addRow(Button(tr("Mkr → Start"), &W::markerToStart));
    form->addRow(Button(tr("Mkr → Stop"), &W::markerToStop));
    form->addRow(Button(tr("Mkr → Center"), &W::markerToCenter));
    form->addRow(Button(tr("Mkr → Ref Mkr"), &W::markerToRef));
    // An empty label serves as a gap between the groups of the form.
    form->addRow(new KVLabel);
    form->addRow(tr("Coupling"), m_coupling);
    form->addRow(new KVLabel);
    form->addRow(tr("BW Enabled"), m_bwEnabled);
    form->addRow(tr("BW Level"), m_bwLevel);
    form->addRow(tr("BW Tracking"), m_bwTracking);
    form->addRow(Button(tr("BW Search"), qOverload<>(&W::markerBWSearch)));
    form->addRow(new KVLabel);
    form->addRow(Button(tr("Disable Markers on Channel"), &W::markerDisableAllChannel));
    form->addRow(Button(tr("Disable Markers on Trace"), qOverload<>(&W::markerDisableAllTrace)));
    form->addRow(Button(tr("Disable All Markers"), &W::markerDisableAll));

    // QComboBox emits activated only when the user picks an entry, and the check boxes use clicked
    // for the same reason. When UpdateControls sets these widgets from code, nothing is sent back
    // to the main window as if it were an edit.
    const auto activated = qOverload<int>(&QComboBox::activated);
    connect(m_marker, activated, this, &MarkerControlPanel::selectedMarkerChanged);
    connect(m_enabled, &QAbstractButton::clicked, window, qOverload<bool>(&W::markerEnable));
    connect(m_freq, &KVFrequencyLineEdit::editUpdated, window, &W::markerSetFreq);
    connect(m_fixed, &QAbstractButton::clicked, window, qOverload<bool>(&W::markerFixed));
    connect(m_threshold, &KVDoubleUnitLineEdit::editUpdated, window, qOverload<double>(&W::markerThresholdChanged));
    connect(m_excursion, &KVDoubleUnitLineEdit::editUpdated, window, qOverload<double>(&W::markerExcursionChanged));
    connect(m_tracking, activated, window, qOverload<int>(&W::markerTrackingChanged));
    connect(m_delta, &QAbstractButton::clicked, window, qOverload<bool>(&W::markerDelta));
    connect(m_coupling, activated, this, &MarkerControlPanel::markerCouplingChangedSlot);
    connect(m_bwEnabled, &QAbstractButton::clicked, window, qOverload<bool>(&W::markerBWEnable));
    connect(m_bwLevel, &KVDoubleUnitLineEdit::editUpdated, window, qOverload<double>(&W::markerBWLimitChanged));
    connect(m_bwTracking, &QAbstractButton::clicked, window, qOverload<bool>(&W::markerBWTrackingEnable));
}

// Makes a button already connected to a main window operation. It has no parent yet, so the caller
// must put it in a layout. The connection uses m_window, which the constructor sets before any
// button is made.
KVPushButton* MarkerControlPanel::Button(const QString& text, void (MainWindow::*operation)())
{
    auto* button = new KVPushButton(text);
    // The click's flag means nothing to these operations: they take none.
    connect(button, &QAbstractButton::clicked, m_window, operation);
    return button;
}

void MarkerControlPanel::SetControlsEnabled(bool enabled)
{
    m_marker->setEnabled(enabled);
    m_enabled->setEnabled(enabled);
    m_freq->setEnabled(enabled);
}

void MarkerControlPanel::UpdateControls()
{
    const VNATrace* trace = m_window->GetActiveTrace();
    if (!trace) {
        // With no active trace the remaining widgets keep the values shown last, since nothing is
        // read below.
        SetControlsEnabled(false);
        return;
    }
    SetControlsEnabled(true);

    int selected = 0;
    // A copy, not a pointer: the lock is needed only while the values are read, and the slower
    // widget updates below run without holding up the measurement thread.
    VNAMarker marker;
    VNATraceFormat format = VNATraceFormatLogMag;
    bool bwEnabled = false, bwTracking = false;
    double bwLevel = 0.0;
    {
        MutexLocker lock(m_window->traceMutex);
        selected = trace->SelectedMarker;
        // Dereferenced without a test, so a trace is required to have an active marker whichever
        // one is selected.
        marker = *trace->GetActiveMarker();
        format = trace->Format;
        bwEnabled = trace->BWSearchEnabled;
        bwLevel = trace->BWSearchLimit;
        bwTracking = trace->BWSearchTracking;
    }

    // Looked up by data, because the rows are shifted: a selected marker of 0 gives row 1.
    m_marker->setCurrentIndex(m_marker->FindData(selected));
    m_enabled->setChecked(marker.Enabled);
    m_freq->SetFrequency(Frequency(marker.F));
    m_fixed->setChecked(marker.Fixed);
    // Threshold and excursion are both shown in the unit of the trace's format, so a change of
    // format must be followed by an update of this panel.
    const QString unit = GetUnitString(format);
    m_threshold->SetDouble(marker.Threshold);
    m_threshold->SetUnitsLabel(unit);
    m_excursion->SetDouble(marker.Excursion);
    m_excursion->SetUnitsLabel(unit);
    m_tracking->setCurrentIndex(m_tracking->FindData(int(marker.Tracking)));
    m_delta->setChecked(marker.Delta);
    // The coupling belongs to the window, not to the trace, and is read with an atomic load, so it
    // needs no place in the locked block above.
    m_coupling->setCurrentIndex(m_coupling->FindData(int(m_window->markerCoupling.load())));
    m_bwEnabled->setChecked(bwEnabled);
    m_bwLevel->SetDouble(bwLevel);
    m_bwTracking->setChecked(bwTracking);
}

// Row 1 gives marker 0, and row 0 gives kRefMarker. A row whose data is not a number leaves ok
// false, and the selection does not change.
void MarkerControlPanel::selectedMarkerChanged(int row)
{
    bool ok = false;
    const int marker = m_marker->GetUserData(row).toInt(&ok);
    if (ok)
        m_window->markerSelect(marker);
}

void MarkerControlPanel::markerCouplingChangedSlot()
{
    bool ok = false;
    const int method = m_coupling->GetCurrentData().toInt(&ok);
    // Sent as a signal and not as a call to the window, so it takes effect only through whatever
    // is connected to it.
    if (ok)
        emit markerCouplingChanged(MarkerCouplingMethod(method));
}
