// The "Time Domain" and "Time Gating" side panels: their rows and items, what
// a refresh shows (and that it emits nothing), operator input reaching the
// window's operations, the no-trace cases, and pictures of both.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaMethod>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>
#include <vector>

#include "control_panel.h"
#include "entry_widgets.h"
#include "kv_widgets.h"
#include "mutex_locker.h"
#include "screenshot.h"
#include "time_domain.h"
#include "time_domain_panel.h"
#include "time_gating_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

// Drives two side panels of a freshly opened window through their rows, found by label, and
// compares what they show with what the active trace holds. Control runs both ways: a test writes
// settings into the trace and has UpdateControls carry them to the widgets, or it clicks and types
// in the widgets and reads the trace back. The trace is shared with the measurement thread, so its
// settings are written under traceMutex. Steps within a test depend on their order, because later
// expectations start from the window, gate or auto scale state that earlier steps left behind.
constexpr double ns = 1e-9;

// Finds a row's widget by its label and casts it to the expected class. A row that is absent or
// holds another class gives null and a non-fatal failure naming the label, so the caller runs on
// with the null pointer unless it asserts.
template <typename T>
T* Field(QWidget* panel, const char* label)
{
    T* w = qobject_cast<T*>(FormField(panel, QString::fromLatin1(label)));
    EXPECT_TRUE(w) << label;
    return w;
}

// Every signal the panel declares, spied on.
std::vector<std::unique_ptr<QSignalSpy>> SpyOnSignals(QObject* panel)
{
    // The spies keep the arguments, so the enumerations need names.
    qRegisterMetaType<VNATransformType>("VNATransformType");
    qRegisterMetaType<VNATransformWindow>("VNATransformWindow");
    qRegisterMetaType<VNATransformMarkerMode>("VNATransformMarkerMode");
    qRegisterMetaType<VNATransformUnits>("VNATransformUnits");
    qRegisterMetaType<VNAGateType>("VNAGateType");
    qRegisterMetaType<VNAGateShape>("VNAGateShape");
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* meta = panel->metaObject();
    // Starting at methodOffset leaves out the signals inherited from QWidget and QObject, which a
    // refresh may well emit, for instance when a title or icon changes. What remains is what the
    // panel class itself declares.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Signal) {
            spies.push_back(std::make_unique<QSignalSpy>(panel, meta->method(i)));
            // An invalid spy would count nothing and let a test for silence pass for the wrong
            // reason, so each connection is checked here.
            EXPECT_TRUE(spies.back()->isValid()) << meta->method(i).methodSignature().toStdString();
        }
    return spies;
}

// Sums over all spies since they were made; the counts are not reset. A zero at the end of a test
// therefore covers each refresh since SpyOnSignals, not just the last one.
int Emitted(const std::vector<std::unique_ptr<QSignalSpy>>& spies)
{
    int n = 0;
    for (const auto& spy : spies)
        n += spy->count();
    return n;
}

// The expected content of one selector in row order: the text the operator sees and the number
// stored with it. An empty list means that the selector must have no items.
struct ComboItems {
    const char* label;
    QVector<QPair<QString, int>> items;
};

// The count is asserted before the loop, so indexing combo.items stays in range. A failed
// assertion returns from this helper alone; the calling test carries on with its next check.
void ExpectItems(QWidget* panel, const ComboItems& combo)
{
    SCOPED_TRACE(combo.label);
    auto* box = Field<KVComboBox>(panel, combo.label);
    ASSERT_TRUE(box);
    ASSERT_EQ(box->count(), combo.items.size());
    for (int i = 0; i < box->count(); ++i) {
        EXPECT_EQ(box->itemText(i), combo.items[i].first);
        EXPECT_EQ(box->GetUserData(i).toInt(), combo.items[i].second);
    }
}

// Selects by the stored number rather than by row, because the two can differ: in "Gate Shape" the
// number 3 sits in the third row, index 2.
void Choose(QWidget* panel, const char* label, int data)
{
    auto* box = Field<KVComboBox>(panel, label);
    ChooseItem(box, box->FindData(data));
}

// Selecting the old text first makes the keys replace it instead of adding to it. The Return key
// then commits the entry, as an operator would.
void Type(QWidget* panel, const char* label, const QString& text)
{
    QLineEdit* edit = Field<QLineEdit>(panel, label);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// The copy is made while the lock is held, since the return value is built before the locker is
// destroyed. The caller can then compare fields at leisure without holding the mutex.
VNATransformSettings Transform(MainWindow& w, const VNATrace* t)
{
    MutexLocker lock(w.traceMutex);
    return t->Transform;
}

TEST_F(WindowTest, TimeDomainPanelRowsAndItems)
{
    MainWindow& w = Open();
    TimeDomainPanel* p = w.timeDomainPanel;
    ASSERT_TRUE(p);
    EXPECT_TRUE(w.panelPlaces->Frame(PANEL_TIME_DOMAIN)->isAncestorOf(p));
    EXPECT_EQ(w.panelPlaces->Button(PANEL_TIME_DOMAIN)->text(), "Time Domain");
    // The order is part of the check, as the whole list is compared. Empty strings stand for rows
    // whose label has no text.
    EXPECT_EQ(FormLabels(p), QStringList({"Enabled", "Measurement Type", "Window", "Kaiser Beta", "Marker Mode",
                                          "Marker Units", "Velocity Factor", "Cable Select", "Add Cable", "",
                                          "Auto Scale", "Start", "Stop", "Center", "Span", "", ""}));
    const ComboItems combos[] = {
        {"Measurement Type", {{"Bandpass", 0}, {"Lowpass (Step)", 1}, {"Lowpass (Impulse)", 2}}},
        {"Window", {{"Minimum", 0}, {"Normal", 1}, {"Maximum", 2}, {"Custom", 3}}},
        {"Marker Mode", {{"Auto", 0}, {"Reflection", 1}, {"Transmission", 2}}},
        {"Marker Units", {{"Time(s)", 0}, {"Distance(m)", 1}, {"Distance(ft)", 2}, {"Distance(in)", 3}}},
        {"Cable Select", {}},
    };
    for (const ComboItems& c : combos)
        ExpectItems(p, c);
    EXPECT_EQ(Field<QPushButton>(p, "Add Cable")->text(), "Add Cable");
    for (const char* label : {"Kaiser Beta", "Velocity Factor"})
        EXPECT_TRUE(Field<KVDoubleLineEdit>(p, label));
    for (const char* label : {"Start", "Stop", "Center", "Span"})
        EXPECT_TRUE(Field<KVTimeLineEdit>(p, label));
    EXPECT_TRUE(ButtonTexts(p).contains("Set Low Pass Frequencies"));
}

TEST_F(WindowTest, TimeDomainPanelShowsTheActiveTraceWithoutEmitting)
{
    MainWindow& w = Open();
    TimeDomainPanel* p = w.timeDomainPanel;
    VNATrace* t = w.GetActiveTrace();
    {
        // The fields are written directly, not through the window's operations, so the panel can
        // learn of them only from the UpdateControls call below. The values are chosen to be told
        // apart from one another in the widgets.
        MutexLocker lock(w.traceMutex);
        t->TransformEnabled = true;
        t->Transform.Type = VNATransformTypeLowpassImpulse;
        t->Transform.Window = VNATransformWindowCustom;
        t->Transform.WindowBeta = 2.5;
        t->Transform.MarkerMode = VNATransformMarkerModeReflection;
        t->Transform.Units = VNATransformUnitsMeters;
        t->Transform.VelocityF = 0.66;
        t->Transform.AutoScale = true;
        t->Transform.Start = -3 * ns;
        t->Transform.Stop = 5 * ns;
    }
    // The spies are attached after the settings are written and before the first refresh, so that
    // whatever they count comes from the refreshes.
    const auto spies = SpyOnSignals(p);
    p->UpdateControls();
    EXPECT_EQ(Emitted(spies), 0);
    EXPECT_TRUE(Field<KVCheckBox>(p, "Enabled")->isChecked());
    EXPECT_EQ(Field<KVComboBox>(p, "Measurement Type")->currentText(), "Lowpass (Impulse)");
    EXPECT_EQ(Field<KVComboBox>(p, "Window")->currentText(), "Custom");
    EXPECT_EQ(Field<KVComboBox>(p, "Marker Mode")->currentText(), "Reflection");
    EXPECT_EQ(Field<KVComboBox>(p, "Marker Units")->currentText(), "Distance(m)");
    EXPECT_EQ(Field<KVDoubleLineEdit>(p, "Kaiser Beta")->text(), "2.5");
    // The velocity factor is shown with three decimals, 0.66 becoming "0.660", while the beta
    // above keeps its short form.
    EXPECT_EQ(Field<KVDoubleLineEdit>(p, "Velocity Factor")->text(), "0.660");
    EXPECT_TRUE(Field<KVCheckBox>(p, "Auto Scale")->isChecked());
    struct Shown {
        const char* label;
        double seconds;
    };
    // Centre and span are not stored in the settings; they follow from start and stop. With -3 ns
    // and 5 ns the centre is (-3 + 5) / 2 = 1 ns and the span is 5 - (-3) = 8 ns.
    for (const Shown& s : {Shown{"Start", -3 * ns}, Shown{"Stop", 5 * ns}, Shown{"Center", 1 * ns},
                           Shown{"Span", 8 * ns}}) {
        SCOPED_TRACE(s.label);
        auto* edit = Field<KVTimeLineEdit>(p, s.label);
        // The tolerance is a trillionth of a nanosecond, enough for the rounding in the sums and
        // far below a visible digit.
        EXPECT_NEAR(edit->GetTime(), s.seconds, 1e-21);
        EXPECT_FALSE(edit->isEnabled()) << "auto scale owns the window";
    }
    {
        MutexLocker lock(w.traceMutex);
        t->Transform.AutoScale = false;
    }
    p->UpdateControls();
    for (const char* label : {"Start", "Stop", "Center", "Span"})
        EXPECT_TRUE(Field<KVTimeLineEdit>(p, label)->isEnabled()) << label;

    // No active trace: only "Enabled" is cleared.
    w.traceDeleteAll();
    // A fatal check, because with a trace still active the expectations below would test the
    // ordinary refresh instead.
    ASSERT_FALSE(w.GetActiveTrace());
    p->UpdateControls();
    EXPECT_FALSE(Field<KVCheckBox>(p, "Enabled")->isChecked());
    EXPECT_EQ(Field<KVComboBox>(p, "Window")->currentText(), "Custom");
    // The span of 8 ns is left over from the earlier refresh, which shows that the time fields
    // were not reset either.
    EXPECT_NEAR(Field<KVTimeLineEdit>(p, "Span")->GetTime(), 8 * ns, 1e-21);
    EXPECT_EQ(Emitted(spies), 0);
}

TEST_F(WindowTest, TimeDomainPanelInputReachesTheActiveTrace)
{
    MainWindow& w = Open();
    TimeDomainPanel* p = w.timeDomainPanel;
    VNATrace* t = w.GetActiveTrace();
    Field<KVCheckBox>(p, "Enabled")->click();
    EXPECT_TRUE(t->TransformEnabled);
    // Each click toggles, so the expected false also relies on auto scale being on at the start.
    // It has to be off before Start and Span are typed, since those fields are disabled while it
    // is on.
    Field<KVCheckBox>(p, "Auto Scale")->click();
    EXPECT_FALSE(Transform(w, t).AutoScale);
    Choose(p, "Window", VNATransformWindowMaximum);
    Choose(p, "Marker Mode", VNATransformMarkerModeTransmission);
    Choose(p, "Marker Units", VNATransformUnitsInches);
    Type(p, "Kaiser Beta", "4.5");
    Type(p, "Velocity Factor", "0.7");
    // One copy taken after all five edits, so an edit that overwrote the result of an earlier one
    // would show up here.
    const VNATransformSettings s = Transform(w, t);
    EXPECT_EQ(s.Window, VNATransformWindowMaximum);
    EXPECT_EQ(s.MarkerMode, VNATransformMarkerModeTransmission);
    EXPECT_EQ(s.Units, VNATransformUnitsInches);
    EXPECT_EQ(s.WindowBeta, 4.5);
    EXPECT_EQ(s.VelocityF, 0.7);

    // A start below the full range shows the full start after the refresh.
    const QPair<double, double> full = GetTimeDomainFullScale(w.channels[0]->Stimulus, s);
    // One microsecond before zero lies outside the full range of this sweep, so the stored start
    // becomes full.first. The field must show that value too, not the text that was typed.
    Type(p, "Start", "-1us");
    EXPECT_EQ(Transform(w, t).Start, full.first);
    EXPECT_EQ(Field<KVTimeLineEdit>(p, "Start")->GetTime(), full.first);
    Type(p, "Span", "1ns");
    EXPECT_NEAR(Transform(w, t).Stop - Transform(w, t).Start, 1 * ns, 1e-18);

    // The refused type brings the selector back; the grid button lets it pass.
    Choose(p, "Measurement Type", VNATransformTypeLowpassStep);
    // The default sweep does not suit a low-pass transform, so the window keeps the bandpass type
    // and the refresh undoes the operator's choice. After the button has rebuilt the grid, the
    // same choice is accepted.
    EXPECT_EQ(Field<KVComboBox>(p, "Measurement Type")->currentText(), "Bandpass");
    ASSERT_TRUE(PressButton(p, "Set Low Pass Frequencies"));
    EXPECT_TRUE(w.channels[0]->Stimulus.IsTDLowpassCompatible());
    Choose(p, "Measurement Type", VNATransformTypeLowpassStep);
    EXPECT_EQ(Transform(w, t).Type, VNATransformTypeLowpassStep);
}

TEST_F(WindowTest, TimeGatingPanel)
{
    MainWindow& w = Open();
    TimeGatingPanel* p = w.timeGatingPanel;
    ASSERT_TRUE(p);
    EXPECT_TRUE(w.panelPlaces->Frame(PANEL_TIME_GATING)->isAncestorOf(p));
    EXPECT_EQ(w.panelPlaces->Button(PANEL_TIME_GATING)->text(), "Time Gating");
    EXPECT_EQ(FormLabels(p), QStringList({"Gating", "Gate Start", "Gate Stop", "Gate Center", "Gate Span", "Gate Type",
                                          "Gate Shape", "Coupled Settings"}));
    ExpectItems(p, {"Gate Type", {{"Bandpass", 0}, {"Notch", 1}}});
    // The stored number goes from 1 to 3 because the wide shape has no item here. The selector
    // therefore cannot show each shape that a trace can hold.
    ExpectItems(p, {"Gate Shape", {{"Minimum", 0}, {"Normal", 1}, {"Maximum", 3}}});

    // Input reaches the active trace; a stop below the start is kept.
    VNATrace* t = w.GetActiveTrace();
    Field<KVCheckBox>(p, "Gating")->click();
    Type(p, "Gate Start", "30ns");
    Type(p, "Gate Stop", "-10ns");
    Choose(p, "Gate Type", VNAGateTypeNotch);
    Choose(p, "Gate Shape", VNAGateShapeMaximum);
    Field<KVCheckBox>(p, "Coupled Settings")->click();
    {
        MutexLocker lock(w.traceMutex);
        EXPECT_TRUE(t->Gate.Enabled);
        EXPECT_DOUBLE_EQ(t->Gate.Start, 30 * ns);
        EXPECT_DOUBLE_EQ(t->Gate.Stop, -10 * ns);
        EXPECT_EQ(t->Gate.Type, VNAGateTypeNotch);
        EXPECT_EQ(t->Gate.Shape, VNAGateShapeMaximum);
    }
    EXPECT_TRUE(w.channels[0]->TimeGateCouplingEnabled);
    // From start 30 ns and stop -10 ns the centre is (30 - 10) / 2 = 10 ns and the span is -10 -
    // 30 = -40 ns. The negative span is kept, not turned round.
    EXPECT_NEAR(Field<KVTimeLineEdit>(p, "Gate Center")->GetTime(), 10 * ns, 1e-21);
    EXPECT_NEAR(Field<KVTimeLineEdit>(p, "Gate Span")->GetTime(), -40 * ns, 1e-21);
    // Moving the centre keeps the signed span: with -40 ns around 0, the start becomes 0 + 20 = 20
    // ns and the stop 0 - 20 = -20 ns.
    Type(p, "Gate Center", "0ns");
    {
        MutexLocker lock(w.traceMutex);
        EXPECT_DOUBLE_EQ(t->Gate.Start, 20 * ns);
        EXPECT_DOUBLE_EQ(t->Gate.Stop, -20 * ns);
    }

    // A wide shape set through the trace form leaves the selector alone; a
    // refresh emits nothing.
    const auto spies = SpyOnSignals(p);
    // The selector has no item for this shape, so it goes on showing "Maximum" although the trace
    // now holds the wide one.
    w.gatingShapeChanged(t, VNAGateShapeWide);
    EXPECT_EQ(t->Gate.Shape, VNAGateShapeWide);
    EXPECT_EQ(Field<KVComboBox>(p, "Gate Shape")->currentText(), "Maximum");
    EXPECT_EQ(Emitted(spies), 0);

    // A channel that does not exist, or no active trace: nothing changes.
    {
        MutexLocker lock(w.traceMutex);
        // The start is changed along with the channel number so that a refresh which still read
        // this trace would show 1 ns instead of the 20 ns left from before.
        t->Gate.Start = 1 * ns;
        t->Channel = 8;
    }
    p->UpdateControls();
    EXPECT_NEAR(Field<KVTimeLineEdit>(p, "Gate Start")->GetTime(), 20 * ns, 1e-21);
    {
        MutexLocker lock(w.traceMutex);
        // The valid channel is put back before the deletion, so that the next check rests on there
        // being no active trace and not on the channel number.
        t->Channel = 0;
    }
    w.traceDeleteAll();
    p->UpdateControls();
    EXPECT_NEAR(Field<KVTimeLineEdit>(p, "Gate Start")->GetTime(), 20 * ns, 1e-21);
    EXPECT_TRUE(Field<KVCheckBox>(p, "Coupled Settings")->isChecked());
}

TEST_F(WindowTest, TimeDomainPanelPictures)
{
    for (bool withTrace : {true, false}) {
        const QString variant = withTrace ? QStringLiteral("trace") : QStringLiteral("no_trace");
        SCOPED_TRACE(variant.toStdString());
        MainWindow& w = Open();
        if (withTrace) {
            VNATrace* t = w.GetActiveTrace();
            w.transformEnabled(t, true);
            // With auto scale off the time fields are enabled, so the picture with a trace shows
            // them in their editable state.
            w.transformAutoScaleChanged(t, false);
            w.gatingEnabled(t, true);
            w.gatingCoupledSettingsEnabled(t, true);
        } else {
            w.traceDeleteAll();
        }
        w.UpdateControlPanels();
        w.show();
        for (PanelIndex index : {PANEL_TIME_DOMAIN, PANEL_TIME_GATING}) {
            ControlPanel* frame = w.panelPlaces->Frame(index);
            w.panelStack->setCurrentWidget(frame);
            // The events are run so that the frame just brought to the front is laid out and
            // painted before the picture is taken and its widgets are measured.
            QApplication::processEvents();
            const QString name = index == PANEL_TIME_DOMAIN ? QStringLiteral("time_domain") : QStringLiteral("time_gating");
            screenshot::SaveAndCheck(frame, QStringLiteral("%1_panel_%2").arg(name, variant));
            for (const QString& fault : screenshot::Cramped(frame))
                ADD_FAILURE() << fault.toStdString();
        }
        Close();
    }
}

} // namespace
