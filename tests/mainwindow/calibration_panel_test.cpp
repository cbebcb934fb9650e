// The calibration side panel: what it enables and shows for the active
// channel and trace, and the signals the operator's actions send.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>

#include "calibration_control_panel.h"
#include "control_panel.h"
#include "kv_widgets.h"
#include "menu_places.h"
#include "mutex_locker.h"
#include "screenshot.h"
#include "vna_cal_util.h"
#include "vna_channel.h"
#include "vna_meas.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

// These texts must match the captions on the panel letter for letter, because the tests find a
// button by its text. A caption changed in the panel and not here makes Button return null and
// stops the enabling test at its ASSERT_NE.
const QStringList kButtons{"Start New Calibration (Mechanical)", "Start New Calibration (Electronic)",
                           "Load Calibration", "Unload Calibration", "Use Calibration Stimulus",
                           "Calibration Properties", "Manage Calibration Kits"};

// The widget of the form row with this label.
template <typename T>
T* Field(QWidget* panel, const QString& label)
{
    // A panel whose layout is not a form gives a null cast. The loop condition tests form first,
    // so such a panel ends in nullptr instead of a crash.
    auto* form = qobject_cast<QFormLayout*>(panel->layout());
    for (int row = 0; form && row < form->rowCount(); ++row) {
        // itemAt returns null for an empty cell, so both items are tested before use.
        QLayoutItem* l = form->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* f = form->itemAt(row, QFormLayout::FieldRole);
        auto* text = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
        // The comparison is exact, and the first matching row decides. If its field widget is not
        // a T, the result is null and no later row is tried. The tests dereference the result
        // directly, so label and type must both agree with the panel.
        if (text && text->text() == label && f)
            return qobject_cast<T*>(f->widget());
    }
    return nullptr;
}

// The unlabelled selector below "Display".
KVComboBox* TermCombo(QWidget* panel)
{
    // The term selector has no label to search for, so it is found by elimination: the first combo
    // box that is not the one beside "Display". This holds while the panel has two combo boxes; a
    // third would make the result depend on the order of the children.
    KVComboBox* display = Field<KVComboBox>(panel, "Display");
    for (KVComboBox* c : panel->findChildren<KVComboBox*>())
        if (c != display)
            return c;
    return nullptr;
}

// findChildren searches the whole widget tree, so buttons inside nested containers are found too.
// The result is null when no text matches exactly.
QAbstractButton* Button(QWidget* panel, const QString& text)
{
    for (QAbstractButton* b : panel->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QStringList Items(const KVComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i) {
        // The data of an entry must equal its row. The term tests depend on this when they compare
        // a row number with an enum value.
        EXPECT_EQ(c->itemData(i).toInt(), i);
        out << c->itemText(i);
    }
    return out;
}

// Sets the flag and the name alone, with no calibration data behind them. The panel shows the
// change after the next UpdateControlPanels, or UpdateControls on a panel of the test's own.
void MarkLoaded(VNAChannel* ch, const QString& name)
{
    ch->calibration.loaded = true;
    ch->calibration.name = name;
}

TEST_F(WindowTest, CalibrationPanelEnablesByWhetherACalibrationIsLoaded)
{
    MainWindow& w = Open();
    CalibrationControlPanel* panel = w.calibrationPanel;
    ASSERT_NE(panel, nullptr);
    // Always usable: the start buttons, kit manager, and the two switches.
    const QStringList always{"Start New Calibration (Mechanical)", "Start New Calibration (Electronic)",
                             "Manage Calibration Kits"};
    // Unloaded has to come first: MarkLoaded sets the flag and nothing in the loop clears it
    // again.
    for (bool loaded : {false, true}) {
        SCOPED_TRACE(loaded);
        if (loaded)
            MarkLoaded(w.activeChannel, "bench");
        w.UpdateControlPanels();
        for (const QString& text : kButtons) {
            QAbstractButton* b = Button(panel, text);
            ASSERT_NE(b, nullptr) << text.toStdString();
            // With loaded true, "Load Calibration" must be disabled and "Unload Calibration"
            // enabled; with loaded false it is the other way round. The texts in the list above
            // are expected enabled in both passes.
            const bool expected = always.contains(text) || (text == "Load Calibration" ? !loaded : loaded);
            EXPECT_EQ(b->isEnabled(), expected) << text.toStdString();
        }
        EXPECT_TRUE(Field<KVCheckBox>(panel, "Cal Enabled")->isEnabled());
        EXPECT_TRUE(Field<KVCheckBox>(panel, "Interp Enabled")->isEnabled());
        EXPECT_EQ(Field<KVCheckBox>(panel, "Cal Set Viewer")->isEnabled(), loaded);
        EXPECT_EQ(Field<KVComboBox>(panel, "Display")->isEnabled(), loaded);
        EXPECT_EQ(TermCombo(panel)->isEnabled(), loaded);
        EXPECT_EQ(Field<KVLabel>(panel, "Cal Loaded")->text(), loaded ? "bench" : "None");
    }
    // The switches show the channel's flags.
    w.activeChannel->CalibrationEnabled = false;
    // The two flags get opposite values so that a panel with the switches crossed would fail.
    w.activeChannel->InterpolationEnabled = true;
    w.UpdateControlPanels();
    EXPECT_FALSE(Field<KVCheckBox>(panel, "Cal Enabled")->isChecked());
    EXPECT_TRUE(Field<KVCheckBox>(panel, "Interp Enabled")->isChecked());
}

TEST_F(WindowTest, CalibrationPanelCutsOnlyNamesLongerThanTwentyCharacters)
{
    MainWindow& w = Open();
    const QString twenty = "abcdefghij0123456789";
    // The rows sit on both sides of the limit. Twenty characters appear whole, while twenty-one
    // lose the last one and gain three dots, so the text shown is then 23 characters long. An
    // empty name stays empty and does not turn into "None", because a calibration is loaded.
    const struct {
        QString name;
        QString shown;
    } rows[] = {
        {twenty, twenty},
        {twenty + "X", twenty + "..."},
        {"", ""},
    };
    for (const auto& row : rows) {
        MarkLoaded(w.activeChannel, row.name);
        w.UpdateControlPanels();
        EXPECT_EQ(Field<KVLabel>(w.calibrationPanel, "Cal Loaded")->text(), row.shown) << row.name.toStdString();
    }
}

TEST_F(WindowTest, CalibrationPanelTermListFollowsTheTracesDisplay)
{
    MainWindow& w = Open();
    MarkLoaded(w.activeChannel, "bench");
    QStringList standards, errors;
    for (int i = 0; i < CalSetStdTermCount; ++i)
        standards << CalSetStdTermToString(CalSetStdTerm(i));
    for (int i = 0; i < CalSetErrTermCount; ++i)
        errors << CalSetErrTermToString(CalSetErrTerm(i));
    // The expected lists come from the program's own naming functions, so two literal texts tie
    // them to known names and to the enum order.
    ASSERT_EQ(standards.first(), "S11 Short");
    ASSERT_EQ(errors.last(), "Rev Isolation");

    // The value 7 is neither of the two displays. The list must then be empty and the index -1,
    // which is how Qt reports that no entry is current.
    const struct {
        int display;
        QStringList list;
        int selected;
    } rows[] = {
        {CalSetViewerStandards, standards, CalSetStdThruS21},
        {CalSetViewerErrorTerms, errors, CalSetErrRevPort1Match},
        {7, {}, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.display);
        {
            // The inner block ends the lock before UpdateControlPanels runs, so the trace fields
            // are written under the mutex and the refresh starts without it.
            MutexLocker lock(w.traceMutex);
            VNATrace* t = w.GetActiveTrace();
            t->CalSetViewerEnabled = true;
            t->CalSetDisplay = CalSetViewerDisplay(row.display);
            // Both selections are set in every row, whichever display is on. The expected index
            // therefore shows that the panel picks the selection belonging to the display.
            t->CalSetStd = CalSetStdThruS21;
            t->CalSetErr = CalSetErrRevPort1Match;
        }
        w.UpdateControlPanels();
        KVComboBox* terms = TermCombo(w.calibrationPanel);
        EXPECT_EQ(Items(terms), row.list);
        EXPECT_EQ(terms->currentIndex(), row.selected);
        EXPECT_TRUE(Field<KVCheckBox>(w.calibrationPanel, "Cal Set Viewer")->isChecked());
    }
}

TEST_F(WindowTest, CalibrationPanelSendsEachActionsSignal)
{
    MainWindow& w = Open();
    MarkLoaded(w.activeChannel, "bench");
    // A panel of its own, connected to nothing but the spies.
    CalibrationControlPanel panel(&w);
    // Most of the controls are enabled only with a calibration loaded, and click() does nothing on
    // a disabled button. The panel has to take over the loaded state before it is operated.
    panel.UpdateControls();
    using P = CalibrationControlPanel;
    const struct {
        QString button;
        void (P::*signal)();
    } buttons[] = {
        {"Start New Calibration (Mechanical)", &P::startNewCalibration},
        {"Start New Calibration (Electronic)", &P::startNewECalibration},
        {"Load Calibration", &P::loadCalibration},
        {"Unload Calibration", &P::unloadCalibration},
        {"Use Calibration Stimulus", &P::useCalibrationStimulus},
        {"Calibration Properties", &P::editCalibration},
        {"Manage Calibration Kits", &P::openCalKitWizard},
    };
    for (const auto& row : buttons) {
        // A new spy for each row starts its count at zero, so one click must give exactly one
        // signal.
        QSignalSpy spy(&panel, row.signal);
        Button(&panel, row.button)->setEnabled(true); // Load is disabled while loaded
        Button(&panel, row.button)->click();
        EXPECT_EQ(spy.count(), 1) << row.button.toStdString();
    }
    const struct {
        QString label;
        void (P::*signal)(bool);
    } boxes[] = {
        {"Cal Enabled", &P::calibrationEnabled},
        {"Interp Enabled", &P::interpolationEnabled},
        {"Cal Set Viewer", &P::calSetViewerEnabled},
    };
    for (const auto& row : boxes) {
        QSignalSpy spy(&panel, row.signal);
        KVCheckBox* box = Field<KVCheckBox>(&panel, row.label);
        const bool before = box->isChecked();
        box->click();
        // An ASSERT, because the next line reads the first recorded signal and there would be none
        // to read. The argument must be the state after the click: a box that was off sends true.
        ASSERT_EQ(spy.count(), 1) << row.label.toStdString();
        EXPECT_EQ(spy.at(0).at(0).toBool(), !before);
    }

    // The term signal follows the Display selector at the moment of the
    // choice, even before the list is refilled for it.
    // The enum arguments are not meta-types: record them directly.
    QList<int> display, std, err;
    // Without a context object the lambdas run directly inside the emit, so the lists are filled
    // by the time ChooseItem returns.
    QObject::connect(&panel, &P::calSetDisplayChanged, [&](CalSetViewerDisplay d) { display << d; });
    QObject::connect(&panel, &P::calSetStdTermChanged, [&](CalSetStdTerm t) { std << t; });
    QObject::connect(&panel, &P::calSetErrTermChanged, [&](CalSetErrTerm t) { err << t; });
    KVComboBox* terms = TermCombo(&panel);
    // The Display selector still stands on the standards here, so row 4 goes out as a standard
    // term.
    ChooseItem(terms, 4);
    EXPECT_EQ(std, QList<int>{CalSetStdS11Load});
    // Nothing but the recorders listens to this panel, so the trace is unchanged and no refresh
    // follows. The term list keeps its old entries, yet row 5 below must now go out as an error
    // term and leave the count of standard terms at 1.
    ChooseItem(Field<KVComboBox>(&panel, "Display"), 1);
    EXPECT_EQ(display, QList<int>{CalSetViewerErrorTerms});
    ChooseItem(terms, 5);
    EXPECT_EQ(err, QList<int>{CalSetErrFwdIsolation});
    EXPECT_EQ(std.size(), 1);
}

TEST_F(WindowTest, CalibrationPanelAndMenuPictures)
{
    MainWindow& w = Open();
    w.show();
    // The click brings the calibration panel to the front of the stack before its frame is
    // pictured.
    w.panelPlaces->Button(PANEL_CALIBRATION)->click();
    QWidget* frame = w.panelPlaces->Frame(PANEL_CALIBRATION);
    for (const bool light : {false, true}) {
        light ? w.setLightTheme() : w.setDarkTheme();
        for (const bool loaded : {false, true}) {
            w.activeChannel->calibration.loaded = loaded;
            // The name has 26 characters, so the loaded pictures show it cut, as "Bench
            // calibration at...".
            w.activeChannel->calibration.name = "Bench calibration at 6 GHz";
            w.UpdateControlPanels();
            // Four pictures come out, from calibration_panel_dark_none to
            // calibration_panel_light_loaded. The loops end on light and loaded, and the menu
            // picture below is taken in that state.
            screenshot::SaveAndCheck(frame, QString("calibration_panel_%1_%2")
                                                .arg(light ? "light" : "dark", loaded ? "loaded" : "none"));
        }
    }
    QMenu* menu = nullptr;
    for (QAction* top : w.mainMenuBar->actions())
        if (MenuPlaces::KeyOf(top) == "Calibration")
            menu = top->menu();
    ASSERT_NE(menu, nullptr);
    // popup returns at once, unlike exec, so the picture can be taken while the menu is open.
    menu->popup(w.mapToGlobal(QPoint(0, 0)));
    screenshot::SaveAndCheck(menu, "calibration_menu");
    menu->close();
}

} // namespace
