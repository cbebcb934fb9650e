// The window's trace operations, the "Traces" panel, the plots' trace wishes
// and closing plots, offscreen and without an instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QButtonGroup>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>

#include <complex>
#include <functional>
#include <set>

#include "control_panel.h"
#include "dialog_driver.h"
#include "entry_widgets.h"
#include "kv_sub_plot.h"
#include "kv_widgets.h"
#include "multi_plot_splitter_area.h"
#include "new_trace_dialog.h"
#include "plot_fixture.h"
#include "trace_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "window_fixture.h"
#include "widget_actions.h"

namespace {

using cplx = std::complex<double>;

// Channel data taken as they stand, so a recomputation fills the traces.
void Import(MainWindow& w, int channel)
{
    VNAChannel* ch = w.channels[channel];
    ch->Enabled = true;
    ch->Stimulus.StartFreq = 1e9;
    ch->Stimulus.StopFreq = 2e9;
    ch->Stimulus.SweepPoints = 11;
    ch->IsImportedS2PData = true;
    // The size must equal SweepPoints and be set before the loop writes entries 0 to 10. All four
    // parameters get the same values, for example 0.5 + 0.2i at k = 5.
    ch->MeasCal.Resize(11);
    for (int k = 0; k < 11; ++k)
        ch->MeasCal.S11[k] = ch->MeasCal.S21[k] = ch->MeasCal.S12[k] = ch->MeasCal.S22[k] = cplx(0.1 * k, 0.2);
}

void ClearData(MainWindow& w)
{
    // Deleted traces leave null slots behind, which are skipped. After this call a trace with
    // points must have been recomputed, and the tests below use that as their probe.
    for (VNATrace* t : w.traces)
        if (t) {
            t->x.clear();
            t->y.clear();
        }
}

// The trace panel's button of that text.
QPushButton* PanelButton(MainWindow& w, const QString& text)
{
    // The whole text must match, so "Auto Scale" does not find "Auto Scale All". A miss records a
    // failure and returns null, but does not end the test.
    for (QPushButton* b : w.tracePanel->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// The operator's entry into a field.
void Enter(QLineEdit* field, const QString& text)
{
    // setText() replaces the old text without emitting returnPressed or editingFinished; the
    // Return key is what hands the value over.
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
}

QStringList Items(const KVComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

KVSubPlot* FrameOf(MainWindow& w, VNAPlot* plot)
{
    for (KVSubPlot* sub : w.channelWidget->findChildren<KVSubPlot*>())
        if (sub->plot == plot)
            return sub;
    return nullptr;
}

class TracesWindowTest : public WindowTest {
protected:
    // The window with its default trace (slot 0: channel 1, S11, log
    // magnitude, plot 1) and count more on the same channel and plot.
    MainWindow& OpenWith(int count)
    {
        // CreateTrace is called on the core and not through the window's own operations, so the
        // panels are refreshed by hand afterwards. OpenWith(2) gives slots 0, 1 and 2, with slot 0
        // active.
        MainWindow& w = Open();
        for (int i = 0; i < count; ++i)
            w.core().CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0);
        w.UpdateControlPanels();
        return w;
    }
};

TEST_F(TracesWindowTest, PanelSitsInItsFrameAtIndexFiveWithItsButton)
{
    MainWindow& w = Open();
    ControlPanel* frame = w.panelPlaces->Frame(PANEL_TRACES);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleBar()->Title(), "Traces");
    EXPECT_TRUE(frame->isAncestorOf(w.tracePanel));
    ASSERT_NE(w.panelPlaces->Button(PANEL_TRACES), nullptr);
    EXPECT_EQ(w.panelPlaces->Button(PANEL_TRACES)->text(), "Traces");
    // The id in the button group has to be the panel's index, because panelButtonClicked takes
    // that index to choose the page of the stack.
    EXPECT_EQ(w.panelButtons->id(w.panelPlaces->Button(PANEL_TRACES)), PANEL_TRACES);
    w.panelButtonClicked(PANEL_TRACES);
    EXPECT_EQ(w.panelStack->currentWidget(), frame);
}

TEST_F(TracesWindowTest, PanelListsOccupiedTracesAndPlotsAndSelectsByValue)
{
    MainWindow& w = OpenWith(2);
    TraceControlPanel* p = w.tracePanel;
    // The gap at slot 1 makes list position and trace index differ: position 1 of the selector is
    // now "Trace 3", which is index 2.
    w.traceDelete(1);
    w.selectedTraceChanged(2);
    EXPECT_EQ(Items(p->TraceSelector()), (QStringList{"Trace 1", "Trace 3"}));
    EXPECT_EQ(p->TraceSelector()->currentText(), "Trace 3");

    // Leaves plot slot 1 free for the same reason. Choosing position 1 must give plot 2, which a
    // selector going by position would get wrong.
    w.addPlot(2);
    EXPECT_EQ(Items(p->PlotSelector()), (QStringList{"Plot 1", "Plot 3"}));
    ChooseItem(p->PlotSelector(), 1);
    EXPECT_EQ(w.traces[2]->Plot, 2);
    EXPECT_EQ(p->PlotSelector()->currentText(), "Plot 3");

    // A trace drawn nowhere shows no plot.
    for (int plot : {-1, 1, 31}) {
        // -1 names no plot, 1 is the gap between the open plots 0 and 2, and 31 is a slot where
        // nothing was opened. The selector goes blank for each and does not keep the last plot
        // shown.
        SCOPED_TRACE(plot);
        w.tracePlotChanged(plot);
        EXPECT_EQ(p->PlotSelector()->currentIndex(), -1);
    }

    // Setting the field directly tells the panel nothing, so the refresh on the next line is
    // needed before the list is read.
    w.channels[3]->Enabled = true;
    w.UpdateControlPanels();
    EXPECT_EQ(Items(p->ChannelSelector()), (QStringList{"Channel 1", "Channel 4"}));
    EXPECT_EQ(p->ChannelSelector()->currentText(), "Channel 1");
    ChooseItem(p->ChannelSelector(), 1);
    EXPECT_EQ(w.traces[2]->Channel, 3);
    EXPECT_EQ(w.activeChannelIndex, 3);
    EXPECT_EQ(p->ChannelSelector()->currentText(), "Channel 4");
    // The mapper keeps the trace under its old channel's number.
    EXPECT_EQ(w.traceChannelMapper.GetPos(0, 2), 2);

    // Trace 0 still lies on channel 0, so selecting it also brings the active channel back from 3.
    ChooseItem(p->TraceSelector(), 0);
    EXPECT_EQ(w.activeTraceIndex, 0);
    EXPECT_EQ(w.activeChannelIndex, 0);
}

TEST_F(TracesWindowTest, WithoutATraceExactlyTheTraceControlsAreDisabled)
{
    MainWindow& w = Open();
    TraceControlPanel* p = w.tracePanel;
    // Without an index the active trace is deleted, here the only one.
    w.traceDelete();
    ASSERT_EQ(w.GetActiveTrace(), nullptr);
    EXPECT_EQ(p->TraceSelector()->count(), 0);

    const std::set<QWidget*> disabled{p->PlotSelector(), p->MeasSelector(), p->FormatSelector(),
                                      p->RefField(),     p->DivField(),     p->RefPosField(),
                                      p->UseNameBox(),   p->NameField(),    PanelButton(w, "Delete Trace")};
    // Collects buttons, selectors and entry fields. Children of a KVDoubleUnitLineEdit are left
    // out because they are parts of one entry, which is already counted itself.
    QList<QWidget*> controls;
    for (QWidget* c : p->findChildren<QWidget*>())
        if ((qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<KVDoubleUnitLineEdit*>(c)
             || qobject_cast<KVTextLineEdit*>(c))
            && !qobject_cast<KVDoubleUnitLineEdit*>(c->parentWidget()))
            controls << c;
    // Nine controls are in the disabled set, so eleven must stay enabled. A control added to the
    // panel changes this count and has to be sorted into one of the two groups.
    EXPECT_EQ(controls.size(), 20);
    for (QWidget* c : controls) {
        SCOPED_TRACE(c->metaObject()->className());
        EXPECT_EQ(c->isEnabled(), disabled.count(c) == 0);
    }

    // "Add Trace" still works.
    w.addTraces(0, {VNATraceMeasS22}, VNATraceFormatLogMag, 0);
    // The new trace took the freed slot 0. Its name field stays disabled because that field is
    // enabled only once the custom name is switched on.
    w.selectedTraceChanged(0);
    for (QWidget* c : controls)
        EXPECT_EQ(c->isEnabled(), c != p->NameField());
}

TEST_F(TracesWindowTest, SmithFormatsDisableDivAndRefPosition)
{
    MainWindow& w = Open();
    TraceControlPanel* p = w.tracePanel;
    // Smith and scaled formats alternate, starting from the default log magnitude, so the fields
    // are seen being switched off and on again twice.
    const struct {
        VNATraceFormat format;
        bool scaled;
        const char* unit;
    } rows[] = {{VNATraceFormatSmithRX, false, ""},
                {VNATraceFormatLogMag, true, "dB"},
                {VNATraceFormatSmithGB, false, ""},
                {VNATraceFormatPhaseDeg, true, "\u00b0"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        // FindData turns the format value into its list position, so the test does not depend on
        // the order of the entries.
        ChooseItem(p->FormatSelector(), p->FormatSelector()->FindData(int(row.format)));
        EXPECT_EQ(w.traces[0]->Format, row.format);
        EXPECT_TRUE(p->RefField()->isEnabled());
        EXPECT_EQ(p->DivField()->isEnabled(), row.scaled);
        EXPECT_EQ(p->RefPosField()->isEnabled(), row.scaled);
        EXPECT_EQ(p->RefField()->UnitsLabel()->text().trimmed(), QString::fromUtf8(row.unit));
    }
}

// Every control of the panel and the three toolbar buttons reach their
// window operation.
TEST_F(TracesWindowTest, EveryControlReachesItsOperation)
{
    MainWindow& w = OpenWith(1);
    TraceControlPanel* p = w.tracePanel;
    VNATrace* t = w.traces[0];
    VNATrace* other = w.traces[1];
    // Without an instrument no sweep fills the traces, so the points are set by hand. The span
    // from -30 to -10 gives auto scaling something to fit.
    auto givenData = [&] {
        for (VNATrace* tr : {t, other}) {
            tr->x = {1e9, 2e9, 3e9};
            tr->y = {-30.0, -10.0, -20.0};
        }
    };
    const VNATraceScale defaults = VNATrace::DefaultScale(ScaleEntryLogMag);
    // The rows share one window and build on each other, so their order matters. "div 0 is
    // ignored" expects the 4 entered just before, typing a name needs the field that "use name"
    // enables, "auto scale" must move the reference away from the -12.5 entered earlier, and
    // "delete" removes the trace that "trace" selected.
    const struct {
        const char* name;
        std::function<void()> act;
        std::function<bool()> done;
    } rows[] = {
        {"meas", [&] { ChooseItem(p->MeasSelector(), 3); }, [&] { return t->Meas == VNATraceMeasS22; }},
        {"format", [&] { ChooseItem(p->FormatSelector(), 3); }, [&] { return t->Format == VNATraceFormatPhaseDeg; }},
        {"hold", [&] { ChooseItem(p->HoldSelector(), 2); }, [&] { return t->HoldType == VNATraceHoldMax; }},
        {"ref", [&] { Enter(p->RefField()->LineEdit(), "-12.5"); }, [&] { return t->CurrentScale().Ref == -12.5; }},
        {"div", [&] { Enter(p->DivField()->LineEdit(), "4"); }, [&] { return t->CurrentScale().Div == 4.0; }},
        {"div 0 is ignored", [&] { Enter(p->DivField()->LineEdit(), "0"); },
         [&] { return t->CurrentScale().Div == 4.0 && p->DivField()->GetDouble() == 4.0; }},
        {"ref position", [&] { Enter(p->RefPosField()->LineEdit(), "3"); },
         [&] { return t->CurrentScale().RefPos == 3.0; }},
        {"use name", [&] { p->UseNameBox()->click(); }, [&] { return t->UseName && p->NameField()->isEnabled(); }},
        {"name cut at eight", [&] { QTest::keyClicks(p->NameField(), "ABCDEFGHIJ"); QTest::keyClick(p->NameField(), Qt::Key_Return); },
         [&] { return t->Name == "ABCDEFGH"; }},
        {"auto scale",
         [&] {
             // Both traces get data but only the active one may be scaled; the check therefore
             // also wants the other trace's Div still at its default.
             givenData();
             PanelButton(w, "Auto Scale")->click();
         },
         [&] { return t->CurrentScale().Ref != -12.5 && other->CurrentScale().Div == defaults.Div; }},
        {"default scale", [&] { PanelButton(w, "Default Scale")->click(); },
         [&] { return t->CurrentScale().Div == VNATrace::DefaultScale(t->CurrentScaleEntry()).Div; }},
        {"auto scale all", [&] { givenData(); PanelButton(w, "Auto Scale All")->click(); },
         [&] { return other->CurrentScale().Div != defaults.Div; }},
        {"default scale all", [&] { PanelButton(w, "Default Scale All")->click(); },
         [&] { return other->CurrentScale().Div == defaults.Div; }},
        {"toolbar auto scale", [&] { givenData(); w.autoScaleButton->click(); },
         [&] { return t->CurrentScale().Div != VNATrace::DefaultScale(t->CurrentScaleEntry()).Div; }},
        {"toolbar auto scale all", [&] { givenData(); w.autoScaleAllButton->click(); },
         [&] { return other->CurrentScale().Div != defaults.Div; }},
        {"coupling", [&] { ChooseItem(p->CouplingSelector(), 2); },
         [&] { return w.traceScaleCoupling == VNATraceScaleCouplingAll; }},
        {"restart hold",
         [&] {
             // On a channel that does not exist no recomputation takes the flag.
             t->Channel = 9;
             // Cleared first, so a flag found set afterwards comes from the click.
             t->HoldRestartFlag = false;
             PanelButton(w, "Restart Hold")->click();
         },
         [&] { return t->HoldRestartFlag; }},
        {"trace", [&] { ChooseItem(p->TraceSelector(), 1); }, [&] { return w.activeTraceIndex == 1; }},
        {"delete", [&] { PanelButton(w, "Delete Trace")->click(); }, [&] { return !w.traces[1]; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        EXPECT_TRUE(row.done());
    }

    for (QAbstractButton* button : {static_cast<QAbstractButton*>(PanelButton(w, "Add Trace")),
                                    static_cast<QAbstractButton*>(w.addTraceButton)}) {
        // The driver is created before the click so that it is ready when the dialog appears. Each
        // button gets its own driver, and Found() tells whether that button really opened the
        // dialog.
        DialogDriver<NewTraceDialog> cancel([](NewTraceDialog* d) { d->reject(); });
        button->click();
        EXPECT_TRUE(cancel.Found());
    }
}

TEST_F(TracesWindowTest, SettingsClampAndRecalculateExactlyTheirChannel)
{
    MainWindow& w = Open();
    Import(w, 0);
    Import(w, 1);
    // This trace lies on the second channel with imported data, so a recomputation of that channel
    // shows in its points, while trace 0 shows one of the first channel.
    const int t1 = w.core().CreateTrace(1, VNATraceMeasS21, VNATraceFormatLogMag, 0);
    // No channel exists at index 9. Settings must still be stored in such a trace, but there is
    // nothing to recompute.
    const int stray = w.core().CreateTrace(9, VNATraceMeasS21, VNATraceFormatLogMag, 0);
    using Op = std::function<void(int trace)>;
    using Read = std::function<double(const VNATrace&)>;
    // Delay is limited to -10 to 10, and magnitude offset, slope and phase to -100 to 100: -250
    // becomes -100 and 150 becomes 100. The reference takes -1e6 unchanged. Scale settings alter
    // only how points are drawn, so they recompute nothing. "per division 0" expects the 7.5 left
    // by the row before it.
    const struct {
        const char* name;
        Op op;
        Read read;
        double expected;
        bool recalculates;
    } rows[] = {
        {"delay above", [&](int i) { w.traceElecDelayChanged(i, 12.0); }, [](const VNATrace& t) { return t.ElecDelay; }, 10.0, true},
        {"delay below", [&](int i) { w.traceElecDelayChanged(i, -12.0); }, [](const VNATrace& t) { return t.ElecDelay; }, -10.0, true},
        {"delay inside", [&](int i) { w.traceElecDelayChanged(i, 1e-9); }, [](const VNATrace& t) { return t.ElecDelay; }, 1e-9, true},
        {"magnitude offset", [&](int i) { w.traceOffsetMagChanged(i, -250.0); }, [](const VNATrace& t) { return t.OffsetMag; }, -100.0, true},
        {"slope", [&](int i) { w.traceOffsetMagSlopeChanged(i, 150.0); }, [](const VNATrace& t) { return t.OffsetMagSlope; }, 100.0, true},
        {"phase", [&](int i) { w.traceOffsetPhaseChanged(i, -101.0); }, [](const VNATrace& t) { return t.OffsetPhase; }, -100.0, true},
        {"phase inside", [&](int i) { w.traceOffsetPhaseChanged(i, 45.0); }, [](const VNATrace& t) { return t.OffsetPhase; }, 45.0, true},
        {"measurement", [&](int i) { w.traceMeasChanged(i, VNATraceMeasS12); }, [](const VNATrace& t) { return double(t.Meas); }, VNATraceMeasS12, true},
        {"format", [&](int i) { w.traceFormatChanged(i, VNATraceFormatSWR); }, [](const VNATrace& t) { return double(t.Format); }, VNATraceFormatSWR, true},
        {"hold", [&](int i) { w.traceHoldChanged(i, VNATraceHoldMin); }, [](const VNATrace& t) { return double(t.HoldType); }, VNATraceHoldMin, true},
        {"reference", [&](int i) { w.traceRefChanged(i, -1e6); }, [](const VNATrace& t) { return t.CurrentScale().Ref; }, -1e6, false},
        {"per division", [&](int i) { w.traceDivChanged(w.traces[i], 7.5); }, [](const VNATrace& t) { return t.CurrentScale().Div; }, 7.5, false},
        {"per division 0", [&](int i) { w.traceDivChanged(w.traces[i], 0.0); }, [](const VNATrace& t) { return t.CurrentScale().Div; }, 7.5, false},
        {"reference position", [&](int i) { w.traceRefPosChanged(w.traces[i], 42.0); }, [](const VNATrace& t) { return t.CurrentScale().RefPos; }, 42.0, false},
    };
    for (const auto& row : rows) {
        for (int index : {t1, stray}) {
            SCOPED_TRACE(std::string(row.name) + (index == stray ? " on channel 10" : ""));
            // Emptied before each operation, so any points found below were computed by that
            // operation.
            ClearData(w);
            row.op(index);
            EXPECT_DOUBLE_EQ(row.read(*w.traces[index]), row.expected);
            EXPECT_TRUE(w.traces[0]->y.isEmpty()) << "channel 1 recomputed";
            // Points may appear in t1 only if the setting recalculates and was made on t1 itself.
            // For the stray trace the same setting must leave t1 empty too.
            EXPECT_EQ(!w.traces[t1]->y.isEmpty(), row.recalculates && index == t1);
        }
    }

    // The velocity factor belongs to the channel given.
    ClearData(w);
    // Stored as given, without the limits that the trace settings have. Only the trace on channel
    // index 1 is recomputed.
    w.traceVelocityChanged(1, 5.0);
    EXPECT_EQ(w.channels[1]->VelocityFactor, 5.0);
    EXPECT_FALSE(w.traces[t1]->y.isEmpty());
    EXPECT_TRUE(w.traces[0]->y.isEmpty());
    // This channel does not exist, and the call only has to come back. The form without a channel
    // is then tried with the stray trace active, where storing to memory must have no effect
    // either.
    w.traceVelocityChanged(9, 0.5);
    w.selectedTraceChanged(stray);
    w.traceVelocityChanged(0.5);
    w.traceStoreMem();
    EXPECT_FALSE(w.traces[stray]->HasMem);
    w.selectedTraceChanged(t1);
    w.traceStoreMem();
    EXPECT_TRUE(w.traces[t1]->HasMem);
}

TEST_F(TracesWindowTest, ScaleCouplingFollowsTheActiveTrace)
{
    MainWindow& w = Open();
    // Slot 0 active (log magnitude, plot 0); 1 log magnitude on plot 0;
    // 2 phase on plot 0; 3 log magnitude on plot 1.
    w.core().CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 0);
    w.core().CreateTrace(0, VNATraceMeasS21, VNATraceFormatPhaseDeg, 0);
    w.core().CreateTrace(0, VNATraceMeasS22, VNATraceFormatLogMag, 1);
    const struct {
        VNATraceScaleCoupling coupling;
        // The slots expected to follow slot 0. Coupling by plot reaches slot 1 only; coupling all
        // adds slot 3 on the other plot. Slot 2 stays out even then, because its format differs.
        std::set<int> coupled;
    } rows[] = {{VNATraceScaleCouplingOff, {}}, {VNATraceScaleCouplingPlot, {1}}, {VNATraceScaleCouplingAll, {1, 3}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.coupling);
        // Puts the scales back first, so that a -33 left by the previous row cannot pass for
        // coupling in this one.
        w.traceDefaultScaleAll();
        w.traceScaleCouplingChanged(row.coupling);
        // Without an index the change goes to the active trace, slot 0, and spreads from there.
        w.traceRefChanged(-33.0);
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(w.traces[i]->CurrentScale().Ref == -33.0, row.coupled.count(i) == 1) << i;

        // A change on a coupled trace that is not active takes the active one's scale.
        w.traceRefChanged(1, 5.0);
        EXPECT_EQ(w.traces[1]->CurrentScale().Ref, row.coupled.count(1) ? -33.0 : 5.0);
    }

    // Auto-scaling all ends coupled traces at the active trace's scale.
    w.traceScaleCouplingChanged(VNATraceScaleCouplingPlot);
    w.traces[0]->x = w.traces[1]->x = {1.0, 2.0};
    // The two ranges lie far apart, -50 to -40 and 10 to 20, so scaling each trace for itself
    // would give different references. Equal scales therefore show the coupling at work.
    w.traces[0]->y = {-50.0, -40.0};
    w.traces[1]->y = {10.0, 20.0};
    w.traceAutoScaleAll();
    EXPECT_EQ(w.traces[1]->CurrentScale().Ref, w.traces[0]->CurrentScale().Ref);
    EXPECT_EQ(w.traces[1]->CurrentScale().Div, w.traces[0]->CurrentScale().Div);
    // Two traces left at their defaults would also be equal; this shows that the scaling took
    // place.
    EXPECT_NE(w.traces[0]->CurrentScale().Ref, VNATrace::DefaultScale(ScaleEntryLogMag).Ref);
}

TEST_F(TracesWindowTest, ATraceMovedOntoACoupledChannelTakesItsGate)
{
    MainWindow& w = Open();
    w.channels[1]->Enabled = true;
    w.channels[1]->TimeGateCouplingEnabled = true;
    const int there = w.core().CreateTrace(1, VNATraceMeasS21, VNATraceFormatLogMag, 0);
    // Written straight into the trace, so nothing has passed the gate on yet. Trace 0 can only get
    // it through the move below.
    w.traces[there]->Gate.Start = -1e-9;
    w.traces[there]->Gate.Shape = VNAGateShapeMaximum;
    w.traceChannelChanged(1);
    EXPECT_EQ(w.traces[0]->Channel, 1);
    EXPECT_EQ(w.traces[0]->Gate.Start, -1e-9);
    EXPECT_EQ(w.traces[0]->Gate.Shape, VNAGateShapeMaximum);
}

TEST_F(TracesWindowTest, PlotWishesReachTheirOperations)
{
    MainWindow& w = OpenWith(1);
    VNAPlot* plot = w.plots[0];
    const QList<VNAPlot*> before = w.channelWidget->findChildren<VNAPlot*>();
    // Slot 0 is already open: the call returns -1 and creates no widget, which the unchanged list
    // of children shows.
    EXPECT_EQ(w.addPlot(0), -1);
    EXPECT_EQ(w.channelWidget->findChildren<VNAPlot*>(), before);
    w.addPlot(1);

    // The signals are emitted by hand, so this covers the connections from plot to window without
    // any mouse input. The trace named in each signal counts, not the active one, which is slot 1
    // from here on.
    emit plot->selectedTraceChanged(1);
    EXPECT_EQ(w.activeTraceIndex, 1);
    emit plot->setTraceMeas(0, VNATraceMeasS12);
    EXPECT_EQ(w.traces[0]->Meas, VNATraceMeasS12);
    emit plot->setTraceFormat(0, VNATraceFormatSWR);
    EXPECT_EQ(w.traces[0]->Format, VNATraceFormatSWR);
    emit plot->traceRefChanged(0, -7.0);
    EXPECT_EQ(w.traces[0]->CurrentScale().Ref, -7.0);
    EXPECT_NE(w.traces[1]->CurrentScale().Ref, -7.0);
    // Auto scaling needs points. The range 3 to 9 has to pull the reference away from the -7 set
    // above.
    w.traces[0]->x = {1.0, 2.0};
    w.traces[0]->y = {3.0, 9.0};
    emit plot->autoScaleTrace(0);
    EXPECT_NE(w.traces[0]->CurrentScale().Ref, -7.0);
    // Sets the reference back, so that the effect of the second form of the signal, which takes a
    // pointer, can be told from that of the first.
    w.traceRefChanged(0, -7.0);
    emit plot->autoScaleTrace(w.traces[0]);
    EXPECT_NE(w.traces[0]->CurrentScale().Ref, -7.0);
    emit plot->setTracePlot(0, 1);
    EXPECT_EQ(w.traces[0]->Plot, 1);
    emit plot->deleteTrace(0);
    EXPECT_EQ(w.traces[0], nullptr);
    EXPECT_NE(w.traces[1], nullptr);
}

// Triggers the entry at path (submenus first) of the next popup menu, then
// closes the menu.
class MenuChoice {
public:
    explicit MenuChoice(QStringList path) : m_path(std::move(path))
    {
        // Polling has to begin before the menu opens, because a menu run with its own event loop
        // holds up the caller until it closes. The timer still fires inside that loop.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    bool Chosen() const { return m_chosen; }

private:
    void Poll()
    {
        // Null until a popup is up; the timer then simply tries again at the next tick.
        auto* top = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!top)
            return;
        // Stopped before anything is triggered, so the choice is made once even if the action runs
        // an event loop.
        m_timer.stop();
        QMenu* menu = top;
        for (int i = 0; menu && i < m_path.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* a : menu->actions())
                if (a->text() == m_path[i])
                    found = a;
            // An entry that is missing ends the walk with m_chosen still false, but the menu is
            // closed all the same, so the caller is not left waiting in it.
            if (!found)
                break;
            if (i + 1 == m_path.size()) {
                found->trigger();
                m_chosen = true;
            }
            // Goes down one level. For {"Format", "Phase(deg)"} the first pass finds the submenu
            // and the second triggers the entry in it. An entry without a submenu gives null,
            // which ends the loop.
            menu = found->menu();
        }
        // trigger() runs the action but does not close the popup, so this is needed after a
        // successful choice too.
        top->close();
    }

    QStringList m_path;
    QTimer m_timer;
    bool m_chosen = false;
};

TEST_F(TracesWindowTest, PlotClicksAndMenusActOnTheirTrace)
{
    MainWindow& w = OpenWith(2); // slots 0 to 2 on plot 1
    // The second plot gives the "Plot" submenu its entry "2", used at the end of the test.
    w.addPlot();
    // Label positions and the grid depend on the plot's real size and painting, so the window is
    // shown and its events are handled before anything is measured.
    w.show();
    QApplication::processEvents();
    VNAPlot* plot = w.plots[0];
    ASSERT_TRUE(plot->isVisible());
    ASSERT_GT(plot->height(), 100);
    // Repaints at once before reading the positions, since labels can move whenever a trace is
    // changed or deleted. A rectangle kept from an earlier call may be out of date.
    auto labelOf = [&](int trace) {
        plot->repaint();
        for (const VNAPlot::TraceLabelPos& label : VNAPlotTestPeer::LabelPositions(*plot))
            if (label.trace == trace)
                return label.rect;
        ADD_FAILURE() << "no label of trace " << trace;
        return QRect();
    };
    auto menuOn = [&](int trace, const QStringList& path) {
        const QPoint at = labelOf(trace).center();
        // Must exist before the event is sent. sendEvent() returns after the plot has handled the
        // menu, so the result can be read directly afterwards.
        MenuChoice choice(path);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, plot->mapToGlobal(at));
        QApplication::sendEvent(plot, &event);
        EXPECT_TRUE(choice.Chosen()) << path.join('/').toStdString();
    };

    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, labelOf(1).center());
    EXPECT_EQ(w.activeTraceIndex, 1);

    // Dragging the left band down two divisions moves the selected trace's reference.
    plot->repaint();
    const QRectF grid = VNAPlotTestPeer::Graticule(*plot);
    const VNATraceScale before = w.traces[1]->CurrentScale();
    // Halfway between the plot's left edge and the grid, at mid-height, so the press lands in the
    // band and not on the curves.
    const QPoint start(int(grid.x() / 2), int(grid.y() + grid.height() / 2));
    // The grid has ten divisions in height. Whole pixels are used: a height of 404 gives 40 per
    // division and a drag of 80.
    const QPoint end = start + QPoint(0, 2 * int(grid.height() / 10));
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, start);
    // A move has no button that caused it, hence NoButton, while the left button is given as held
    // down, which makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, end);
    EXPECT_EQ(w.traces[1]->CurrentScale().Ref, before.Ref + 2 * before.Div);
    // Both traces started with the same default scale, so trace 1's old reference also serves as
    // the expected value for trace 0.
    EXPECT_EQ(w.traces[0]->CurrentScale().Ref, before.Ref);

    menuOn(2, {"Format", "Phase(deg)"});
    EXPECT_EQ(w.traces[2]->Format, VNATraceFormatPhaseDeg);
    EXPECT_EQ(w.traces[0]->Format, VNATraceFormatLogMag);
    menuOn(2, {"Meas", "S22"});
    EXPECT_EQ(w.traces[2]->Meas, VNATraceMeasS22);
    // Deleting slot 0 does not renumber the others; the trace at index 2 is still addressed as 2
    // below.
    menuOn(0, {"Delete Trace"});
    EXPECT_EQ(w.traces[0], nullptr);
    EXPECT_NE(w.traces[2], nullptr);
    menuOn(2, {"Plot", "2"});
    EXPECT_EQ(w.traces[2]->Plot, 1);
    w.hide();
}

TEST_F(TracesWindowTest, CloseButtonDeletesExactlyThePlotsTraces)
{
    MainWindow& w = Open();
    w.addPlot();
    w.addPlot();
    Import(w, 0);
    // Slots 1 and 3 on plot 1, 2 on plot 2; the active one on plot 1.
    w.core().CreateTrace(0, VNATraceMeasS21, VNATraceFormatLogMag, 1);
    w.core().CreateTrace(0, VNATraceMeasS12, VNATraceFormatLogMag, 2);
    w.core().CreateTrace(0, VNATraceMeasS22, VNATraceFormatLogMag, 1);
    w.selectedTraceChanged(3);

    // The QPointer turns null when the plot is destroyed, which allows the check below without
    // touching a deleted object.
    QPointer<VNAPlot> closing = w.plots[1];
    KVSubPlot* frame = FrameOf(w, closing);
    ASSERT_NE(frame, nullptr);
    frame->closeButton->click();
    EXPECT_EQ(w.plots[1], nullptr);
    EXPECT_EQ(w.traces[1], nullptr);
    EXPECT_EQ(w.traces[3], nullptr);
    EXPECT_NE(w.traces[0], nullptr);
    EXPECT_NE(w.traces[2], nullptr);
    // The active trace was slot 3, which went with the plot, so the selection falls back to slot
    // 0.
    EXPECT_EQ(w.activeTraceIndex, 0);
    EXPECT_EQ(w.traceChannelMapper.GetSCPITracesOnChannel(0), (QVector<int>{0, 2}));
    EXPECT_EQ(w.tracePanel->TraceSelector()->count(), 2);
    QApplication::processEvents();
    // processEvents() alone does not carry out a deleteLater() made outside a running event loop,
    // so the deferred deletes are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
    // The closed plot's slot is free again and is taken before any higher one.
    EXPECT_EQ(w.addPlot(), 1);

    // Closing the plot of the only traces leaves no active trace.
    frame = FrameOf(w, w.plots[0]);
    // Slots 0 and 2 are the last traces. Moving 2 onto plot 0 makes closing that plot remove both.
    w.tracePlotChanged(w.traces[2], 0);
    frame->closeButton->click();
    EXPECT_EQ(w.GetActiveTrace(), nullptr);
    EXPECT_EQ(w.tracePanel->TraceSelector()->count(), 0);
    EXPECT_FALSE(w.tracePanel->PlotSelector()->isEnabled());
    QApplication::processEvents();
}

TEST_F(TracesWindowTest, TraceOnAFreePlotStaysComputedUntilThePlotExists)
{
    MainWindow& w = Open();
    Import(w, 0);
    // Neither -1 nor 7 is an open plot. The trace must still get the 11 points of the imported
    // data, so that it can be drawn as soon as its plot is there. The loop leaves it on 7, the
    // slot opened next.
    for (int plot : {-1, 7}) {
        SCOPED_TRACE(plot);
        w.tracePlotChanged(w.traces[0], plot);
        ClearData(w);
        w.UpdateAll(0);
        EXPECT_EQ(w.traces[0]->y.size(), 11);
    }
    EXPECT_EQ(w.addPlot(7), 7);
    EXPECT_EQ(w.plots[7]->GetPlotNumber(), w.traces[0]->Plot);
    // The label counts from one, so index 7 reads "Plot 8". Opening the plot must refresh the
    // panel, which had no plot to show for this trace before.
    EXPECT_EQ(w.tracePanel->PlotSelector()->currentText(), "Plot 8");
}

TEST_F(TracesWindowTest, DeletingNoTraceRefreshesNothing)
{
    MainWindow& w = OpenWith(2);
    w.traceDelete(1);
    // A change the panel has not been told of yet stays unseen.
    w.traces[0]->SetMeas(VNATraceMeasS22);
    // One index below the range, one just past the three slots and one already emptied. The panel
    // goes on showing the old "S11" as long as nothing refreshes it.
    for (int index : {-1, 3, 1}) {
        SCOPED_TRACE(index);
        w.traceDelete(index);
        EXPECT_EQ(w.tracePanel->MeasSelector()->currentText(), "S11");
        EXPECT_EQ(w.traces.size(), 3);
    }
    // A real deletion does refresh the panel, and the measurement set behind its back appears.
    w.traceDelete(2);
    EXPECT_EQ(w.tracePanel->MeasSelector()->currentText(), "S22");
}

TEST_F(TracesWindowTest, DeleteAllKeepsThePlotsOpen)
{
    MainWindow& w = OpenWith(2);
    w.addPlot();
    w.traceDeleteAll();
    // The list itself becomes empty here, whereas a single deletion can leave a null slot. The
    // active index 0 then points at no trace, so each call below has to cope with that.
    EXPECT_TRUE(w.traces.isEmpty());
    EXPECT_EQ(w.activeTraceIndex, 0);
    EXPECT_EQ(w.GetVisiblePlots(), 2);
    EXPECT_EQ(w.tracePanel->TraceSelector()->count(), 0);
    // Operations on no trace do nothing.
    w.traceDelete();
    w.traceRefChanged(1.0);
    w.traceAutoScale();
    w.traceCustomNameEnabled(true);
    w.traceChannelChanged(1);
    w.tracePlotChanged(3);
    w.traceStoreMem();
    w.selectedTraceChanged(0);
    EXPECT_TRUE(w.traces.isEmpty());
}

} // namespace
