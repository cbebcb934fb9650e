/*
 * Lets tests drive the kit dialogs from inside and check the kits that come out. Each peer wraps a
 * reference to a live dialog and reaches its widgets and slots directly, so a test can run one
 * step without finding the button for it. In namespace kittest, the fixtures point the
 * application's default folders into a temporary directory and reset the process-wide hidden mode
 * and error queue, and the helpers build, write and compare kits. Slots that open a modal dialog
 * block until it is answered, so the answering object has to exist before the peer is called.
 */
#pragma once
// What the kit-dialog tests share: a fresh user kit folder per test, access
// to the dialogs' controls, and the comparison of whole kits.

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include "application_settings.h"
#include "calkit_editor.h"
#include "calkit_wizard.h"
#include "class_editor.h"
#include "entry_widgets.h"
#include "error_queue.h"
#include "hidden.h"
#include "standard_editor.h"
#include "standard_selector.h"
#include "vna_calkit_catalogue.h"
#include "vna_lib.h"

// A peer holds only a reference, so it must not outlive its dialog. Its const methods can still
// change the dialog, since const does not carry through a reference.
struct StandardSelectorTestPeer {
    StandardSelector& d;
    KVIntLineEdit* Id() const { return d.m_idEdit; }
    QButtonGroup* Types() const { return d.m_typeGroup; }
    // The button group uses the VNAStandard values as button ids, and click() sends the same
    // signals as a mouse click.
    void Choose(VNAStandard t) const { d.m_typeGroup->button(t)->click(); }
    // Types text into the ID field as the operator would, then leaves it.
    void TypeId(const QString& text) const
    {
        // setText does not emit editingFinished, so the signal is sent by hand. Without it,
        // whatever the dialog does on leaving the field would not run.
        d.m_idEdit->setText(text);
        emit d.m_idEdit->editingFinished();
    }
};

struct StandardEditorTestPeer {
    StandardEditor& d;
    void Load() const { d.loadData(); }
    void Save() const { d.saveData(); }
    QLineEdit* Description() const { return d.m_description; }
    KVComboBox* Gender() const { return d.m_gender; }
    KVFrequencyLineEdit* FMin() const { return d.m_fmin; }
    KVDoubleLineEdit* Delay() const { return d.m_delay; }
    QString DataLoaded() const { return d.m_dataLoaded->text(); }
    QString DataFileName() const { return d.m_dataFileName->text(); }
    QString DataSize() const { return d.m_dataSize->text(); }
    // Titles of the groups the dialog shows.
    QStringList Groups() const
    {
        QStringList titles;
        // isVisibleTo asks whether a group would show if the dialog did, so this works on a dialog
        // that was never shown, where isVisible would be false for each group.
        for (QGroupBox* g : d.findChildren<QGroupBox*>())
            if (g->isVisibleTo(&d))
                titles << g->title();
        return titles;
    }
};

struct ClassEditorTestPeer {
    ClassEditor& d;
    void ShowClass(CalClass c) const { d.m_classGroup->button(c)->click(); }
    // The IDs come back in row order, so a comparison with an expected list also checks the order
    // after moving items up or down.
    static QList<int> Ids(const QListWidget* list)
    {
        QList<int> ids;
        for (int i = 0; i < list->count(); ++i)
            ids << list->item(i)->data(Qt::UserRole).toInt();
        return ids;
    }
    QList<int> Available() const { return Ids(d.m_available); }
    QList<int> Selected() const { return Ids(d.m_selected); }
    bool AnythingSelected() const
    {
        return !d.m_available->selectedItems().isEmpty() || !d.m_selected->selectedItems().isEmpty();
    }
    // Selects the item of that ID in list, as a click would.
    static void Pick(QListWidget* list, int id)
    {
        const QList<int> ids = Ids(list);
        // The check comes first because indexOf gives -1 for a missing ID, and setting row -1
        // would clear the selection instead of reporting the mistake.
        ASSERT_TRUE(ids.contains(id)) << id;
        list->setCurrentRow(ids.indexOf(id));
    }
    void ToSelected(int id) const
    {
        Pick(d.m_available, id);
        d.moveToSelected();
    }
    void ToAvailable(int id) const
    {
        Pick(d.m_selected, id);
        d.moveToAvailable();
    }
    void Up(int id) const
    {
        Pick(d.m_selected, id);
        d.moveUp();
    }
    void Down(int id) const
    {
        Pick(d.m_selected, id);
        d.moveDown();
    }
};

struct CalKitEditorTestPeer {
    CalKitEditor& d;
    void Add() const { d.addStandard(); }
    void Edit() const { d.editStandard(); }
    void Copy() const { d.copyStandard(); }
    void Delete() const { d.deleteStandard(); }
    void AssignClasses() const { d.assignClasses(); }
    QListWidget* List() const { return d.m_standards; }
    QLineEdit* Description() const { return d.m_description; }
    KVComboBox* Connector() const { return d.m_connector; }
    QString Name() const { return d.m_name->text(); }
    // Makes the row of the standard with that ID current.
    void Select(int id) const
    {
        const VNACalKit kit = d.GetCalKit();
        for (int i = 0; i < kit.standards.size(); ++i)
            if (kit.standards[i].ID == id)
                d.m_standards->setCurrentRow(i);
    }
    void SelectNone() const { d.m_standards->setCurrentRow(-1); }
};

struct CalKitWizardTestPeer {
    CalKitWizard& d;
    QTableWidget* Table() const { return d.m_table; }
    void Add() const { d.addCalKitPressed(); }
    void Import() const { d.importCalKitPressed(); }
    void Edit() const { d.editCalKitPressed(); }
    void Copy() const { d.copyCalKitPressed(); }
    void Delete() const { d.deleteCalKitPressed(); }
    void ChangeDirectory() const { d.changeUserDirectoryPressed(); }
    QString Cell(int row, int column) const
    {
        const QTableWidgetItem* item = d.m_table->item(row, column);
        // A table cell that was never filled has no item, and reads here as empty text.
        return item ? item->text() : QString();
    }
    QStringList Names() const
    {
        QStringList names;
        for (int row = 0; row < d.m_table->rowCount(); ++row)
            names << Cell(row, 0);
        return names;
    }
    // Gives -1 for a name not in the table, which SelectRow takes as a request to select nothing.
    int RowOf(const QString& name) const { return Names().indexOf(name); }
    void SelectRow(int row) const
    {
        if (row < 0)
            d.m_table->setCurrentCell(-1, -1);
        else
            d.m_table->selectRow(row);
    }
};

namespace kittest {

// Every standard field, the data as the kit file keeps them (float parts),
// and the class lists.
inline void ExpectSameKit(const VNACalKit& actual, const VNACalKit& expected)
{
    EXPECT_EQ(actual.Description, expected.Description);
    EXPECT_EQ(actual.Connector, expected.Connector);
    EXPECT_EQ(actual.IsUCal, expected.IsUCal);
    EXPECT_EQ(actual.IsFactoryUCal, expected.IsFactoryUCal);
    // Stops here on different sizes, because the loop below indexes both lists with the same i.
    ASSERT_EQ(actual.standards.size(), expected.standards.size());
    // Rounds both sides to float before comparing. A 0.1 that went through a file comes back as
    // about 0.1000000015 and would differ from the double 0.1, but after narrowing both give the
    // same number.
    const auto narrowed = [](const QVector<std::complex<double>>& v) {
        QVector<std::complex<double>> out;
        for (const std::complex<double>& c : v)
            out << std::complex<double>(float(c.real()), float(c.imag()));
        return out;
    };
    for (int i = 0; i < actual.standards.size(); ++i) {
        SCOPED_TRACE(i);
        const CalKitStandardInfo& a = actual.standards[i];
        const CalKitStandardInfo& e = expected.standards[i];
        EXPECT_EQ(a.ID, e.ID);
        EXPECT_EQ(a.Type, e.Type);
        EXPECT_EQ(a.Description, e.Description);
        EXPECT_EQ(a.Gender, e.Gender);
        EXPECT_EQ(a.UCalPort, e.UCalPort);
        // The two arrays must list the same fields in the same order, since a failure reports only
        // the index: field 4 is Z0. The values are compared exactly, without tolerance.
        const double af[] = {a.FMin, a.FMax, a.Delay, a.Loss, a.Z0, a.C0, a.C1, a.C2, a.C3, a.L0, a.L1, a.L2, a.L3};
        const double ef[] = {e.FMin, e.FMax, e.Delay, e.Loss, e.Z0, e.C0, e.C1, e.C2, e.C3, e.L0, e.L1, e.L2, e.L3};
        for (size_t k = 0; k < std::size(af); ++k)
            EXPECT_EQ(af[k], ef[k]) << "field " << k;
        // The expected standard decides how far the data are compared: not at all unless it is
        // data-based, and only S11 when it is reflect-only.
        if (!e.IsDataBased())
            continue;
        EXPECT_EQ(a.DataFileName, e.DataFileName);
        EXPECT_EQ(a.DataFreqs, e.DataFreqs);
        EXPECT_EQ(a.DataReflectOnly, e.DataReflectOnly);
        EXPECT_EQ(narrowed(a.data.S11), narrowed(e.data.S11));
        if (!e.DataReflectOnly) {
            EXPECT_EQ(narrowed(a.data.S21), narrowed(e.data.S21));
            EXPECT_EQ(narrowed(a.data.S12), narrowed(e.data.S12));
            EXPECT_EQ(narrowed(a.data.S22), narrowed(e.data.S22));
        }
    }
    for (int c = 0; c < CalClassCount; ++c)
        EXPECT_EQ(actual.classes[c], expected.classes[c]) << "class " << c;
}

inline CalKitStandardInfo Standard(int id, VNAStandard type, const QString& description)
{
    // Fields not set here keep the defaults of CalKitStandardInfo.
    CalKitStandardInfo s;
    s.ID = id;
    s.Type = type;
    s.Description = description;
    return s;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fresh user kit folder (not created) and Touchstone folder per test.
class KitFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // The path is only set, so a test can start with no user folder at all; WriteKit creates
        // it when needed.
        user = root.filePath("user");
        SetDefaultUserDirectory(userCalKitDirectoryKey, user);
        SetDefaultUserDirectory(QStringLiteral("DefaultSNPSaveDirectory"), root.path());
        Hidden::Set(false);
        ErrorQueue::Global()->Clear();
    }
    // Runs even after a failed ASSERT, so hidden mode does not stay on for the next test.
    void TearDown() override { Hidden::Set(false); }

    QString UserFile(const QString& name) const { return QDir(user).filePath(name); }

    // Writes kit as the user kit of that name.
    void WriteKit(const QString& name, const VNACalKit& kit)
    {
        ASSERT_TRUE(QDir().mkpath(user));
        ApplicationSettings settings(UserFile(name + ".kvk"));
        // Rewriting a kit with fewer standards would otherwise leave keys of the earlier kit in
        // the file. Sync then writes the file at once and reports a failure here.
        settings.Clear();
        kit.Save(settings);
        ASSERT_EQ(settings.Sync(), QSettings::NoError);
    }

    QTemporaryDir root;
    QString user;
};

// The tests that open a file dialog.
class KitFileDialogTest : public KitFolderTest {
protected:
    void SetUp() override
    {
#if defined(TB_TSAN)
        // The file dialog's model runs worker threads inside Qt, which the
        // sanitizer cannot see into; nothing of ours is threaded here.
        GTEST_SKIP() << "file dialogs are not checked under ThreadSanitizer";
#endif
        KitFolderTest::SetUp();
    }
};

} // namespace kittest
