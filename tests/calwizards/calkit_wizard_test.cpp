/*
 * Exercises the calibration kit wizard and the dialogs it opens, from button action to stored
 * file. Each test writes its kits to the user folder, then builds the wizard and works it through
 * test peers. Since the dialogs are modal, a DialogDriver or ModalAnswerer has to be in place
 * before the action that opens them. Checks compare table rows, recorded boxes and files on disk.
 * The last test follows a kit from the Add button through the editors to the calibration setup
 * dialog.
 */
#include "kit_dialogs_support.h"
#include "dialog_driver.h"
#include "modal_answerer.h"
#include "screenshot.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>

#include "cal_setup_dlg.h"
#include "calkit_manager.h"
#include "touchstone.h"

namespace {

using kittest::KitFileDialogTest;
using kittest::KitFolderTest;

// The values are table column indices and must keep the order of the headers checked in the first
// test.
enum Column { Model, Connector, Description, Level, KitType };

const char* const kImportFailed =
    "Warning: Importing cal kit failed. Verify a cal kit with the same name does not already exist.";
const char* const kNoKit = "Information: No cal kit selected";

// Joins title and text as "Title: text", the form of the constants above. Name questions are left
// out, so a test that cares about them looks at answerer.seen itself.
QStringList Boxes(const ModalAnswerer& answerer)
{
    QStringList boxes;
    for (const ModalAnswerer::Seen& s : answerer.seen)
        if (s.kind == "box")
            boxes << s.title + ": " + s.text;
    return boxes;
}

// Does not descend into subfolders and gives an empty list for a missing folder. Applied to the
// root, it therefore ignores the user folder and reports just files that landed beside it.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Sets no name, because a kit is known by the file it is written to.
VNACalKit KitWithConnector(VNAConnector c)
{
    VNACalKit kit;
    kit.Description = "d";
    kit.Connector = c;
    return kit;
}

TEST_F(KitFolderTest, WizardListsTheSystemKitsInCatalogueOrder)
{
    CalKitWizard wizard(nullptr);
    CalKitWizardTestPeer p{wizard};
    EXPECT_EQ(wizard.windowTitle(), "Manage Calibration Kits");
    QStringList headers;
    for (int c = 0; c < p.Table()->columnCount(); ++c)
        headers << p.Table()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Model", "Connector", "Description", "Level", "Kit Type"}));
    // Comparing the whole list pins the order of the buttons as well as their texts.
    QStringList buttons;
    for (QPushButton* b : wizard.findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{"Add New Cal Kit", "Import Cal Kit", "Edit Cal Kit", "Copy Cal Kit",
                                    "Delete Cal Kit", "Change Cal Kit Directory"}));

    // No user kit has been written, so this reads the bare catalogue, and row n must show entry n.
    QList<VNACalKitListInfo> catalogue;
    ReadCalKitInfo(catalogue);
    ASSERT_EQ(catalogue.size(), 19);
    ASSERT_EQ(p.Table()->rowCount(), 19);
    for (int row = 0; row < 19; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(p.Cell(row, Model), catalogue[row].name);
        EXPECT_EQ(p.Cell(row, Connector), VNAConnectorToString(catalogue[row].connector));
        EXPECT_EQ(p.Cell(row, Description), catalogue[row].description);
        EXPECT_EQ(p.Cell(row, Level), "System");
        EXPECT_EQ(p.Cell(row, KitType), catalogue[row].name == "uCal" ? "Electronic" : "Mechanical");
    }
    // Without this row the Electronic case in the loop would go untested and nobody would notice.
    EXPECT_GE(p.RowOf("uCal"), 0);
    EXPECT_EQ(p.Table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // With sorting on, a click on a header would break the match between row and list position.
    EXPECT_FALSE(p.Table()->isSortingEnabled());
    EXPECT_EQ(p.Table()->currentRow(), 0);
    screenshot::SaveAndCheck(&wizard, "calkit_wizard");
}

TEST_F(KitFolderTest, WizardAddChecksTheNameAndListsTheKitByConnector)
{
    // Aaa comes before My Kit by name but after it by connector, so the final order shows which of
    // the two counts first.
    WriteKit("Aaa", KitWithConnector(VNAConnector3_5mm));
    CalKitWizard wizard(nullptr);
    CalKitWizardTestPeer p{wizard};
    const QString invalid = "Error: " + CalKitManager::InvalidNameText();
    // The cases run in order on one wizard and one folder. The first creates My Kit; the rest must
    // leave the files alone, and the repeated My Kit is refused because the first case took the
    // name.
    const struct {
        QString name;  // null: cancelled
        QStringList boxes;
        QStringList files;
    } cases[] = {
        {"My Kit", {}, {"Aaa.kvk", "My Kit.kvk"}},
        {"a.b", {invalid}, {"Aaa.kvk", "My Kit.kvk"}},
        {" lead", {invalid}, {"Aaa.kvk", "My Kit.kvk"}},
        {"sub/x", {invalid}, {"Aaa.kvk", "My Kit.kvk"}},
        {"uCal", {"Warning: Cal kit with this name already exists, aborting."}, {"Aaa.kvk", "My Kit.kvk"}},
        {"My Kit", {"Warning: Cal kit with this name already exists, aborting."}, {"Aaa.kvk", "My Kit.kvk"}},
        {QString(), {}, {"Aaa.kvk", "My Kit.kvk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ModalAnswerer answerer;
        answerer.inputs = {c.name};
        p.Add();
        ASSERT_FALSE(answerer.seen.isEmpty());
        EXPECT_EQ(answerer.seen[0].initial, "Cal Kit Name");
        EXPECT_EQ(Boxes(answerer), c.boxes);
        EXPECT_EQ(FilesIn(user), c.files);
        EXPECT_TRUE(FilesIn(root.path()).isEmpty());
    }
    // 2.4mm kits come before 3.5mm kits.
    const int row = p.RowOf("My Kit");
    // System kits fill rows 0 to 18, so the user kits start at 19.
    EXPECT_EQ(row, 19);
    EXPECT_EQ(p.RowOf("Aaa"), 20);
    EXPECT_EQ(p.Table()->rowCount(), 21);
    EXPECT_EQ(p.Cell(row, Connector), "2.4mm");
    EXPECT_EQ(p.Cell(row, Description), "No description");
    EXPECT_EQ(p.Cell(row, Level), "User");
    EXPECT_EQ(p.Cell(row, KitType), "Mechanical");
}

TEST_F(KitFolderTest, WizardOperationsNeedARowAndLeaveSystemKits)
{
    WriteKit("gone", KitWithConnector(VNAConnectorN));
    CalKitWizard wizard(nullptr);
    CalKitWizardTestPeer p{wizard};
    const QStringList before = p.Names();
    {
        ModalAnswerer answerer;
        // Row -1 leaves the table without a current row, and each of the three operations must
        // then report that no kit is selected.
        p.SelectRow(-1);
        p.Edit();
        p.Copy();
        p.Delete();
        EXPECT_EQ(Boxes(answerer), (QStringList{kNoKit, kNoKit, kNoKit}));
    }
    {
        ModalAnswerer answerer;
        p.SelectRow(p.RowOf("85052D"));
        p.Edit();
        p.Delete();
        EXPECT_EQ(Boxes(answerer),
                  (QStringList{"Error: Cannot edit system cal kit.\nCreate a copy of the cal kit prior to editing.",
                               "Warning: Cannot delete system calibration kit."}));
    }
    EXPECT_EQ(p.Names(), before);
    {
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::No};
        p.SelectRow(p.RowOf("gone"));
        p.Delete();
        EXPECT_EQ(Boxes(answerer), QStringList{"Question: Are you sure you want to delete cal kit with name gone?"});
        EXPECT_EQ(p.Names(), before);
        EXPECT_TRUE(QFile::exists(UserFile("gone.kvk")));
    }
    {
        ModalAnswerer answerer;
        answerer.inputs = {"85052D-Copy"};
        p.SelectRow(p.RowOf("85052D"));
        p.Copy();
        // The suggested name is read from the record directly, since Boxes skips name questions.
        // value(0) gives an empty entry instead of crashing if no dialog came up.
        EXPECT_EQ(answerer.seen.value(0).initial, "85052D-Copy");
        EXPECT_GE(p.RowOf("85052D-Copy"), 19);
        EXPECT_EQ(p.Cell(p.RowOf("85052D-Copy"), Level), "User");
    }
    {
        ModalAnswerer answerer;
        answerer.answers = {QMessageBox::Yes};
        // The row is looked up again because the copy made above has been inserted into the table.
        p.SelectRow(p.RowOf("gone"));
        p.Delete();
        EXPECT_EQ(p.RowOf("gone"), -1);
        EXPECT_EQ(FilesIn(user), QStringList{"85052D-Copy.kvk"});
    }
}

TEST_F(KitFolderTest, WizardEditKeepsTheRowNumberWhenTheKitMoves)
{
    // With equal connectors the two kits are ordered by name, so A starts at 19 and B at 20.
    WriteKit("A", KitWithConnector(VNAConnector2_4mm));
    WriteKit("B", KitWithConnector(VNAConnector2_4mm));
    CalKitWizard wizard(nullptr);
    CalKitWizardTestPeer p{wizard};
    ASSERT_EQ(p.RowOf("A"), 19);
    ASSERT_EQ(p.RowOf("B"), 20);
    p.SelectRow(19);
    // Edit blocks until the editor closes, so the driver is set up first and its callback runs
    // while the dialog is open.
    DialogDriver<CalKitEditor> editor([](CalKitEditor* e) {
        EXPECT_EQ(e->parent(), nullptr);
        CalKitEditorTestPeer{*e}.Connector()->SetIndexByData(int(VNAConnector3_5mm));
        e->accept();
    });
    p.Edit();
    EXPECT_TRUE(editor.Found());
    EXPECT_EQ(p.RowOf("B"), 19);
    EXPECT_EQ(p.RowOf("A"), 20);
    EXPECT_EQ(p.Cell(20, Connector), "3.5mm");
    // The selection stays on the row number and not on the kit: after A moves to row 20, the
    // current row 19 is B. A second Edit without a new selection would open B.
    EXPECT_EQ(p.Table()->currentRow(), 19);
}

TEST_F(KitFileDialogTest, WizardImportCopiesWithoutOverwriting)
{
    const QString source = root.filePath("src/Imported.kvk");
    ASSERT_TRUE(QDir().mkpath(root.filePath("src")));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[CalKit]\nDescription=From elsewhere\nConnector=2\n");
    }
    CalKitWizard wizard(nullptr);
    CalKitWizardTestPeer p{wizard};
    // Runs one import of the same source file and hands back the boxes it raised, so that the
    // three calls below differ only in the state of the user folder.
    const auto import = [&](QStringList& boxes) {
        ModalAnswerer answerer;
        QString caption;
        QStringList filters;
        DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
            caption = d->windowTitle();
            filters = d->nameFilters();
            d->selectFile(source);
            // accept is protected in QFileDialog but public in QDialog. The cast makes the call
            // possible, and being virtual it still runs the file dialog's version.
            static_cast<QDialog*>(d)->accept();
        });
        p.Import();
        EXPECT_TRUE(driver.Found());
        EXPECT_EQ(caption, "Kelvane Cal Kit");
        EXPECT_EQ(filters, QStringList{"KVK (*.kvk)"});
        boxes = Boxes(answerer);
    };

    QStringList boxes;
    import(boxes);  // no user folder yet
    EXPECT_EQ(boxes, QStringList{kImportFailed});
    // Unlike adding a kit, importing does not create the user folder; it fails and leaves the disk
    // as it was.
    EXPECT_FALSE(QFileInfo::exists(user));
    EXPECT_EQ(p.RowOf("Imported"), -1);

    ASSERT_TRUE(QDir().mkpath(user));
    import(boxes);
    EXPECT_EQ(boxes, QStringList{"Information: Import succeeded"});
    EXPECT_EQ(kittest::ReadAll(UserFile("Imported.kvk")), kittest::ReadAll(source));
    ASSERT_GE(p.RowOf("Imported"), 19);
    EXPECT_EQ(p.Cell(p.RowOf("Imported"), Description), "From elsewhere");

    // Replaces the imported file behind the wizard's back, so that a further import meets a name
    // already in use with different content.
    const QByteArray existing = "[CalKit]\nDescription=Already here\nConnector=2\n";
    {
        QFile f(UserFile("Imported.kvk"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(existing);
    }
    import(boxes);
    EXPECT_EQ(boxes, QStringList{kImportFailed});
    EXPECT_EQ(kittest::ReadAll(UserFile("Imported.kvk")), existing);
    // The table still said "From elsewhere" before this import, so it is read again even when the
    // import fails.
    EXPECT_EQ(p.Cell(p.RowOf("Imported"), Description), "Already here");
}

TEST_F(KitFileDialogTest, WizardChangeDirectoryRereadsEvenWhenCancelled)
{
    const QString other = root.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    {
        // The inner block ends the settings object, and with it the writing, before the wizard
        // reads that folder.
        ApplicationSettings settings(QDir(other).filePath("Elsewhere.kvk"));
        KitWithConnector(VNAConnectorSMA).Save(settings);
    }
    WriteKit("Here", KitWithConnector(VNAConnectorSMA));
    CalKitWizard wizard(nullptr);
    CalKitWizardTestPeer p{wizard};
    ASSERT_GE(p.RowOf("Here"), 19);
    {
        DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Set User Cal Kit Directory");
            d->selectFile(other);
            static_cast<QDialog*>(d)->accept();
        });
        p.ChangeDirectory();
        EXPECT_TRUE(driver.Found());
    }
    EXPECT_EQ(UserCalKitFolder(), other);
    EXPECT_EQ(p.RowOf("Here"), -1);
    EXPECT_EQ(p.RowOf("Elsewhere"), 19);
    {
        // A kit dropped into the folder while the chooser is open.
        DialogDriver<QFileDialog> driver([&](QFileDialog* d) {
            // The new file is the one thing that changes here, as the chooser is then rejected.
            // Finding it in the table shows that cancelling rereads the same folder.
            QFile::copy(QDir(other).filePath("Elsewhere.kvk"), QDir(other).filePath("Dropped.kvk"));
            d->reject();
        });
        p.ChangeDirectory();
        EXPECT_TRUE(driver.Found());
    }
    EXPECT_EQ(UserCalKitFolder(), other);
    EXPECT_GE(p.RowOf("Dropped"), 19);
    // 19 system kits plus Elsewhere and Dropped.
    EXPECT_EQ(p.Table()->rowCount(), 21);
}

// A one-port file of a constant reflection at three frequencies.
QString WriteReflection(const QString& path, std::complex<double> gamma)
{
    // Each list has three entries to match the three frequencies. The other parameters are zero,
    // as the file is stored as a one-port. The path is returned so that a caller can write and
    // name the file in one statement.
    SParameters data;
    data.S11 = {gamma, gamma, gamma};
    data.S21 = data.S12 = data.S22 = {0.0, 0.0, 0.0};
    QString error;
    EXPECT_TRUE(StoreSNPFile(path, QVector<double>{1e9, 2e9, 4e9}, data, true, 0, error)) << error.toStdString();
    return path;
}

// Adds a data-based standard loaded from path.
void AddDataStandard(CalKitEditor& e, const QString& path, const QString& description)
{
    // Add opens the type selector and then the standard editor, so both drivers must exist before
    // the call. Each waits for its own dialog class.
    DialogDriver<StandardSelector> selector([](StandardSelector* s) {
        StandardSelectorTestPeer{*s}.Choose(VNAStandardData);
        s->accept();
    });
    DialogDriver<StandardEditor> editor([&](StandardEditor* s) {
        // Answers the file chooser that Load opens, and so has to be created first.
        FileAnswer answer(path);
        StandardEditorTestPeer p{*s};
        p.Load();
        EXPECT_EQ(p.DataLoaded(), "Loaded");
        p.Description()->setText(description);
        s->accept();
    });
    CalKitEditorTestPeer{e}.Add();
    EXPECT_TRUE(editor.Found());
}

TEST_F(KitFileDialogTest, AKitMadeInTheDialogsCanCalibrate)
{
    // Ideal reflections: -1 for a short, 1 for an open and 0 for a matched load.
    const QString shortFile = WriteReflection(root.filePath("flush_short.s1p"), -1.0);
    const QString openFile = WriteReflection(root.filePath("flush_open.s1p"), 1.0);
    const QString loadFile = WriteReflection(root.filePath("flush_load.s1p"), 0.0);

    CalKitWizard wizard(nullptr);
    CalKitWizardTestPeer p{wizard};
    ModalAnswerer answerer;
    answerer.inputs = {"Flow Kit"};
    // Meant for the question whether to assign the class that belongs to a standard. The check
    // after the edit shows that it is asked once for the four standards.
    answerer.answers = {QMessageBox::Yes};
    p.Add();
    ASSERT_GE(p.RowOf("Flow Kit"), 19);
    p.SelectRow(p.RowOf("Flow Kit"));

    VNACalKit shown;
    DialogDriver<CalKitEditor> driver([&](CalKitEditor* e) {
        AddDataStandard(*e, shortFile, "data short");
        AddDataStandard(*e, openFile, "data open");
        AddDataStandard(*e, loadFile, "data load");
        DialogDriver<StandardSelector> selector([](StandardSelector* s) {
            StandardSelectorTestPeer{*s}.Choose(VNAStandardThru);
            s->accept();
        });
        DialogDriver<StandardEditor> thru([](StandardEditor* s) {
            StandardEditorTestPeer{*s}.Description()->setText("flush thru");
            s->accept();
        });
        CalKitEditorTestPeer{*e}.Add();
        DialogDriver<ClassEditor> classes([](ClassEditor* c) {
            ClassEditorTestPeer classPeer{*c};
            classPeer.ShowClass(CalClassShort);
            // The numbers 1, 2 and 3 follow the order in which short, open and load were added.
            // The thru is not assigned here, because the answered question has already put it in
            // its class.
            classPeer.ToSelected(1);
            classPeer.ShowClass(CalClassOpen);
            classPeer.ToSelected(2);
            classPeer.ShowClass(CalClassLoad);
            classPeer.ToSelected(3);
            c->accept();
        });
        CalKitEditorTestPeer{*e}.AssignClasses();
        // Taken before accept as the reference for the kit that is later read back by name.
        shown = e->GetCalKit();
        e->accept();
    });
    p.Edit();
    ASSERT_TRUE(driver.Found());
    EXPECT_EQ(Boxes(answerer), QStringList{"Assign Class: Would you like to assign the corresponding class to "
                                           "this standard?"});

    bool ok = false;
    const VNACalKit kit = GetCalKitFromName("Flow Kit", ok);
    ASSERT_TRUE(ok);
    kittest::ExpectSameKit(kit, shown);
    ASSERT_EQ(kit.standards.size(), 4);
    // The stored name is the file's base name, without folder and .s1p ending.
    EXPECT_EQ(kit.standards[0].DataFileName, "flush_short");
    // The second point should be -1, so adding 1 gives 0. If the data were missing, value(1) would
    // return 0 and the result would be 1, which fails.
    EXPECT_NEAR(std::abs(kit.standards[0].data.S11.value(1) + 1.0), 0.0, 1e-6);
    EXPECT_EQ(kit.classes[CalClassThru], QList<int>{4});
    // SOLT needs short, open, load and thru, so this holds only if all four class assignments
    // survived saving.
    EXPECT_TRUE(kit.CanPerform(VNACalTypeSOLT));

    // The operator's kit is the first a calibration offers.
    CalSetupDlg setup;
    QComboBox* kits = setup.findChildren<QComboBox*>().value(1);
    ASSERT_NE(kits, nullptr);
    // The setup dialog puts the user kit first, whereas the wizard's table lists it after the 19
    // system kits.
    EXPECT_EQ(kits->itemData(0).toString(), "Flow Kit");
}

} // namespace
