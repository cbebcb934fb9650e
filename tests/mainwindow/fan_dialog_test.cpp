// The fan override dialog through the window's "Fan Control": what it shows,
// how its fields clamp, what accepting, cancelling and saving do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFormLayout>

#include "application_settings.h"
#include "dialog_driver.h"
#include "entry_widgets.h"
#include "fan_control_dialog.h"
#include "modal_answerer.h"
#include "mutex_locker.h"
#include "number_locale.h"
#include "screenshot.h"
#include "widget_actions.h"
#include "window_fixture.h"

namespace {

// Borrowed pointers into one dialog's widgets. The dialog owns them, so a set is good only while
// that dialog lives, and each test fetches its own.
struct FanFields {
    KVCheckBox* override = nullptr;
    KVComboBox* method = nullptr;
    KVDoubleUnitLineEdit* setpoint = nullptr;
    KVDoubleUnitLineEdit* speed = nullptr;
    QLabel* current = nullptr;
};

// Finds the widgets by their row in the dialog's form layout, not by name: rows 0 to 3 are the
// inputs and row 7 is the label with the last sent value. Inserting or moving a row in the dialog
// means changing these numbers. A widget of another class casts to null, which the EXPECT below
// reports.
FanFields FieldsOf(FanControlDialog* d)
{
    FanFields f;
    auto* form = d->findChild<QFormLayout*>();
    auto field = [&](int row) { return form->itemAt(row, QFormLayout::FieldRole)->widget(); };
    f.override = qobject_cast<KVCheckBox*>(field(0));
    f.method = qobject_cast<KVComboBox*>(field(1));
    f.setpoint = qobject_cast<KVDoubleUnitLineEdit*>(field(2));
    f.speed = qobject_cast<KVDoubleUnitLineEdit*>(field(3));
    f.current = qobject_cast<QLabel*>(field(7));
    EXPECT_TRUE(f.override && f.method && f.setpoint && f.speed && f.current);
    return f;
}

// The four keys of group "FanSettings" as the file holds them; empty when absent.
QStringList StoredFanKeys()
{
    // Opened anew on each call, so the result reflects the file and not the window's members. The
    // keys come out in the order of the loop, which lets callers compare the whole list.
    ApplicationSettings s(GetPreferencesIniPath());
    s.BeginGroup("FanSettings");
    QStringList out;
    for (const char* key :
         {"DefaultFanOverride", "DefaultFanOverrideType", "DefaultFanOverrideSetpoint", "DefaultFanOverrideSpeed"})
        if (s.Load(key).isValid())
            out << QStringLiteral("%1=%2").arg(key, s.Load(key).toString());
    return out;
}

// The window's four override members.
struct Override {
    bool enabled;
    int type;
    double setpoint;
    double speed;
};

void SetOverride(MainWindow& w, const Override& o)
{
    w.fanOverrideEnabled = o.enabled;
    w.fanOverrideType = o.type;
    w.fanOverrideSetpoint = o.setpoint;
    w.fanOverrideSpeed = o.speed;
}

// Exact comparison of doubles is fine here: the tests use whole numbers, which a double holds
// without rounding.
void ExpectOverride(MainWindow& w, const Override& o)
{
    EXPECT_EQ(w.fanOverrideEnabled, o.enabled);
    EXPECT_EQ(w.fanOverrideType, o.type);
    EXPECT_EQ(w.fanOverrideSetpoint, o.setpoint);
    EXPECT_EQ(w.fanOverrideSpeed, o.speed);
}

// Mode and value change under one hold of the trace lock, so a reader that takes the lock can't
// pair a new mode with an old value.
void SetSent(MainWindow& w, int mode, double value)
{
    MutexLocker lock(w.traceMutex);
    w.sentFanMode = mode;
    w.sentFanValue = value;
}

class FanDialogTest : public WindowTest {};

TEST_F(FanDialogTest, ShowsTheOverrideAndTheLastSentValueInTheCLocale)
{
    NumberLocaleSwitch comma;
    // Puts the locale back on every way out of the test, so later tests don't inherit the decimal
    // comma. Declared after the switch it refers to, it is destroyed first.
    struct Restore {
        NumberLocaleSwitch& s;
        ~Restore() { s.Restore(); }
    } restore{comma};
    // Applied before the window and dialogs exist, so text that followed the locale would show
    // here as "35,00 %" instead of "35.00 %".
    comma.Apply(NumberLocale::DecimalComma);
    MainWindow& w = Open();
    SetOverride(w, {true, AcquisitionCore::FanControlSpeed, 33.5, 70});

    const struct {
        int mode;
        double value;
        const char* shown;
    } rows[] = {
        {AcquisitionCore::FanControlSpeed, 35.0, "35.00 %"},
        {AcquisitionCore::FanControlSetpoint, 41.5, "41.50 C"},
    };
    // The override stays on fan speed in both rows while the sent mode changes. In the second row
    // the method still reads "Fan Speed" but the label reads "41.50 C", so the label follows what
    // was sent, not what is selected.
    for (const auto& row : rows) {
        SetSent(w, row.mode, row.value);
        FanControlDialog d(w, &w);
        const FanFields f = FieldsOf(&d);
        EXPECT_EQ(d.windowTitle(), "Temp Setpoint Controls");
        EXPECT_TRUE(f.override->isChecked());
        EXPECT_EQ(f.method->currentText(), "Fan Speed");
        EXPECT_EQ(f.setpoint->GetDouble(), 33.5);
        EXPECT_EQ(f.speed->GetDouble(), 70);
        EXPECT_EQ(f.current->text(), row.shown);
        // Fixed when built: a later command does not change it.
        SetSent(w, row.mode, row.value + 1);
        EXPECT_EQ(f.current->text(), row.shown);
    }
}

TEST_F(FanDialogTest, TypedValuesClampToTheirRanges)
{
    MainWindow& w = Open();
    FanControlDialog d(w, &w);
    const FanFields f = FieldsOf(&d);
    const struct {
        // A value outside the range goes to the nearer limit, 20 to 60 for the setpoint and 0 to
        // 100 for the speed: "75" becomes 60 and "-5" becomes 0. A value inside is kept.
        KVDoubleUnitLineEdit* field;
        const char* typed;
        double kept;
    } rows[] = {
        {f.setpoint, "10", 20}, {f.setpoint, "75", 60}, {f.setpoint, "41.5", 41.5},
        {f.speed, "120", 100},  {f.speed, "-5", 0},     {f.speed, "35", 35},
    };
    for (const auto& row : rows) {
        QLineEdit* edit = row.field->LineEdit();
        edit->setText(row.typed);
        // setText() does not emit editingFinished, so the test emits it to stand for the operator
        // leaving the field.
        emit edit->editingFinished();
        EXPECT_EQ(row.field->GetDouble(), row.kept) << row.typed;
    }
    // These are the last rows of each field above, so reordering the rows changes the values
    // expected here.
    EXPECT_EQ(d.ManualTempSetpoint(), 41.5);
    EXPECT_EQ(d.ManualFanSpeed(), 35);
}

TEST_F(FanDialogTest, SaveAcceptsIntoTheOverrideAndStoresTheDefaultsQuietlyWhenHidden)
{
    MainWindow& w = Open();
    BoxRecorder boxes;
    // Must exist before settingsShowFanControls() shows the dialog. Found() afterwards guards
    // against a pass in which the steps never ran.
    DialogDriver<FanControlDialog> driver([](FanControlDialog* d) {
        const FanFields f = FieldsOf(d);
        f.override->setChecked(true);
        f.method->SetIndexByData(int(AcquisitionCore::FanControlSpeed));
        f.setpoint->SetDouble(44);
        f.speed->SetDouble(80);
        EXPECT_TRUE(PressButton(d, "Save"));
    });
    w.settingsShowFanControls();
    ASSERT_TRUE(driver.Found());
    const Override saved{true, AcquisitionCore::FanControlSpeed, 44, 80};
    ExpectOverride(w, saved);
    // The type is stored as its number, and whole values without decimals: 44, not 44.00.
    EXPECT_EQ(StoredFanKeys(), QStringList({"DefaultFanOverride=true", "DefaultFanOverrideType=1",
                                            "DefaultFanOverrideSetpoint=44", "DefaultFanOverrideSpeed=80"}));
    EXPECT_TRUE(boxes.shown.isEmpty()) << "a box in hidden mode";

    // The next start begins with the stored override.
    Close();
    // The new window has only the stored file to take these values from.
    ExpectOverride(Open(), saved);
}

TEST_F(FanDialogTest, LoadDefaultsThenCancelChangesNothing)
{
    MainWindow& w = Open();
    // Each value differs from the defaults checked below (off, setpoint, 50, 50), so a default
    // that got past Cancel would show.
    const Override before{true, AcquisitionCore::FanControlSpeed, 30, 90};
    SetOverride(w, before);
    DialogDriver<FanControlDialog> driver([](FanControlDialog* d) {
        EXPECT_TRUE(PressButton(d, "Load Defaults"));
        const FanFields f = FieldsOf(d);
        EXPECT_FALSE(f.override->isChecked());
        EXPECT_EQ(f.method->currentText(), "Setpoint");
        EXPECT_EQ(f.setpoint->GetDouble(), 50);
        EXPECT_EQ(f.speed->GetDouble(), 50);
        EXPECT_TRUE(PressButton(d, "Cancel"));
    });
    // Cleared first, so that finding it set afterwards could only come from the dialog.
    w.reconfigure = false;
    w.settingsShowFanControls();
    ASSERT_TRUE(driver.Found());
    ExpectOverride(w, before);
    EXPECT_FALSE(w.reconfigure);
    EXPECT_TRUE(StoredFanKeys().isEmpty());
}

TEST_F(FanDialogTest, SavingTellsWhetherTheFileWasWritten)
{
    MainWindow& w = Open();
    // Boxes are shown outside hidden mode, unlike in the quiet save above.
    Hidden::Set(false);
    const QString ini = GetPreferencesIniPath();
    const struct {
        bool writable;
        const char* title;
        const char* text;
    } rows[] = {
        {true, "Notice",
         "These settings have been saved and will now be used the next time the application is launched."},
        {false, "Error", "Unable to save file."},
    };
    for (const auto& row : rows) {
        // Clears the first row's file. Otherwise its keys would still be there, and mkpath() could
        // not make a folder at that path.
        QFile::remove(ini);
        // A folder in the file's place cannot be replaced, whoever runs the test.
        if (!row.writable) {
            ASSERT_TRUE(QDir().mkpath(ini));
        }
        ModalAnswerer answerer;
        DialogDriver<FanControlDialog> driver([](FanControlDialog* d) { EXPECT_TRUE(PressButton(d, "Save")); });
        w.settingsShowFanControls();
        ASSERT_TRUE(driver.Found());
        // Waits for the box before counting, then requires exactly one.
        ASSERT_TRUE(WaitUntil([&] { return !answerer.seen.isEmpty(); }, 60000));
        ASSERT_EQ(answerer.seen.size(), 1);
        EXPECT_EQ(answerer.seen[0].title, row.title);
        EXPECT_EQ(answerer.seen[0].text, row.text);
        // The override off (the defaults) is stored too: all four keys or none.
        EXPECT_EQ(StoredFanKeys().size(), row.writable ? 4 : 0);
        if (!row.writable) {
            // QFile::remove() does not delete a folder, so it is taken away here to free the path
            // for later tests.
            ASSERT_TRUE(QDir(ini).removeRecursively());
        }
    }
}

TEST_F(FanDialogTest, LooksRight)
{
    MainWindow& w = Open();
    // A fixed sent value keeps the label the same in every picture.
    SetSent(w, AcquisitionCore::FanControlSetpoint, 41.5);
    FanControlDialog d(w, &w);
    screenshot::SaveAndCheck(&d, "fan_control_dialog");
}

// On the instrument: an accepted override reaches it at the thread's next pass.
TEST_F(InstrumentWindowTest, AcceptedFanSetpointReachesTheInstrument)
{
    MainWindow& w = Open();
    ASSERT_TRUE(w.device.Connected());
    DialogDriver<FanControlDialog> driver([](FanControlDialog* d) {
        const FanFields f = FieldsOf(d);
        f.override->setChecked(true);
        f.method->SetIndexByData(int(AcquisitionCore::FanControlSetpoint));
        // Inside the 20 to 60 range, so it arrives unclamped.
        f.setpoint->SetDouble(37);
        EXPECT_TRUE(PressButton(d, "Save"));
    });
    w.settingsShowFanControls();
    ASSERT_TRUE(driver.Found());
    // The command goes out after the dialog has closed, hence the waiting. The emulator's own
    // setting is checked first, then the core's record of what it sent, each with its own wait so
    // that neither has to change first.
    EXPECT_TRUE(WaitUntil([] { return kvemu::Get(0, "setpoint") == 37; }));
    EXPECT_TRUE(WaitUntil([&] {
        const AcquisitionCore::SentFan sent = w.core().GetSentFan();
        return sent.mode == AcquisitionCore::FanControlSetpoint && sent.value == 37;
    }));
}

} // namespace
