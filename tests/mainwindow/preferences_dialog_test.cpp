// The preferences dialog: it shows and edits the two stores in memory, OK
// copies every field, Cancel nothing; "Reset Preferences" leaves the running
// program on the dialog's values and the next start on the defaults.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QFormLayout>
#include <QListWidget>
#include <QStackedWidget>

#include <functional>

#include "dialog_driver.h"
#include "entry_widgets.h"
#include "modal_answerer.h"
#include "preferences_dialog.h"
#include "program_look.h"
#include "scpi_log_dialog.h"
#include "screenshot.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

// The field of the form row labelled label, on any page.
QWidget* FieldFor(QWidget* d, const QString& label)
{
    // A missing row is recorded as a failure, but ADD_FAILURE does not stop the test, so the null
    // goes on to the caller. Shown() and Edit() take a null without a crash because qobject_cast
    // of null gives null: Shown() then returns an invalid QVariant and Edit() does nothing.
    QWidget* field = FormField(d, label);
    if (!field)
        ADD_FAILURE() << "no row " << label.toStdString();
    return field;
}

// The value a field shows, as its store holds it.
QVariant Shown(QWidget* field)
{
    if (auto* c = qobject_cast<KVCheckBox*>(field))
        return c->isChecked();
    if (auto* e = qobject_cast<KVDoubleLineEdit*>(field))
        return e->GetDouble();
    if (auto* e = qobject_cast<KVIntLineEdit*>(field))
        return e->GetInt();
    // A combo box is read by the data of its current entry, not by its index, since the data is
    // what the store holds.
    if (auto* b = qobject_cast<KVComboBox*>(field))
        return b->GetCurrentData().toInt();
    if (auto* button = qobject_cast<KVColorButton*>(field))
        return button->GetColor();
    return QVariant();
}

// Changes a field as the operator would (a colour button as its dialog would).
void Edit(QWidget* field, const QVariant& v)
{
    if (auto* c = qobject_cast<KVCheckBox*>(field)) {
        c->setChecked(v.toBool());
    } else if (auto* e = qobject_cast<QLineEdit*>(field)) {
        // One QLineEdit branch serves both number fields that Shown() tells apart. setText() alone
        // does not send editingFinished, which Qt emits when the user leaves the field or presses
        // Enter, so it is emitted by hand.
        e->setText(v.toString());
        emit e->editingFinished();
    } else if (auto* b = qobject_cast<KVComboBox*>(field)) {
        // The entry is found by its data, the counterpart of Shown(). Qt sends activated for a
        // choice made by the user and not for setCurrentIndex(), so code that listens for it needs
        // the explicit signal.
        b->setCurrentIndex(b->FindData(v));
        emit b->activated(b->currentIndex());
    } else if (auto* button = qobject_cast<KVColorButton*>(field)) {
        button->SetColor(v.value<QColor>());
    }
}

// Takes the first QListWidget under the dialog and needs a current row in it, since currentItem()
// is null without one.
QString CurrentLanguageItem(PreferencesDialog* d)
{
    return d->findChild<QListWidget*>()->currentItem()->text();
}

class PreferencesDialogTest : public WindowTest {
protected:
    void TearDown() override
    {
        // The tests write colours straight into the shared store that ColorPrefs::Get() hands out.
        // Without this reset the next test would start with them.
        ColorPrefs::Get()->LoadDefaultsDark();
        WindowTest::TearDown();
    }
};

// One preference as the dialog tests use it: how to find its field, how to reach its store, and
// two values. before and after must differ, or neither a field that OK forgot nor one that Cancel
// copied would be noticed.
struct Row {
    // Null for the trace colours; LabelOf() makes their label from the position in the table.
    const char* label;
    std::function<QVariant()> get;
    std::function<void(const QVariant&)> set;
    QVariant before;
    QVariant after;
};

// Building the table changes nothing; the stores are touched when get or set is called. The
// closures hold the store pointers fetched here, so a table must not be used after the stores have
// been replaced, as TearDownPreferences() is there to do.
std::vector<Row> Rows()
{
    Preferences* p = Preferences::Get();
    ColorPrefs* c = ColorPrefs::Get();
// Gives the getter and the setter of a Row in one go, which is why each entry below reads label,
// macro, before, after. T fixes the type inside the QVariant so that it compares with the literals
// in the table.
#define PREF(field, T)                                                                                                \
    [p] { return QVariant::fromValue(T(p->field)); }, [p](const QVariant& v) { p->field = v.value<T>(); }
// Captures by value, because the trace rows below use the loop variable i in expr and their
// closures outlive the loop.
#define COLOR(expr)                                                                                                   \
    [=] { return QVariant(c->expr); }, [=](const QVariant& v) { c->expr = v.value<QColor>(); }
    // The trace colours must stay the last rows and in index order, as LabelOf() counts back from
    // the end of the table. New labelled rows belong in this list, ahead of them.
    std::vector<Row> rows{
        {"Trace Anti-aliasing", PREF(TraceAntialiasing, bool), false, true},
        {"Trace Thickness", PREF(TraceThickness, double), 2.5, 4.0},
        {"Graticule Width", PREF(GraticuleWidth, double), 3.0, 1.5},
        {"Graticule Dotted", PREF(GraticuleDotted, bool), true, false},
        {"Highlight Active Plot", PREF(HighlightActivePlot, bool), false, true},
        {"Show Sweep Indicator", PREF(ShowSweepIndicator, bool), true, false},
        {"Font Size*", PREF(FontSize, int), 12, 16},
        {"Control Panel Location", PREF(ControlPanelOrientation, int), 1, 0},
        {"Include Control Panels in Screenshot", PREF(ControlPanelsInScreenshotEnabled, bool), true, false},
        {"Show Preset Confirmation Dialog", PREF(ConfirmPreset, bool), false, true},
        {"Show Standard Selection With One Standard", PREF(ShowStdSelectorOneStd, bool), true, false},
        {"Use Factory Cal", PREF(UseFactoryCal, bool), false, true},
        {"On Startup/Preset: RF Out Enabled", PREF(OnPresetPowerOn, bool), false, true},
        {"On Startup/Preset: Power Level", PREF(OnPresetPowerLevel, int), 1, 0},
        {"SCPI Enabled", PREF(SCPIEnabled, bool), true, false},
        {"IP Port", PREF(SCPIPort, int), 5026, 6000},
        {"Lockout Dialog Enabled", PREF(SCPILockoutDialogEnabled, bool), false, true},
        {"Log Enabled", PREF(SCPILogEnabled, bool), true, false},
        {"Log Max Entries", PREF(SCPILogMaxEntries, int), 300, 1},
        {"Log Max Message Length", PREF(SCPILogMaxMessageLength, int), 65535, 80},
        {"Log FIFO Mode", PREF(SCPILogIsFIFO, bool), false, true},
        {"Accent", COLOR(accent), QColor(1, 2, 3), QColor(11, 12, 13)},
        {"Background", COLOR(background), QColor(4, 5, 6), QColor(14, 15, 16)},
        {"Active Background", COLOR(activeBackground), QColor(7, 8, 9), QColor(17, 18, 19)},
        {"Text", COLOR(text), QColor(200, 201, 202), QColor(210, 211, 212)},
        {"Graticule", COLOR(graticule), QColor(100, 101, 102), QColor(110, 111, 112)},
    };
    // The two colours differ for any i because blue goes from 40 to 60. For i = 2 they are (40,
    // 30, 40) and (50, 40, 60).
    for (int i = 0; i < ColorPrefs::TraceColorCount; ++i)
        rows.push_back({nullptr, COLOR(trace[i]), QColor(20 * i, 30, 40), QColor(50, 20 * i, 60)});
#undef PREF
#undef COLOR
    return rows;
}

// index must be the row's place in the complete table. With the 26 labelled rows above, firstTrace
// is 26, so row 26 becomes "Trace 1" and row 27 "Trace 2".
QString LabelOf(const Row& row, int index)
{
    static const int firstTrace = int(Rows().size()) - ColorPrefs::TraceColorCount;
    return row.label ? QString(row.label) : QStringLiteral("Trace %1").arg(index - firstTrace + 1);
}

TEST_F(PreferencesDialogTest, ShowsTheStoresAndOkCopiesEveryFieldBack)
{
    MainWindow& w = Open();
    const std::vector<Row> rows = Rows();
    // Known values go into the stores before the dialog is opened, so that what the fields show
    // can be checked against them.
    for (const Row& row : rows)
        row.set(row.before);

    // The driver has to exist before editPreferences() opens the dialog, because its steps run
    // while that call is in progress. Found() afterwards catches a dialog that never appeared, in
    // which case none of the checks inside would have run.
    DialogDriver<PreferencesDialog> driver([&](PreferencesDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Preferences");
        auto* group = d->findChild<QButtonGroup*>();
        // The ids of the page buttons are also the indexes in the stacked widget, so both are
        // compared with the same constant.
        EXPECT_EQ(group->checkedId(), PreferencesDialog::PageGeneral);
        EXPECT_EQ(d->findChild<QStackedWidget*>()->currentIndex(), PreferencesDialog::PageGeneral);
        for (size_t i = 0; i < rows.size(); ++i) {
            QWidget* field = FieldFor(d, LabelOf(rows[i], int(i)));
            ASSERT_NE(field, nullptr);
            // Each field is checked just before it is edited. The later rows are therefore read
            // after the earlier edits, which also shows that changing one field leaves those after
            // it alone.
            EXPECT_EQ(Shown(field), rows[i].before) << LabelOf(rows[i], int(i)).toStdString();
            Edit(field, rows[i].after);
        }
        EXPECT_TRUE(PressButton(d, "OK"));
    });
    w.editPreferences();
    ASSERT_TRUE(driver.Found());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].get(), rows[i].after) << LabelOf(rows[i], int(i)).toStdString();
}

TEST_F(PreferencesDialogTest, CancelKeepsBothStoresYetRefreshesTheIndicators)
{
    MainWindow& w = Open();
    const std::vector<Row> rows = Rows();
    for (const Row& row : rows)
        row.set(row.before);
    // Planted texts that no refresh would produce. If Cancel skipped the refresh, they would still
    // be there at the end.
    w.scpiLogDialog->EnabledIndicator()->setText("stale");
    w.vnaStatusBar->SetChannel("stale");

    DialogDriver<PreferencesDialog> driver([&](PreferencesDialog* d) {
        for (size_t i = 0; i < rows.size(); ++i)
            Edit(FieldFor(d, LabelOf(rows[i], int(i))), rows[i].after);
        EXPECT_TRUE(PressButton(d, "Cancel"));
    });
    w.editPreferences();
    ASSERT_TRUE(driver.Found());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].get(), rows[i].before) << LabelOf(rows[i], int(i)).toStdString();
    // The SCPI and log switches are true in the before values and false in the edits, so "Enabled"
    // agrees with the stores as kept and not with the cancelled fields.
    EXPECT_EQ(w.scpiLogDialog->EnabledIndicator()->text(), "Enabled");
    EXPECT_EQ(StatusText(w, VNAStatusBar::ChannelField).trimmed(), "Ch1");
}

TEST_F(PreferencesDialogTest, LanguageListAndFontSizeRules)
{
    MainWindow& w = Open();
    // stored is put in the preferences, selected is the list entry the dialog then picks, kept is
    // what OK writes back. "fr" has no entry of its own: the dialog falls back to the default
    // entry, and OK replaces the stored "fr" with "Default".
    const struct {
        const char* stored;
        const char* selected;
        const char* kept;
    } rows[] = {
        {"zh", "Chinese Simplified (zh)", "zh"},
        {"en", "English (en)", "en"},
        {"Default", "Use Default Language", "Default"},
        {"fr", "Use Default Language", "Default"},
    };
    for (const auto& row : rows) {
        Preferences::Get()->Language = row.stored;
        // A new dialog for each row, since the language is picked from the store while the dialog
        // is constructed. It is never shown; pressing its button works without an event loop.
        PreferencesDialog d(&w);
        EXPECT_EQ(CurrentLanguageItem(&d), row.selected) << row.stored;
        EXPECT_TRUE(PressButton(&d, "OK"));
        EXPECT_EQ(Preferences::Get()->Language, row.kept) << row.stored;
    }

    PreferencesDialog d(&w);
    auto* list = d.findChild<QListWidget*>();
    // Row 1 is the English entry, as the stored "en" below confirms.
    list->setCurrentRow(1);
    // The size is held between 8 and 24: typing 30 leaves 24 and typing 3 leaves 8. OK then stores
    // the last corrected value, 8, not the typed 3.
    for (const auto& [typed, shown] : {std::pair{"30", 24}, std::pair{"3", 8}}) {
        Edit(FieldFor(&d, "Font Size*"), typed);
        EXPECT_EQ(Shown(FieldFor(&d, "Font Size*")), shown) << typed;
    }
    EXPECT_TRUE(PressButton(&d, "OK"));
    EXPECT_EQ(Preferences::Get()->FontSize, 8);
    EXPECT_EQ(Preferences::Get()->Language, "en");
}

TEST_F(PreferencesDialogTest, ResetThenOkKeepsTheDialogsValuesUntilTheNextStart)
{
    MainWindow& w = Open();
    Preferences::Get()->SavePreset(); // a file with something in it
    Hidden::Set(false);
    // Two helpers are needed because a second modal box opens on top of the first: the driver
    // works the preferences dialog, and the answerer takes the notice raised while "Reset
    // Preferences" is being pressed.
    ModalAnswerer answerer;
    DialogDriver<PreferencesDialog> driver([&](PreferencesDialog* d) {
        // Edited before the reset on purpose. Finding 3.5 and this accent in the stores after OK
        // shows that the reset neither refilled the fields nor kept OK from copying them.
        Edit(FieldFor(d, "Trace Thickness"), "3.5");
        Edit(FieldFor(d, "Accent"), QColor(9, 99, 199));
        EXPECT_TRUE(PressButton(d, "Reset Preferences"));
        EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
        EXPECT_TRUE(PressButton(d, "OK"));
    });
    w.editPreferences();
    ASSERT_TRUE(driver.Found());
    Hidden::Set(true);
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].title, "Restart Application");
    EXPECT_EQ(answerer.seen[0].text,
              "The default application settings will be restored the next time the application is started.");
    EXPECT_EQ(Preferences::Get()->TraceThickness, 3.5);
    EXPECT_EQ(ColorPrefs::Get()->accent, QColor(9, 99, 199));

    // The program's end: nothing written; the next start reads the defaults.
    Close();
    // Plays the restart: after it Get() must report the defaults instead of the 3.5 still in
    // memory above. It follows Close(), so that a write made while closing would show up in the
    // file check.
    TearDownPreferences();
    QFile ini(GetPreferencesIniPath());
    EXPECT_TRUE(!ini.exists() || ini.size() == 0) << "the file was written at exit";
    EXPECT_EQ(Preferences::Get()->TraceThickness, 1.0);
    EXPECT_NE(ColorPrefs::Get()->accent, QColor(9, 99, 199));
    InstallProgramLook();
}

TEST_F(PreferencesDialogTest, PagesLookRightInBothThemes)
{
    MainWindow& w = Open();
    for (const char* theme : {"dark", "light"}) {
        if (QByteArray(theme) == "dark")
            w.setDarkTheme();
        else
            w.setLightTheme();
        PreferencesDialog d(&w);
        auto* group = d.findChild<QButtonGroup*>();
        // Indexed by page id, so the names must keep the order of the page constants from
        // PageGeneral to PageScpi. The id also selects the button and is the expected stack index.
        const char* pages[] = {"general", "colors", "language", "scpi"};
        for (int id = PreferencesDialog::PageGeneral; id <= PreferencesDialog::PageScpi; ++id) {
            group->button(id)->click();
            EXPECT_EQ(d.findChild<QStackedWidget*>()->currentIndex(), id);
            screenshot::SaveAndCheck(&d, QStringLiteral("preferences_%1_%2").arg(pages[id], theme));
        }
    }
}

} // namespace
