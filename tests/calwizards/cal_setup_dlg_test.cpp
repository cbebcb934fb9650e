// The calibration setup dialog and the calibration properties dialog.
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application_settings.h"
#include "cal_setup_dlg.h"
#include "calibration_properties_dialog.h"
#include "calkit_manager.h"
#include "hidden.h"
#include "vna_calibration.h"
#include "vna_calkit_catalogue.h"
#include "vna_lib.h"
#include "widget_actions.h"

namespace {

// Positions of the combo boxes in the order findChildren returns them. A box added to the dialog
// ahead of these would shift the numbers.
enum Combo : int { TypeCombo = 0, KitCombo = 1, PortCombo = 2 };

QComboBox* ComboOf(CalSetupDlg& dlg, Combo which)
{
    // value() gives a null pointer for a position that does not exist, where indexing would
    // assert.
    return dlg.findChildren<QComboBox*>().value(which);
}

// Reads the item data, which holds the bare kit name. The visible text also carries the connector
// and the description, as in "Mine - 2.4mm - No description".
QStringList KitNames(CalSetupDlg& dlg)
{
    QStringList names;
    QComboBox* kits = ComboOf(dlg, KitCombo);
    for (int i = 0; i < kits->count(); ++i)
        names << kits->itemData(i).toString();
    return names;
}

// Gives each test an empty user kit folder and no remembered kit, so that the order and the
// preselection depend on what the test itself sets up.
class CalSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Points the user kit folder into the temporary directory before a manager or dialog lists
        // it; otherwise kits already on the machine would appear in the lists.
        SetDefaultUserDirectory(userCalKitDirectoryKey, root.filePath("user"));
        ASSERT_TRUE(QDir().mkpath(root.filePath("user")));
        Hidden::Set(false);
        ApplicationSettings settings(GetPreferencesIniPath());
        // The dialog remembers the last confirmed kit in this group. Without the removal, a choice
        // made in one test would be preselected in the next.
        settings.Remove(QStringLiteral("Calibration"));
    }

    QTemporaryDir root;
};

TEST_F(CalSetupTest, UserKitsComeFirstAndBuiltInKitsKeepTheirOrder)
{
    CalKitManager manager;
    manager.AddCalKit(QStringLiteral("Mine"));
    manager.AddCalKit(QStringLiteral("Another"));
    QStringList systemKits;
    // The expected names of the built-in kits come from the filtered list itself, so the test
    // checks their order without naming them.
    for (const VNACalKitListInfo& info : FilterCalKitList(manager.GetCalKitInfo(), false))
        if (info.system)
            systemKits << info.name;
    ASSERT_GE(systemKits.size(), 2);

    CalSetupDlg dlg;
    // The user group keeps its listing order (by file name).
    EXPECT_EQ(KitNames(dlg), (QStringList{"Another", "Mine"} + systemKits));
    EXPECT_EQ(ComboOf(dlg, KitCombo)->currentIndex(), 0);
    // The kit was added with nothing but a name, so the connector and the description in this text
    // are defaults.
    EXPECT_EQ(ComboOf(dlg, KitCombo)->itemText(1), "Mine - 2.4mm - No description");
}

TEST_F(CalSetupTest, TheKitConfirmedWithOkIsPreselectedNextTime)
{
    QString chosen;
    {
        CalSetupDlg dlg;
        // Picks an item other than the first, because the first is also what the dialog falls back
        // to and would prove nothing.
        ChooseItem(ComboOf(dlg, KitCombo), 2);
        chosen = ComboOf(dlg, KitCombo)->currentData().toString();
        dlg.show();
        ASSERT_TRUE(PressButton(&dlg, "OK"));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.GetCalKit().name, chosen);
    }
    {
        CalSetupDlg dlg;
        EXPECT_EQ(ComboOf(dlg, KitCombo)->currentData().toString(), chosen);
        // Cancel remembers nothing.
        ChooseItem(ComboOf(dlg, KitCombo), 1);
        // The dialog now shows item 1 and is left with Cancel. The next one must still open with
        // the kit confirmed earlier, so a changed selection alone is not stored.
        dlg.show();
        ASSERT_TRUE(PressButton(&dlg, "Cancel"));
    }
    {
        CalSetupDlg dlg;
        EXPECT_EQ(ComboOf(dlg, KitCombo)->currentData().toString(), chosen);
    }
    // A remembered kit that is gone: the first item.
    {
        ApplicationSettings settings(GetPreferencesIniPath());
        settings.BeginGroup(QStringLiteral("Calibration"));
        // Writes the remembered name directly, under the group and key the dialog reads, to stand
        // for a kit that has since been removed.
        settings.Save(QStringLiteral("CalKit"), QStringLiteral("no such kit"));
        settings.EndGroup();
    }
    CalSetupDlg dlg;
    EXPECT_EQ(ComboOf(dlg, KitCombo)->currentIndex(), 0);
}

TEST_F(CalSetupTest, ThePortChoiceServesOnlySol)
{
    CalSetupDlg dlg;
    QComboBox* type = ComboOf(dlg, TypeCombo);
    QComboBox* port = ComboOf(dlg, PortCombo);
    ASSERT_EQ(type->count(), 3);
    EXPECT_EQ(type->itemText(0), "SOL");
    EXPECT_EQ(type->itemText(1), "SOLT");
    EXPECT_EQ(type->itemText(2), "SOLR (Unknown Thru)");
    // A new dialog starts with SOLT, for which the port choice is disabled.
    EXPECT_EQ(dlg.GetCalType(), VNACalTypeSOLT);
    EXPECT_FALSE(port->isEnabled());
    EXPECT_EQ(dlg.GetPort(), 0);

    struct Row {
        int typeIndex;
        VNACalType type;
        bool portEnabled;
    };
    // SOL comes first so that port index 1 gets chosen, then the two types without a port choice
    // follow, and SOL comes again to show that the box is enabled anew.
    const Row rows[] = {{0, VNACalTypeSOL, true}, {1, VNACalTypeSOLT, false}, {2, VNACalTypeSOLR, false},
                        {0, VNACalTypeSOL, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeIndex);
        ChooseItem(type, row.typeIndex);
        EXPECT_EQ(dlg.GetCalType(), row.type);
        EXPECT_EQ(port->isEnabled(), row.portEnabled);
        if (row.portEnabled)
            ChooseItem(port, 1);
        // The value last shown, also while disabled.
        EXPECT_EQ(dlg.GetPort(), 1);
    }
}

TEST_F(CalSetupTest, ThePresetTypeLocksBothChoices)
{
    CalSetupDlg dlg;
    dlg.SetCalType(VNACalTypeSOL);
    dlg.SetSelectCalTypeEnabled(false);
    EXPECT_EQ(dlg.GetCalType(), VNACalTypeSOL);
    EXPECT_FALSE(ComboOf(dlg, TypeCombo)->isEnabled());
    // SOL would normally enable the port choice; locking the type locks the port along with it.
    EXPECT_FALSE(ComboOf(dlg, PortCombo)->isEnabled());
    EXPECT_EQ(dlg.GetPort(), 0);
    // The box shows ports counted from 1, while GetPort counts from 0.
    EXPECT_EQ(ComboOf(dlg, PortCombo)->currentText(), "1");
}

// The value shown in the properties row labelled label.
QString Row(CalibrationPropertiesDialog& dlg, const QString& label)
{
    // Without a form the loop is skipped and the "<no row>" text is returned, so a missing form or
    // label shows up as a readable mismatch. The field beside a matching label has to be a QLabel
    // as well.
    auto* form = dlg.findChild<QFormLayout*>();
    for (int r = 0; form && r < form->rowCount(); ++r) {
        auto* l = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget());
        if (l && l->text() == label)
            return qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::FieldRole)->widget())->text();
    }
    return QStringLiteral("<no row>");
}

TEST(CalibrationProperties, RowsShowWhatTheCalibrationWasMadeFrom)
{
    // One change to a fresh calibration, and the row whose text must reflect it.
    struct Case {
        const char* name;
        std::function<void(VNACalibration&)> set;
        const char* row;
        QString value;
    };
    // The SOLT case passes port 1 and still expects "1+2", since the port matters for SOL alone.
    // The "two days ago" case is 172800 + 10800 + 60 seconds back, and the odd minute does not
    // show in "2d 3h".
    const Case cases[] = {
        {"SOL at port 2", [](VNACalibration& c) { c.SetCalType(VNACalTypeSOL, 1); }, "Port", "2"},
        {"SOL at port 1", [](VNACalibration& c) { c.SetCalType(VNACalTypeSOL, 0); }, "Port", "1"},
        {"SOLT", [](VNACalibration& c) { c.SetCalType(VNACalTypeSOLT, 1); }, "Port", "1+2"},
        {"SOLR", [](VNACalibration& c) { c.SetCalType(VNACalTypeSOLR, 0); }, "Port", "1+2"},
        {"SOLR type", [](VNACalibration& c) { c.SetCalType(VNACalTypeSOLR, 0); }, "Type", "SOLR (Unknown Thru)"},
        {"no serial", [](VNACalibration& c) { c.SerialNumber = -1; }, "Serial Number", "--"},
        {"serial", [](VNACalibration& c) { c.SerialNumber = 20000001; }, "Serial Number", "20000001"},
        {"dated in the future", [](VNACalibration& c) { c.DateOfCal = QDateTime::currentDateTime().addDays(2); },
         "Time Since Cal", ""},
        {"two days ago", [](VNACalibration& c) { c.DateOfCal = QDateTime::currentDateTime().addSecs(-(2 * 86400 + 3 * 3600 + 60)); },
         "Time Since Cal", "2d 3h"},
        {"start 500 Hz", [](VNACalibration& c) { c.stimulus.StartFreq = 500; }, "Start Freq", "500.000000 Hz"},
        {"stop 40 GHz", [](VNACalibration& c) { c.stimulus.StopFreq = 40e9; }, "Stop Freq", "40.000000 GHz"},
        {"log sweep", [](VNACalibration& c) { c.stimulus.SweepType = VNASweepTypeLog; }, "Sweep Type", "Log"},
        {"averaging off", [](VNACalibration& c) { c.stimulus.AvgEnabled = false; }, "Averaging", "No Averaging"},
        {"averaging on",
         [](VNACalibration& c) {
             c.stimulus.AvgEnabled = true;
             c.stimulus.AvgCount = 7;
         },
         "Averaging", "Avg count 7"},
        {"temperature", [](VNACalibration& c) { c.Temp = 41.236; }, "Device Temp", "41.24 C"},
        {"points", [](VNACalibration& c) { c.stimulus.SweepPoints = 1601; }, "Points", "1601"},
        {"name", [](VNACalibration& c) { c.name = "bench"; }, "Name", "bench"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VNACalibration cal;
        // Gives the calibration a current date first; the cases about its age then overwrite it in
        // set().
        cal.DateOfCal = QDateTime::currentDateTime();
        // The change has to come before the dialog is built, since the dialog receives the
        // calibration in its constructor.
        c.set(cal);
        CalibrationPropertiesDialog dlg(cal);
        EXPECT_EQ(dlg.windowTitle(), "Calibration Properties");
        EXPECT_EQ(Row(dlg, c.row), c.value);
    }
}

} // namespace
