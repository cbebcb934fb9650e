// The "New Trace" dialog and adding traces through it; screenshots of the
// dialog and of the "Traces" panel in both styles.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QTimer>

#include "control_panel.h"
#include "dialog_driver.h"
#include "entry_widgets.h"
#include "kv_sub_plot.h"
#include "kv_widgets.h"
#include "multi_plot_splitter_area.h"
#include "new_trace_dialog.h"
#include "screenshot.h"
#include "trace_control_panel.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "vna_plot.h"
#include "window_fixture.h"

namespace {

// The texts stand in index order, so comparing the list checks the order of the items as well as
// their number.
QStringList Items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Gives one entry for each row of the first form layout found in the dialog, or an empty list when
// there is none. A row without a label yields a null QString, which Qt compares equal to "", so
// the expected lists can write such rows as "".
QStringList RowLabels(QWidget& dialog)
{
    QStringList out;
    auto* form = dialog.findChild<QFormLayout*>();
    for (int r = 0; form && r < form->rowCount(); ++r) {
        QLayoutItem* item = form->itemAt(r, QFormLayout::LabelRole);
        auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        out << (label ? label->text() : QString());
    }
    return out;
}

// Visible labels, buttons (check boxes too) and selectors narrower than
// their minimum size hint or reaching past their parent's edge.
void ExpectFitting(QWidget* root, const char* name)
{
    // The search is recursive, so widgets nested inside group boxes or panels are measured too.
    QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* c : all) {
        // isVisibleTo() asks whether the widget would show if root did, so dialogs that were never
        // shown are checked as well, while widgets hidden on purpose are passed over.
        if (!c->isVisibleTo(root))
            continue;
        if (!qobject_cast<QLabel*>(c) && !qobject_cast<QAbstractButton*>(c) && !qobject_cast<QComboBox*>(c))
            continue;
        const QString what = QString::fromLatin1(c->metaObject()->className()) + QLatin1Char(' ')
                             + (qobject_cast<QLabel*>(c) ? static_cast<QLabel*>(c)->text() : c->objectName());
        EXPECT_GE(c->width(), c->minimumSizeHint().width()) << name << ": " << what.toStdString();
        // geometry() is given in the parent's coordinates, where the parent's rect() starts at
        // 0,0. In a parent 100 wide, a child at x = 60 with width 50 would end at 110 and fail.
        EXPECT_TRUE(c->parentWidget()->rect().contains(c->geometry()))
            << name << ": " << what.toStdString() << " is cut by its parent's edge";
    }
}

void Shoot(QWidget* w, const QString& name)
{
    screenshot::SaveAndCheck(w, name);
    ExpectFitting(w, qPrintable(name));
}

class NewTraceTest : public WindowTest {
protected:
    // Answers the next "New Trace" dialog: ticks the measurements, sets
    // "Create in New Plot", then accepts (or rejects).
    std::unique_ptr<DialogDriver<NewTraceDialog>> Answer(std::vector<VNATraceMeas> ticks, bool newPlot, bool accept,
                                                        std::function<void()> meanwhile = {})
    {
        // Must be called before addTrace(), and the result kept until that returns, since the
        // tests then ask it for Found(). The lambda captures by value because it runs when the
        // dialog opens, after the parameters of this method are gone.
        return std::make_unique<DialogDriver<NewTraceDialog>>([=](NewTraceDialog* d) {
            for (VNATraceMeas m : ticks)
                d->MeasBox(m)->setChecked(true);
            // With no plot to choose, the dialog ticks and disables this box itself, so newPlot
            // counts only while the box is enabled.
            if (d->NewPlotBox()->isEnabled())
                d->NewPlotBox()->setChecked(newPlot);
            // Runs with the choices made but the dialog still open, so a test can change the
            // window under it. The default is an empty function, and calling that would throw.
            if (meanwhile)
                meanwhile();
            if (accept)
                d->accept();
            else
                d->reject();
        });
    }
};

TEST_F(NewTraceTest, RowsItemsAndDefaults)
{
    MainWindow& w = Open();
    // Channels 1 and 3 leave a gap at 2, so that positions in the selector and channel numbers
    // differ. The visible names count from one: index 3 reads "Channel 4".
    w.channels[1]->Enabled = true;
    w.channels[3]->Enabled = true;
    w.addPlot(2);
    NewTraceDialog d(1, w.channels, 2, w.plots, &w);
    EXPECT_EQ(d.windowTitle(), "New Trace");
    EXPECT_EQ(RowLabels(d), (QStringList{"Channel", "Meas", "", "", "", "Format", "Plot", "", ""}));
    EXPECT_EQ(Items(d.ChannelSelector()), (QStringList{"Channel 1", "Channel 2", "Channel 4"}));
    EXPECT_EQ(d.ChannelSelector()->currentText(), "Channel 2");
    for (VNATraceMeas m : gTraceMeasList) {
        EXPECT_EQ(d.MeasBox(m)->text(), VNATraceMeasToStr(m));
        EXPECT_FALSE(d.MeasBox(m)->isChecked());
    }
    ASSERT_EQ(d.FormatSelector()->count(), 11);
    EXPECT_EQ(d.FormatSelector()->currentText(), "LogMag");
    EXPECT_EQ(Items(d.PlotSelector()), (QStringList{"Plot 1", "Plot 3"}));
    EXPECT_EQ(d.PlotSelector()->currentText(), "Plot 3");
    EXPECT_FALSE(d.NewPlotBox()->isChecked());
    EXPECT_TRUE(d.NewPlotBox()->isEnabled());

    // Accessors.
    EXPECT_EQ(d.Channel(), 1);
    EXPECT_EQ(d.Plot(), 2);
    EXPECT_EQ(d.Format(), VNATraceFormatLogMag);
    EXPECT_TRUE(d.MeasList().isEmpty());
    // Ticked in reverse, S22 before S11, to show that MeasList() follows the order of the
    // measurements and not that of the clicks.
    d.MeasBox(VNATraceMeasS22)->setChecked(true);
    d.MeasBox(VNATraceMeasS11)->setChecked(true);
    EXPECT_EQ(d.MeasList(), (QVector<VNATraceMeas>{VNATraceMeasS11, VNATraceMeasS22}));
    // Position 2 is the third entry, "Channel 4", so Channel() has to answer 3 and not the
    // position.
    d.ChannelSelector()->setCurrentIndex(2);
    d.FormatSelector()->setCurrentIndex(d.FormatSelector()->FindData(int(VNATraceFormatSmithRX)));
    d.NewPlotBox()->setChecked(true);
    EXPECT_EQ(d.Channel(), 3);
    EXPECT_EQ(d.Format(), VNATraceFormatSmithRX);
    // The ticked box overrides the plot selector: -1 stands for a new plot.
    EXPECT_EQ(d.Plot(), -1);

    // A channel not in the list leaves the first; no plot at all means a new one.
    QVector<VNAPlot*> none(MainWindow::NumPlots, nullptr);
    NewTraceDialog bare(5, w.channels, 0, none, &w);
    EXPECT_EQ(bare.ChannelSelector()->currentIndex(), 0);
    EXPECT_EQ(bare.PlotSelector()->count(), 0);
    EXPECT_TRUE(bare.NewPlotBox()->isChecked());
    EXPECT_FALSE(bare.NewPlotBox()->isEnabled());
    EXPECT_EQ(bare.Plot(), -1);
}

TEST_F(NewTraceTest, CancelOrNothingTickedCreatesNothing)
{
    MainWindow& w = Open();
    // Each row has a single reason to create nothing: the first ticks S21 but cancels, the second
    // accepts with nothing ticked.
    const struct {
        const char* name;
        std::vector<VNATraceMeas> ticks;
        bool accept;
    } rows[] = {{"cancel", {VNATraceMeasS21}, false}, {"nothing ticked", {}, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new plot is asked for in both rows, so one opened by mistake would raise the visible
        // plots above 1. Both rows use the same window, which starts with one trace and one plot.
        auto answer = Answer(row.ticks, true, row.accept);
        w.addTrace();
        EXPECT_TRUE(answer->Found());
        EXPECT_EQ(w.traces.size(), 1);
        EXPECT_EQ(w.GetVisiblePlots(), 1);
    }
}

TEST_F(NewTraceTest, TicksBecomeTracesInSParameterOrderOnANewPlot)
{
    MainWindow& w = Open();
    auto answer = Answer({VNATraceMeasS22, VNATraceMeasS12, VNATraceMeasS11}, true, true);
    w.addTrace();
    ASSERT_TRUE(answer->Found());
    ASSERT_EQ(w.traces.size(), 4);
    const VNATraceMeas order[] = {VNATraceMeasS11, VNATraceMeasS12, VNATraceMeasS22};
    // Index 0 is the trace the window opened with. The new ones take 1 to 3, hence order[i - 1]:
    // trace 1 is S11, trace 2 is S12 and trace 3 is S22.
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.traces[i]->Meas, order[i - 1]);
        EXPECT_EQ(w.traces[i]->Plot, 1);
        EXPECT_EQ(w.traces[i]->Channel, 0);
        EXPECT_EQ(w.traces[i]->Format, VNATraceFormatLogMag);
        // All four traces belong to channel 0, so the position within the channel and the trace
        // index are the same number.
        EXPECT_EQ(w.traceChannelMapper.GetPos(0, i), i);
    }
    EXPECT_NE(w.plots[1], nullptr);
    EXPECT_EQ(w.activeTraceIndex, 0); // the active trace stays
    EXPECT_EQ(w.tracePanel->TraceSelector()->count(), 4);

    // With all plots open the new traces are drawn nowhere.
    for (int i = 0; i < MainWindow::NumPlots; ++i)
        w.addPlot(i);
    // Here -1 asks for a new plot, as the dialog's Plot() does. With no place left for one, the
    // trace is still created but its Plot stays -1.
    w.addTraces(0, {VNATraceMeasS21}, VNATraceFormatPhaseDeg, -1);
    EXPECT_EQ(w.traces[4]->Plot, -1);
}

TEST_F(NewTraceTest, ClosingOrLosingThePlotWhileTheDialogIsOpen)
{
    MainWindow& w = Open();
    {
        // A plot closed meanwhile: the new trace keeps its free number.
        auto answer = Answer({VNATraceMeasS21}, false, true, [&w] {
            // The close button belongs to the frame around a plot, so the frame is looked up by
            // the plot it holds.
            KVSubPlot* frame = nullptr;
            for (KVSubPlot* sub : w.channelWidget->findChildren<KVSubPlot*>())
                if (sub->plot == w.plots[0])
                    frame = sub;
            // A failed ASSERT returns only from this lambda. The dialog is then still accepted,
            // and the checks after addTrace() go on.
            ASSERT_NE(frame, nullptr);
            frame->closeButton->click();
        });
        w.addTrace();
        ASSERT_TRUE(answer->Found());
        EXPECT_EQ(w.plots[0], nullptr);
        // One trace before and one added, yet the count is 1: the old trace went with its closed
        // plot, and the new one took index 0.
        ASSERT_EQ(w.traces.size(), 1);
        ASSERT_NE(w.traces[0], nullptr);
        EXPECT_EQ(w.traces[0]->Meas, VNATraceMeasS21);
        EXPECT_EQ(w.traces[0]->Plot, 0);
        QApplication::processEvents();
        // Objects released with deleteLater() may outlast processEvents() when no event loop is
        // running, so their deletion is forced before the next dialog opens on the same window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    {
        // The window closed meanwhile: nothing is created.
        auto answer = Answer({VNATraceMeasS11, VNATraceMeasS22}, true, true, [&w] { w.close(); });
        w.addTrace();
        ASSERT_TRUE(answer->Found());
        EXPECT_TRUE(w.channels.isEmpty());
        // Still the one trace left by the first part: accepting the dialog after the close added
        // neither S11 nor S22.
        EXPECT_EQ(w.traces.size(), 1);
    }
}

TEST_F(NewTraceTest, Screenshots)
{
    MainWindow& w = Open();
    w.show();
    w.panelButtonClicked(PANEL_TRACES);
    ControlPanel* frame = w.panelPlaces->Frame(PANEL_TRACES);
    QVector<VNAPlot*> none(MainWindow::NumPlots, nullptr);
    for (const char* style : {"dark", "light"}) {
        SCOPED_TRACE(style);
        // Wrapped in QLatin1String to compare the characters; comparing the two char pointers
        // would compare addresses.
        if (QLatin1String(style) == QLatin1String("light"))
            w.setLightTheme();
        else
            w.setDarkTheme();
        const QString suffix = QLatin1Char('_') + QLatin1String(style);

        w.traceFormatChanged(0, VNATraceFormatLogMag);
        w.selectedTraceChanged(0);
        Shoot(frame, "trace_panel_logmag" + suffix);
        w.traceFormatChanged(0, VNATraceFormatSmithRX);
        Shoot(frame, "trace_panel_smith" + suffix);
        EXPECT_FALSE(w.tracePanel->DivField()->isEnabled());
        w.traceDeleteAll();
        Shoot(frame, "trace_panel_no_trace" + suffix);
        // Puts back a trace at index 0 after the deletion above. The second style starts by
        // changing the format of trace 0 and needs one there.
        w.addTraces(0, {VNATraceMeasS11}, VNATraceFormatLogMag, 0);

        NewTraceDialog withPlots(0, w.channels, 0, w.plots, &w);
        Shoot(&withPlots, "new_trace_dialog" + suffix);
        NewTraceDialog noPlots(0, w.channels, 0, none, &w);
        Shoot(&noPlots, "new_trace_dialog_no_plots" + suffix);
    }
    w.hide();
}

} // namespace
