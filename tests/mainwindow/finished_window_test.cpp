// The finished window as an operator meets it: the toolbar from left to
// right, the twelve panels with their navigation column and "Preset", and
// every menu entry, toolbar button and navigation button reaching what it
// is for, on a connected emulated instrument.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

#include "calibration_control_panel.h"
#include "channel_control_panel.h"
#include "control_panel.h"
#include "dialog_driver.h"
#include "error_log.h"
#include "fixture_control_panel.h"
#include "kv_widgets.h"
#include "limit_line_panel.h"
#include "marker_control_panel.h"
#include "math_panel.h"
#include "menu_places.h"
#include "message_boxes.h"
#include "multi_plot_splitter_area.h"
#include "mutex_locker.h"
#include "panel_places.h"
#include "scpi_log_dialog.h"
#include "settings_panel.h"
#include "stimulus_control_panel.h"
#include "time_domain_panel.h"
#include "time_gating_panel.h"
#include "trace_control_panel.h"
#include "trigger_control_panel.h"
#include "vna_plot.h"
#include "window_fixture.h"

namespace {

// One line per toolbar entry: "-" a separator, "hint: ..." a tool button's
// hint, the text of a push button, "spacer" or "progress".
QString ToolbarEntry(QToolBar* bar, QAction* action)
{
    if (action->isSeparator())
        return QStringLiteral("-");
    QWidget* widget = bar->widgetForAction(action);
    if (auto* tool = qobject_cast<KVToolButton*>(widget))
        return QStringLiteral("hint: ") + tool->Hint();
    if (qobject_cast<KVProgressBar*>(widget))
        return QStringLiteral("progress");
    if (auto* push = qobject_cast<KVPushButton*>(widget))
        return push->text();
    if (widget && widget->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding
        && widget->sizePolicy().verticalPolicy() == QSizePolicy::Expanding)
        return QStringLiteral("spacer");
    return QStringLiteral("?");
}

TEST_F(WindowTest, ToolbarHoldsItsEntriesFromLeftToRight)
{
    MainWindow& w = Open();
    QStringList entries;
    for (QAction* a : w.toolBar->actions())
        entries << ToolbarEntry(w.toolBar, a);
    const QStringList expected{
        "hint: Save Instrument State", "hint: Load Instrument State", "-", "hint: Add Trace", "hint: Add Plot", "-",
        "hint: Auto Scale", "hint: Auto Scale All", "-", "hint: Save As Image", "hint: Print", "spacer", "progress",
        "Single", "-", "Continuous", "-",
    };
    EXPECT_EQ(entries, expected);
    // Every entry is the window's own widget.
    const QList<QWidget*> own = {w.saveStateButton, w.loadStateButton, w.addTraceButton, w.addPlotButton,
                              w.autoScaleButton, w.autoScaleAllButton, w.saveImageButton, w.printButton,
                              w.sweepProgressBar, w.singleButton, w.continuousButton};
    for (QWidget* widget : own)
        EXPECT_TRUE(w.toolBar->isAncestorOf(widget));
    EXPECT_EQ(w.sweepProgressBar->minimum(), 0);
    EXPECT_EQ(w.sweepProgressBar->maximum(), 100);
    const int width = 14 * QFontMetrics(QFont()).horizontalAdvance(QLatin1Char('w'));
    EXPECT_EQ(w.sweepProgressBar->minimumWidth(), width);
    EXPECT_EQ(w.sweepProgressBar->maximumWidth(), width);
}

// The entries with a check mark, and only those; "Spur Reject" starts unchecked.
TEST_F(WindowTest, CheckMarksSitOnTheirEntries)
{
    MainWindow& w = Open();
    QStringList checkable;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
        for (QAction* a : menu->actions()) {
            if (a->isCheckable())
                checkable << MenuPlaces::KeyOf(a);
            if (a->menu())
                walk(a->menu());
        }
    };
    for (QAction* top : w.mainMenuBar->actions())
        walk(top->menu());
    EXPECT_EQ(checkable, (QStringList{"Calibration Enabled", "Interpolation Enabled", "Internal", "External",
                                      "Spur Reject"}));
    EXPECT_FALSE(w.spurRejectAction->isChecked());
}

TEST_F(WindowTest, PanelsNavigationAndPresetSitAsLaidOut)
{
    MainWindow& w = Open();
    struct Place {
        const char* button;
        const char* title;
        QWidget* panel;
    };
    const Place places[PANEL_COUNT] = {
        {"Channels", "Channel", w.channelPanel},
        {"Trigger", "Trigger", w.triggerPanel},
        {"Stimulus", "Stimulus", w.stimulusPanel},
        {"Calibration", "Calibration", w.calibrationPanel},
        {"Fixtures", "Fixtures", w.fixturePanel},
        {"Traces", "Traces", w.tracePanel},
        {"Markers", "Markers", w.markerPanel},
        {"Math", "Math", w.mathPanel},
        {"Limits", "Limits", w.limitLinePanel},
        {"Time Domain", "Time Domain", w.timeDomainPanel},
        {"Time Gating", "Time Gating", w.timeGatingPanel},
        {"Settings", "Settings", w.settingsPanel},
    };
    ASSERT_EQ(w.panelStack->count(), int(PANEL_COUNT));
    QVBoxLayout* column = nullptr;
    for (int i = 0; i < PANEL_COUNT; ++i) {
        SCOPED_TRACE(places[i].button);
        QPushButton* button = w.panelPlaces->Button(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), places[i].button);
        EXPECT_EQ(button->objectName(), "NavigationTab");
        EXPECT_TRUE(button->isCheckable());
        EXPECT_EQ(w.panelButtons->id(button), i);
        auto* frame = qobject_cast<ControlPanel*>(w.panelStack->widget(i));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->titleBar()->Title(), places[i].title);
        ASSERT_NE(places[i].panel, nullptr);
        EXPECT_TRUE(frame->isAncestorOf(places[i].panel));
        if (i == 0) {
            for (QVBoxLayout* l : w.centralWidget()->findChildren<QVBoxLayout*>())
                if (l->indexOf(button) >= 0)
                    column = l;
        }
    }
    EXPECT_TRUE(w.panelButtons->exclusive());
    EXPECT_EQ(w.panelButtons->checkedButton(), w.panelPlaces->Button(PANEL_STIMULUS));
    EXPECT_EQ(w.panelStack->currentIndex(), int(PANEL_STIMULUS));

    // The column: the twelve buttons in id order, "Preset", then a stretch.
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->spacing(), 3);
    ASSERT_EQ(column->count(), PANEL_COUNT + 2);
    for (int i = 0; i < PANEL_COUNT; ++i)
        EXPECT_EQ(column->itemAt(i)->widget(), w.panelPlaces->Button(i)) << i;
    ASSERT_NE(w.presetButton, nullptr);
    EXPECT_EQ(column->itemAt(PANEL_COUNT)->widget(), w.presetButton);
    EXPECT_EQ(w.presetButton->text(), "Preset");
    EXPECT_EQ(w.presetButton->objectName(), "PresetTab");
    EXPECT_FALSE(w.presetButton->isCheckable());
    EXPECT_EQ(w.panelButtons->id(w.presetButton), -1);
    EXPECT_NE(column->itemAt(PANEL_COUNT + 1)->spacerItem(), nullptr);

    // The side box: plot area (stretch 80), stack, column, with margins
    // 0, 0, 3, 0 and spacing 3.
    QHBoxLayout* side = nullptr;
    for (QHBoxLayout* l : w.centralWidget()->findChildren<QHBoxLayout*>())
        if (l->indexOf(w.panelStack) >= 0)
            side = l;
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->contentsMargins(), QMargins(0, 0, 3, 0));
    EXPECT_EQ(side->spacing(), 3);
    ASSERT_EQ(side->count(), 3);
    EXPECT_EQ(side->itemAt(0)->widget(), static_cast<QWidget*>(w.channelWidget));
    EXPECT_EQ(side->stretch(0), 80);
    EXPECT_EQ(side->itemAt(1)->widget(), w.panelStack);
    EXPECT_EQ(side->itemAt(2)->layout(), column);
}

// ---- Every entry and button reaches its action ---------------------------------------

// Answers whatever modal window an action opens, while it runs its loop, and
// records each once as "<class> \"<title>\"". A question is answered Yes
// (the action goes ahead); other boxes with their first button; dialogs are
// rejected; a progress window is left to end by itself. After its time-out it closes every visible window, so a test
// can fail but never hang.
class ModalRecorder {
public:
    ModalRecorder()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_clock.start();
        m_timer.start();
    }
    QStringList seen;

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            if (m_clock.elapsed() > kHangGuardMs) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible())
                        w->close();
            }
            return;
        }
        if (m_recorded.contains(modal))
            return;
        m_recorded << modal;
        seen << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(modal->metaObject()->className()),
                                                 modal->windowTitle());
        // A "Please Wait" window ends with the work it shows.
        if (qobject_cast<KVProgressDialog*>(modal))
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            else if (!box->buttons().isEmpty())
                box->buttons().first()->click();
            else
                box->close();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
    static constexpr int kHangGuardMs = 120000;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QList<QPointer<QWidget>> m_recorded;
};

// The URLs the desktop was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder()
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
    }
    ~UrlRecorder() override
    {
        for (const char* scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    void Open(const QUrl& url) { opened << url; }
};

// The entry at path, its menus' aboutToShow run first as a click would.
QAction* Entry(MainWindow& w, const QStringList& path)
{
    QList<QAction*> level = w.mainMenuBar->actions();
    QAction* found = nullptr;
    for (const QString& key : path) {
        found = nullptr;
        for (QAction* a : level) {
            if (MenuPlaces::KeyOf(a) == key || (MenuPlaces::KeyOf(a).isEmpty() && a->text() == key)) {
                found = a;
                break;
            }
        }
        if (!found)
            return nullptr;
        if (QMenu* menu = found->menu()) {
            emit menu->aboutToShow();
            level = menu->actions();
        }
    }
    return found;
}

class FinishedWindowTest : public InstrumentWindowTest {
protected:
    int EnabledChannels(MainWindow& w) const
    {
        int n = 0;
        for (VNAChannel* ch : w.channels)
            n += ch->Enabled ? 1 : 0;
        return n;
    }
    // What no auto scale leaves as the reference level.
    static constexpr double kUnscaledRef = 1234.0;
    void SetActiveScaleRef(MainWindow& w, double ref) const
    {
        MutexLocker lock(w.traceMutex);
        if (VNATrace* t = w.GetActiveTrace())
            t->CurrentScale().Ref = ref;
    }
    double ActiveScaleRef(MainWindow& w) const
    {
        MutexLocker lock(w.traceMutex);
        VNATrace* t = w.GetActiveTrace();
        return t ? t->CurrentScale().Ref : 0.0;
    }
    // The measured parameters of the traces present, in table order.
    QVector<VNATraceMeas> Measurements(MainWindow& w) const
    {
        MutexLocker lock(w.traceMutex);
        QVector<VNATraceMeas> list;
        for (const VNATrace* t : w.traces)
            if (t)
                list << t->Meas;
        return list;
    }
    static VNASweepMode::Mode SweepMode(MainWindow& w) { return w.activeChannel->TriggerMode.GetMode(); }
    // The measurement thread rebuilds the corrections under the trace lock.
    static bool CalibrationLoaded(MainWindow& w)
    {
        MutexLocker lock(w.traceMutex);
        return w.channels[0]->calibration.CorrectionsLoaded();
    }
};

TEST_F(FinishedWindowTest, EveryEntryAndButtonReachesItsAction)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    Hidden::Set(false); // dialogs and boxes as an operator sees them
    // A calibration on channel 1 over the sweep's span with other points,
    // interpolated, so the calibration entries have something to show and to
    // change.
    const VNAStimulus& sweep = w.channels[0]->Stimulus;
    const VNAStimulus calStimulus = synth::Linear(sweep.StartFreq, sweep.StopFreq, sweep.SweepPoints / 2 + 1);
    WhileStopped(w, [&] {
        w.channels[0]->calibration = synth::TwoPortRecord(VNACalTypeSOLT, synth::Boxes::Ideal(), calStimulus);
        w.channels[0]->calibration.BuildCorrections(w.channels[0]->Stimulus);
    });
    w.UpdateControlPanels();
    ASSERT_TRUE(CalibrationLoaded(w));

    UrlRecorder urls;
    // A new style shows its passing "Loading style.." box, seen or not.
    static constexpr char kMaybeNotice[] = "notice";
    // What each trigger must do: a modal window it opens, or what it
    // changes (checked after the trigger), or both.
    struct Row {
        QStringList entry;                           // a menu path, or empty for a button
        std::function<QAbstractButton*()> button;    // a toolbar or navigation button
        const char* modal;                           // "<class>", null for none, or kMaybeNotice
        std::function<bool()> done;                  // null: nothing to check
        bool fileDialog = false;                     // skipped under ThreadSanitizer
        std::function<bool()> ready = {};            // awaited before the trigger
    };
    int plotsBefore = 0;
    const auto plotAdded = [&] { return w.GetVisiblePlots() == plotsBefore + 1; };
    int channelsBefore = 0;
    const auto urlOpened = [&] { return !urls.opened.isEmpty(); };
    // An auto scale needs data to scale to.
    const auto activeTraceHasData = [&] {
        MutexLocker lock(w.traceMutex);
        const VNATrace* t = w.GetActiveTrace();
        return t && t->HasConsistentData();
    };
    const std::vector<Row> rows{
        // Calibration, first: the quick setups and "Preset" end the calibration.
        {{"Calibration", "Start New Calibration (Mechanical)"}, {}, "CalSetupDlg", {}},
        {{"Calibration", "Start New Calibration (Electronic)"}, {}, "ECalSetupDlg", {}},
        {{"Calibration", "Calibration Enabled"}, {}, nullptr, [&] { return !w.channels[0]->CalibrationEnabled.load(); }},
        {{"Calibration", "Calibration Enabled"}, {}, nullptr, [&] { return w.channels[0]->CalibrationEnabled.load(); }},
        {{"Calibration", "Interpolation Enabled"}, {}, nullptr,
         [&] { return !w.channels[0]->InterpolationEnabled.load(); }},
        {{"Calibration", "Interpolation Enabled"}, {}, nullptr, [&] { return w.channels[0]->InterpolationEnabled.load(); }},
        {{"Calibration", "Calibration Properties"}, {}, "CalibrationPropertiesDialog", {}},
        {{"Calibration", "Use Calibration Stimulus"}, {}, nullptr,
         [&] { return w.channels[0]->Stimulus.SweepPoints == calStimulus.SweepPoints; }},
        {{"Calibration", "Unload Calibration"}, {}, nullptr,
         [&] { return !CalibrationLoaded(w); }},
        // Enabled only without a calibration.
        {{"Calibration", "Load Calibration"}, {}, "QFileDialog", {}, true},
        {{"Calibration", "Manage Calibration Kits"}, {}, "CalKitWizard", {}},
        // File
        {{"File", "Quick Setup", "S21"}, {}, "QMessageBox",
         [&] { return Measurements(w) == QVector<VNATraceMeas>{VNATraceMeasS21}; }},
        {{"File", "Quick Setup", "Full 2 port"}, {}, "QMessageBox",
         [&] {
             return Measurements(w)
                    == QVector<VNATraceMeas>{VNATraceMeasS11, VNATraceMeasS21, VNATraceMeasS12, VNATraceMeasS22};
         }},
        {{"File", "Quick Setup", "S11"}, {}, "QMessageBox",
         [&] { return Measurements(w) == QVector<VNATraceMeas>{VNATraceMeasS11}; }},
        {{"File", "Recall Instrument State"}, {}, "QFileDialog", {}, true},
        {{"File", "Save Instrument State"}, {}, "QFileDialog", {}, true},
        {{"File", "Import .SnP"}, {}, "QFileDialog", {}, true},
        {{"File", "Export .SnP"}, {}, "QFileDialog", {}, true},
        {{"File", "Save as Image"}, {}, "QFileDialog", {}, true},
        {{"File", "Print"}, {}, "QPrintDialog", {}, true},
        // Edit
        {{"Edit", "Theme", "Light"}, {}, kMaybeNotice,
         [] { return Preferences::Get()->GetProgramStyle() == KV_STYLE_LIGHT; }},
        {{"Edit", "Theme", "Dark"}, {}, kMaybeNotice, [] { return Preferences::Get()->GetProgramStyle() == KV_STYLE_DARK; }},
        {{"Edit", "Preferences"}, {}, "PreferencesDialog", {}},
        // Channels
        {{"Channels", "New Channel", "New Channel + Trace"}, {}, nullptr,
         [&] { return EnabledChannels(w) == channelsBefore + 1; }},
        {{"Channels", "New Channel", "New Channel + Trace + Window"}, {}, nullptr,
         [&] { return EnabledChannels(w) == channelsBefore + 1 && plotAdded(); }},
        {{"Channels", "Copy Channel"}, {}, nullptr, [&] { return EnabledChannels(w) == channelsBefore + 1; }},
        {{"Channels", "Delete Channel", "Channel 4"}, {}, "QMessageBox",
         [&] { return EnabledChannels(w) == channelsBefore - 1; }},
        // Settings
        {{"Settings", "Reference", "External"}, {}, nullptr, [&] { return w.reference == 1; }},
        {{"Settings", "Reference", "Internal"}, {}, nullptr, [&] { return w.reference == 0; }},
        {{"Settings", "Fan Control"}, {}, "FanControlDialog", {}},
        {{"Settings", "Spur Reject"}, {}, nullptr, [&] { return w.spurReject && w.spurRejectAction->isChecked(); }},
        // Utilities
        {{"Utilities", "Error Info"}, {}, nullptr, [&] { return w.errorLog->isVisible(); }},
        {{"Utilities", "SCPI Log"}, {}, nullptr, [&] { return w.scpiLogDialog->isVisible(); }},
        {{"Utilities", "Output Generator Controls"}, {}, "OutputGeneratorControlsDialog",
         [&] { return bool(w.measRunning); }},
        {{"Utilities", "Maury Microwave uCal", "Direct Controls"}, {}, "MauryUCalControlsDlg", {}},
        {{"Utilities", "Maury Microwave uCal", "User Characterization"}, {}, "QMessageBox", {}},
        // Help
        {{"Help", "User Manual"}, {}, nullptr, urlOpened},
        {{"Help", "Kelvane Website"}, {}, nullptr, urlOpened},
        {{"Help", "Support Forums"}, {}, nullptr, urlOpened},
        {{"Help", "About"}, {}, "AboutDialog", {}},
        // The toolbar
        {{}, [&] { return w.saveStateButton; }, "QFileDialog", {}, true},
        {{}, [&] { return w.loadStateButton; }, "QFileDialog", {}, true},
        {{}, [&] { return w.addTraceButton; }, "NewTraceDialog", {}},
        {{}, [&] { return w.addPlotButton; }, nullptr, plotAdded},
        {{}, [&] { return w.autoScaleButton; }, nullptr, [&] { return ActiveScaleRef(w) != kUnscaledRef; }, false,
         activeTraceHasData},
        {{}, [&] { return w.saveImageButton; }, "QFileDialog", {}, true},
        {{}, [&] { return w.printButton; }, "QPrintDialog", {}, true},
        {{}, [&] { return w.singleButton; }, nullptr,
         [&] { return SweepMode(w) != VNASweepMode::Continuous; }},
        {{}, [&] { return w.continuousButton; }, nullptr,
         [&] { return SweepMode(w) == VNASweepMode::Continuous; }},
        // "Preset" asks first (the default preference), then presets.
        {{}, [&] { return w.presetButton; }, "QMessageBox", [&] { return w.GetVisiblePlots() == 1; }},
        // The connection, last but one.
        {{"File", "Disconnect Device"}, {}, nullptr, [&] { return !w.device.Connected(); }},
        {{"File", "Connect", "KV7100: 10000001"}, {}, "KVProgressDialog", [&] { return w.device.Connected(); }},
    };

    for (const Row& row : rows) {
        QString name = row.entry.join(QStringLiteral(" > "));
        if (row.entry.isEmpty()) {
            auto* tool = qobject_cast<KVToolButton*>(row.button());
            name = tool ? tool->Hint() : row.button()->text();
        }
        SCOPED_TRACE(name.toStdString());
#if defined(TB_TSAN)
        if (row.fileDialog)
            continue; // file dialogs are not checked under ThreadSanitizer
#endif
        if (row.ready) {
            ASSERT_TRUE(WaitUntil(row.ready, 60000));
        }
        plotsBefore = w.GetVisiblePlots();
        channelsBefore = EnabledChannels(w);
        SetActiveScaleRef(w, kUnscaledRef);
        urls.opened.clear();
        ModalRecorder modals;
        if (row.entry.isEmpty()) {
            QAbstractButton* b = row.button();
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(b->isEnabled());
            b->click();
        } else {
            QAction* a = Entry(w, row.entry);
            ASSERT_NE(a, nullptr);
            ASSERT_TRUE(a->isEnabled());
            a->trigger();
        }
        QApplication::processEvents();
        if (row.modal == kMaybeNotice) {
            for (const QString& seen : modals.seen) {
                EXPECT_EQ(seen, "QMessageBox \"Styles\"");
            }
        } else if (row.modal) {
            const QString wanted = QString::fromLatin1(row.modal) + " ";
            EXPECT_TRUE(std::any_of(modals.seen.cbegin(), modals.seen.cend(),
                                    [&](const QString& seen) { return seen.startsWith(wanted); }))
                << qPrintable(modals.seen.join(", "));
        } else {
            EXPECT_TRUE(modals.seen.isEmpty()) << qPrintable(modals.seen.join(", "));
        }
        if (row.done) {
            EXPECT_TRUE(WaitUntil(row.done, 60000));
        }
    }

    // The navigation buttons show their panels; the shown one's button hides
    // the stack.
    for (int i = 0; i < PANEL_COUNT; ++i) {
        w.panelPlaces->Button(i)->click();
        EXPECT_FALSE(w.panelStack->isHidden()) << i;
        EXPECT_EQ(w.panelStack->currentIndex(), i);
    }
    w.panelPlaces->Button(PANEL_COUNT - 1)->click();
    EXPECT_TRUE(w.panelStack->isHidden());

    // "Exit" closes the window as its close button would.
    QAction* exit = Entry(w, {"File", "Exit"});
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(w.device.Connected());
    EXPECT_TRUE(w.channels.isEmpty());
}

} // namespace

#include "finished_window_test.moc"
