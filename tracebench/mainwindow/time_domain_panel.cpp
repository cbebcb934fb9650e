/*
 * Builds a form over the active trace's transform settings and moves values both ways. From model
 * to screen, UpdateControls() copies the settings under the window's lock and then fills the
 * widgets. From screen to model, the connected widgets raise the panel's signals: check boxes,
 * number fields and the low-pass button are wired signal to signal, while the selectors pass
 * through small slots that turn the chosen item's integer back into its enum. The static tables
 * supply both the texts and those integers, so filling, showing and reading a selector rest on the
 * same values.
 */
#include "time_domain_panel.h"

#include <QFormLayout>

#include "entry_widgets.h"
#include "kv_widgets.h"
#include "main_window.h"
#include "mutex_locker.h"
#include "vna_meas.h"

namespace {

struct Item {
    const char* text;
    int value;
};

// The texts are only marked for translation here, since a static table can be built before a
// translator is installed; AddItems() translates them. The context string must stay equal to the
// class name, or TimeDomainPanel::tr() will not find the entry.
const Item kTypeItems[] = {
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Bandpass"), VNATransformTypeBandpass},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Lowpass (Step)"), VNATransformTypeLowpassStep},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Lowpass (Impulse)"), VNATransformTypeLowpassImpulse},
};
const Item kWindowItems[] = {
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Minimum"), VNATransformWindowMinimum},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Normal"), VNATransformWindowNormal},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Maximum"), VNATransformWindowMaximum},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Custom"), VNATransformWindowCustom},
};
const Item kMarkerModeItems[] = {
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Auto"), VNATransformMarkerModeAuto},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Reflection"), VNATransformMarkerModeReflection},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Transmission"), VNATransformMarkerModeTransmission},
};
const Item kUnitItems[] = {
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Time(s)"), VNATransformUnitsTime},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Distance(m)"), VNATransformUnitsMeters},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Distance(ft)"), VNATransformUnitsFeet},
    {QT_TRANSLATE_NOOP("TimeDomainPanel", "Distance(in)"), VNATransformUnitsInches},
};

constexpr int kBetaPrecision = 1;
constexpr int kVelocityPrecision = 3;

// N is deduced from the array, so a table can grow without a count to keep in step. Translation
// happens once, at this call.
template <std::size_t N>
void AddItems(KVComboBox* box, const Item (&items)[N])
{
    for (const Item& item : items)
        box->AddItem(TimeDomainPanel::tr(item.text), item.value);
}

// Reads the enum value stored with the item, not its list position, so the tables can be reordered
// freely. Data that is no number converts to 0, which looks the same as a real value of 0.
int CurrentValue(const KVComboBox* box)
{
    return box->GetCurrentData().toInt();
}

} // namespace

// The widgets are created without a parent; adding them to this panel's form layout makes them its
// children, so none needs deleting. The window is kept as a plain pointer and must outlive the
// panel's use of it.
TimeDomainPanel::TimeDomainPanel(MainWindow* window, QWidget* parent)
    : QWidget(parent),
      m_window(window),
      m_enabled(new KVCheckBox),
      m_type(new KVComboBox),
      m_windowType(new KVComboBox),
      m_beta(new KVDoubleLineEdit),
      m_markerMode(new KVComboBox),
      m_units(new KVComboBox),
      m_velocity(new KVDoubleLineEdit),
      m_cableSelect(new KVComboBox),
      m_addCable(new KVPushButton(tr("Add Cable"))),
      m_autoScale(new KVCheckBox),
      m_start(new KVTimeLineEdit),
      m_stop(new KVTimeLineEdit),
      m_center(new KVTimeLineEdit),
      m_span(new KVTimeLineEdit),
      m_setLowpass(new KVPushButton(tr("Set Low Pass Frequencies")))
{
    AddItems(m_type, kTypeItems);
    AddItems(m_windowType, kWindowItems);
    AddItems(m_markerMode, kMarkerModeItems);
    AddItems(m_units, kUnitItems);
    m_beta->SetPrecision(kBetaPrecision);
    m_velocity->SetPrecision(kVelocityPrecision);

    auto* form = new QFormLayout(this);
    form->addRow(tr("Enabled"), m_enabled);
    form->addRow(tr("Measurement Type"), m_type);
    form->addRow(tr("Window"), m_windowType);
    form->addRow(tr("Kaiser Beta"), m_beta);
    form->addRow(tr("Marker Mode"), m_markerMode);
    form->addRow(tr("Marker Units"), m_units);
    form->addRow(tr("Velocity Factor"), m_velocity);
    form->addRow(tr("Cable Select"), m_cableSelect);
    form->addRow(tr("Add Cable"), m_addCable);
    form->addRow(QString(), new KVLabel);
    form->addRow(tr("Auto Scale"), m_autoScale);
    form->addRow(tr("Start"), m_start);
    form->addRow(tr("Stop"), m_stop);
    form->addRow(tr("Center"), m_center);
    form->addRow(tr("Span"), m_span);
    form->addRow(QString(), new KVLabel);
    form->addRow(QString(), m_setLowpass);

    // activated has to be picked by its int overload. It fires for the user's choice, even when
    // the same item is picked again, but not for a selection made by code, so UpdateControls()
    // cannot echo back as an edit.
    const auto activated = qOverload<int>(&QComboBox::activated);
    // clicked, not toggled: setChecked() in a refresh would raise toggled and send the shown value
    // back as an edit.
    connect(m_enabled, &QAbstractButton::clicked, this, &TimeDomainPanel::transformEnabled);
    connect(m_type, activated, this, &TimeDomainPanel::transformTypeChangedSlot);
    connect(m_windowType, activated, this, &TimeDomainPanel::transformWindowChangedSlot);
    connect(m_beta, &KVDoubleLineEdit::editUpdated, this, &TimeDomainPanel::transformWindowBetaChanged);
    connect(m_markerMode, activated, this, &TimeDomainPanel::transformMarkerModeSlot);
    connect(m_units, activated, this, &TimeDomainPanel::transformUnitsChangedSlot);
    connect(m_velocity, &KVDoubleLineEdit::editUpdated, this, &TimeDomainPanel::transformVFChanged);
    connect(m_autoScale, &QAbstractButton::clicked, this, &TimeDomainPanel::transformAutoScaleChanged);
    connect(m_start, &KVTimeLineEdit::editUpdated, this, &TimeDomainPanel::transformStartChanged);
    connect(m_stop, &KVTimeLineEdit::editUpdated, this, &TimeDomainPanel::transformStopChanged);
    connect(m_center, &KVTimeLineEdit::editUpdated, this, &TimeDomainPanel::transformCenterChanged);
    connect(m_span, &KVTimeLineEdit::editUpdated, this, &TimeDomainPanel::transformSpanChanged);
    connect(m_setLowpass, &QAbstractButton::clicked, this, &TimeDomainPanel::transformSetLPFreqs);
}

void TimeDomainPanel::UpdateControls()
{
    const VNATrace* trace = m_window->GetActiveTrace();
    if (!trace) {
        m_enabled->setChecked(false);
        return;
    }
    // Declared outside the locked block so that the copies outlive it. The widgets are filled
    // after the lock is released, so their work does not hold up a thread waiting for traceMutex.
    bool enabled = false;
    VNATransformSettings t;
    {
        // One hold covers the whole copy. If Start and Stop were read under separate locks, a
        // rewrite between them could show a window that never existed.
        MutexLocker lock(m_window->traceMutex);
        enabled = trace->TransformEnabled;
        t = trace->Transform;
    }
    m_enabled->setChecked(enabled);
    m_type->SetIndexByData(int(t.Type));
    m_windowType->SetIndexByData(int(t.Window));
    m_markerMode->SetIndexByData(int(t.MarkerMode));
    m_units->SetIndexByData(int(t.Units));
    m_beta->SetDouble(t.WindowBeta);
    m_velocity->SetDouble(t.VelocityF);
    m_autoScale->setChecked(t.AutoScale);
    m_start->SetTime(t.Start);
    m_stop->SetTime(t.Stop);
    // Center and span are derived from the copied pair: a window from 2 ns to 6 ns shows (2 + 6) /
    // 2 = 4 ns and 6 - 2 = 4 ns.
    m_center->SetTime((t.Start + t.Stop) / 2.0);
    m_span->SetTime(t.Stop - t.Start);
    // With auto scale on, a typed limit would be overwritten by the measurement thread, so all
    // four fields are locked together.
    for (KVTimeLineEdit* edit : {m_start, m_stop, m_center, m_span})
        edit->setEnabled(!t.AutoScale);
}

// The list position that activated delivers is dropped; the slot asks the selector for the stored
// value instead. The other three selector slots work the same way.
void TimeDomainPanel::transformTypeChangedSlot()
{
    emit transformTypeChanged(VNATransformType(CurrentValue(m_type)));
}

void TimeDomainPanel::transformWindowChangedSlot()
{
    emit transformWindowChanged(VNATransformWindow(CurrentValue(m_windowType)));
}

void TimeDomainPanel::transformMarkerModeSlot()
{
    emit transformMarkerModeChanged(VNATransformMarkerMode(CurrentValue(m_markerMode)));
}

void TimeDomainPanel::transformUnitsChangedSlot()
{
    emit transformUnitsChanged(VNATransformUnits(CurrentValue(m_units)));
}
