// The electronic calibration's setup dialog: the module kits offered, where
// their characterization comes from, the port choices and the remembered kit.
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "application_settings.h"
#include "cal_setup_dlg.h"
#include "calkit_manager.h"
#include "ecal_setup_dlg.h"
#include "hidden.h"
#include "kv_widgets.h"
#include "screenshot.h"
#include "vna_calkit_catalogue.h"
#include "vna_lib.h"
#include "widget_actions.h"

namespace {

// Each value is a position in the list findChildren returns, so the order must match the order in
// which the dialog's combo boxes come up as its children. A combo box placed ahead of one of these
// shifts every later one.
enum Combo : int { TypeCombo = 0, KitCombo = 1, VnaPortCombo = 2, UCalPortCombo = 3 };

QComboBox* ComboOf(ECalSetupDlg& dlg, Combo which)
{
    // value() gives a null pointer when the dialog has too few combo boxes, where indexing with []
    // would read out of range.
    return dlg.findChildren<QComboBox*>().value(which);
}

QString Characterization(ECalSetupDlg& dlg)
{
    // The form's third row.
    auto* form = dlg.findChild<QFormLayout*>();
    return qobject_cast<QLabel*>(form->itemAt(2, QFormLayout::FieldRole)->widget())->text();
}

class ECalSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder must exist before the kit directory is pointed into it. Dropping
        // the Calibration settings keeps what one test stored there from deciding how the next
        // test's dialog opens.
        ASSERT_TRUE(root.isValid());
        SetDefaultUserDirectory(userCalKitDirectoryKey, root.filePath("user"));
        ASSERT_TRUE(QDir().mkpath(root.filePath("user")));
        Hidden::Set(false);
        ApplicationSettings settings(GetPreferencesIniPath());
        settings.Remove(QStringLiteral("Calibration"));
    }

    // A kit of the operator's; a module kit with its own characterization
    // when module is set.
    void AddUserKit(const QString& name, bool module)
    {
        VNACalKit kit;
        kit.name = name;
        kit.Description = QStringLiteral("measured here");
        kit.Connector = VNAConnectorOther;
        kit.IsUCal = module;
        kit.IsFactoryUCal = false;
        // A failed ASSERT leaves only this helper, so the calling test runs on without the kit.
        ASSERT_TRUE(CalKitManager::WriteKitFile(CalKitManager::UserKitPath(name), kit));
    }

    // Every test gets a new fixture object, so the folder and the kits in it go away with the test
    // that made them.
    QTemporaryDir root;
};

TEST_F(ECalSetupTest, OffersOnlyModuleKitsWithTheOperatorsFirst)
{
    struct Row {
        QStringList userModuleKits;
        QStringList expectNames;   // the combo's kit names, in order
        QStringList expectLabels;  // the characterization shown for each
    };
    // The second row writes Bench B before Bench A and expects them back in name order, ahead of
    // the factory kit.
    const Row rows[] = {
        {{}, {"uCal"}, {"Factory"}},
        {{"Bench B", "Bench A"}, {"Bench A", "Bench B", "uCal"}, {"User", "User", "Factory"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.userModuleKits.join(QLatin1Char(',')).toStdString());
        for (const QString& name : row.userModuleKits)
            AddUserKit(name, true);
        // This kit is written for both rows and is missing from both expected lists, which checks
        // that a kit with IsUCal false is left out.
        AddUserKit(QStringLiteral("Mechanical"), false);

        ECalSetupDlg dlg;
        QComboBox* kits = ComboOf(dlg, KitCombo);
        QStringList names;
        QStringList labels;
        for (int i = 0; i < kits->count(); ++i) {
            names << kits->itemData(i).toString();
            // The characterization label follows the current kit, so each item is selected before
            // the label is read. The loop ends on the last item, index 2 in the second row, and
            // the GetCalKit checks below depend on that selection.
            kits->setCurrentIndex(i);
            labels << Characterization(dlg);
        }
        EXPECT_EQ(names, row.expectNames);
        EXPECT_EQ(labels, row.expectLabels);
        // Connector Other: name and description only.
        EXPECT_EQ(kits->itemText(kits->count() - 1), names.last() + " - " + dlg.GetCalKit().Description);
        EXPECT_EQ(dlg.GetCalKit().name, names.last());
        // The next row expects exactly its own module kits, so this row's files have to go first.
        for (const QString& name : row.userModuleKits)
            QFile::remove(CalKitManager::UserKitPath(name));
    }
}

TEST_F(ECalSetupTest, SoltDisablesBothPortChoicesAndKeepsTheirValues)
{
    ECalSetupDlg dlg;
    QComboBox* type = ComboOf(dlg, TypeCombo);
    ASSERT_EQ(type->count(), 2);
    EXPECT_EQ(type->itemText(0), "SOL");
    EXPECT_EQ(type->itemText(1), "SOLT");
    EXPECT_EQ(dlg.GetCalType(), VNACalTypeSOLT);
    EXPECT_FALSE(ComboOf(dlg, VnaPortCombo)->isEnabled());
    EXPECT_FALSE(ComboOf(dlg, UCalPortCombo)->isEnabled());

    ChooseItem(type, 0);
    screenshot::SaveAndCheck(&dlg, QStringLiteral("ecal_setup_sol"));
    EXPECT_EQ(dlg.GetCalType(), VNACalTypeSOL);
    EXPECT_TRUE(ComboOf(dlg, VnaPortCombo)->isEnabled());
    EXPECT_TRUE(ComboOf(dlg, UCalPortCombo)->isEnabled());
    // Both ports move to index 1 while SOL has the boxes enabled. The same 1 must still come back
    // from both getters after SOLT disables them, so a disabled box keeps its value.
    ComboOf(dlg, VnaPortCombo)->setCurrentIndex(1);
    ComboOf(dlg, UCalPortCombo)->setCurrentIndex(1);
    EXPECT_EQ(ComboOf(dlg, UCalPortCombo)->currentText(), "Port B");

    ChooseItem(type, 1);
    EXPECT_FALSE(ComboOf(dlg, UCalPortCombo)->isEnabled());
    EXPECT_EQ(dlg.GetVNAPort(), 1);
    EXPECT_EQ(dlg.GetUCalPort(), 1);
}

TEST_F(ECalSetupTest, TheKitIsRememberedWithTheMechanicalSetup)
{
    AddUserKit(QStringLiteral("Bench"), true);
    {
        ECalSetupDlg dlg;
        // The operator's kits come first, so Bench is item 0 and index 1 is the factory kit uCal.
        ComboOf(dlg, KitCombo)->setCurrentIndex(1);
        dlg.show();
        ASSERT_TRUE(PressButton(&dlg, "OK"));
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(RememberedCalKit(), "uCal");
    {
        // The first dialog is already destroyed, so this one can know the choice only from what
        // pressing OK stored.
        ECalSetupDlg dlg;
        EXPECT_EQ(ComboOf(dlg, KitCombo)->currentData().toString(), "uCal");
    }
    // The mechanical dialog's choice is offered here when it is a module
    // kit, and a name not listed here selects the first kit.
    const struct {
        QString remembered;
        QString selected;
    } rows[] = {{"Bench", "Bench"}, {"85052D", "Bench"}};
    for (const auto& row : rows) {
        // The name has to be stored before the dialog is built, because the starting kit is read
        // without any further action on the dialog.
        RememberCalKit(row.remembered);
        ECalSetupDlg dlg;
        EXPECT_EQ(ComboOf(dlg, KitCombo)->currentData().toString(), row.selected) << row.remembered.toStdString();
    }
    // And the other way round: the mechanical dialog reads the same key.
    {
        CalSetupDlg mechanical;
        mechanical.show();
        ASSERT_TRUE(PressButton(&mechanical, "OK"));
    }
    EXPECT_NE(RememberedCalKit(), "Bench");
}

} // namespace
