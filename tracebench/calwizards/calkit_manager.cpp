/*
 * Keeps a list of the known calibration kits and carries out adding, copying, deleting and editing
 * on the kit files. An operation checks its index or name against m_list, asks or warns the
 * operator through message boxes, changes a file and then calls UpdateList() so that the list
 * matches the folders again. Kits are not held in memory: GetCalKit() and EditCalKit() load them
 * from the listed path when needed. Editing goes through the replaceable m_editor, so the file
 * handling does not depend on a particular dialog.
 */
#include "calkit_manager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>

#include "application_settings.h"
#include "calkit_editor.h"
#include "error_queue.h"
#include "message_boxes.h"
#include "vna_lib.h"

// A free function has no tr() of its own, so the translation context is named by hand. Confirming
// an empty line gives ok true and an empty string, so callers must check the name as well as ok.
QString GetCalKitName(QWidget* parent, bool& ok, const QString& initial)
{
    return QInputDialog::getText(parent, QCoreApplication::translate("CalKitManager", "Enter Name"),
                                 QCoreApplication::translate("CalKitManager", "Enter calibration kit name"),
                                 QLineEdit::Normal, initial, &ok);
}

// The default editor writes to edited only when the dialog was accepted; after a false return its
// content must not be used.
CalKitManager::CalKitManager()
    : m_editor([](const VNACalKit& kit, QWidget* parent, VNACalKit& edited) {
          CalKitEditor dialog(kit, parent);
          if (dialog.exec() != QDialog::Accepted)
              return false;
          edited = dialog.GetCalKit();
          return true;
      })
{
    UpdateList();
}

// Indices taken before this call may mean other kits afterwards, or none.
void CalKitManager::UpdateList()
{
    m_list.clear();
    ReadCalKitInfo(m_list);
}

// Compares with the list as last read, not with the disk, so a file added since then is not
// noticed.
bool CalKitManager::CalKitNameExists(const QString& name) const
{
    for (const VNACalKitListInfo& entry : m_list) {
        if (entry.name == name)
            return true;
    }
    return false;
}

// The name comes from the list entry and is set before loading. If two entries share a name, the
// first one is loaded.
VNACalKit CalKitManager::GetCalKit(const QString& name) const
{
    for (const VNACalKitListInfo& entry : m_list) {
        if (entry.name == name) {
            VNACalKit kit;
            kit.name = entry.name;
            LoadCalKit(entry.path, kit);
            return kit;
        }
    }
    return VNACalKit();
}

// Joins folder, name and extension without checking the name: "Lab 1" gives "Lab 1.kvk" in the
// user folder. Names typed by the operator must be checked before they get here.
QString CalKitManager::UserKitPath(const QString& name)
{
    return QDir(UserCalKitFolder()).filePath(name + calKitFileExt);
}

// Clearing first matters because Save() writes its own keys: any other key from the earlier
// content would otherwise stay in the file. The status after Sync() is what tells the caller
// whether the write worked.
bool CalKitManager::WriteKitFile(const QString& path, const VNACalKit& kit)
{
    ApplicationSettings settings(path);
    settings.Clear();
    kit.Save(settings);
    return settings.Sync() == QSettings::NoError;
}

QString CalKitManager::InvalidNameText()
{
    return tr("Invalid file name.\nPlease use letters, numbers, spaces, and underscores only.");
}

void CalKitManager::WarnInvalidName()
{
    ShowMessageBoxWarning(nullptr, tr("Error"), InvalidNameText());
}

void CalKitManager::WarnNameExists()
{
    ShowMessageBoxWarning(nullptr, tr("Warning"), tr("Cal kit with this name already exists, aborting."));
}

// Makes a kit file holding just a description, to be filled in later with the editor. Expects a
// name already passed by IsValidFileName(), as CalKitWizard does; here it is checked for being
// empty or taken.
void CalKitManager::AddCalKit(const QString& name)
{
    // An empty name would make the hidden file ".kvk", which no list shows.
    if (name.isEmpty()) {
        WarnInvalidName();
        return;
    }
    if (CalKitNameExists(name)) {
        WarnNameExists();
        return;
    }
    const QString folder = UserCalKitFolder();
    // mkdir also returns false when the folder already exists, so its result would not tell
    // success from failure.
    QDir().mkdir(folder);
    {
        // The block closes the settings object before UpdateList() reads the folder again.
        ApplicationSettings settings(QDir(folder).filePath(name + calKitFileExt));
        settings.Clear();
        settings.BeginGroup(QStringLiteral("CalKit"));
        settings.Save(QStringLiteral("Description"), tr("No description"));
        settings.EndGroup();
        settings.Sync();
    }
    UpdateList();
}

// System kits are accepted as a source. The copy goes to the user folder, which is how the
// operator gets an editable version of a system kit.
void CalKitManager::CopyCalKit(int index)
{
    if (!ValidIndex(index))
        return;
    const QString source = m_list[index].name;
    bool ok = false;
    const QString name = GetCalKitName(nullptr, ok, source + QStringLiteral("-Copy"));
    if (!ok)
        return;
    // The name becomes a file name in the user folder: nothing that could
    // lead out of it, and not empty.
    if (name.isEmpty() || !IsValidFileName(name)) {
        WarnInvalidName();
        return;
    }
    if (CalKitNameExists(name)) {
        WarnNameExists();
        return;
    }
    // An unlisted file of that name is replaced, not merged into.
    WriteKitFile(UserKitPath(name), GetCalKit(source));
    UpdateList();
}

void CalKitManager::DeleteCalKit(int index)
{
    if (!ValidIndex(index))
        return;
    // System kits are refused here and not in the table dialog, so any caller of DeleteCalKit()
    // gets the same answer.
    const VNACalKitListInfo entry = m_list[index];
    if (entry.system) {
        ShowMessageBoxWarning(nullptr, tr("Warning"), tr("Cannot delete system calibration kit."));
        return;
    }
    const QMessageBox::StandardButton answer = ShowMessageBoxQuestion(
        nullptr, tr("Question"), tr("Are you sure you want to delete cal kit with name ") + entry.name + "?");
    if (answer == QMessageBox::No)
        return;
    QFile::remove(entry.path);
    UpdateList();
}

void CalKitManager::EditCalKit(int index, QWidget* parent)
{
    if (!ValidIndex(index))
        return;
    // A copy of the entry, because its path and name are still needed after the modal editor
    // returns and should not depend on m_list staying as it is.
    const VNACalKitListInfo entry = m_list[index];
    if (entry.system) {
        ShowMessageBoxWarning(nullptr, tr("Error"),
                              tr("Cannot edit system cal kit.\nCreate a copy of the cal kit prior to editing."));
        return;
    }
    // The list may be older than the folder: a file removed since the last read is caught here,
    // before the operator spends time on edits.
    if (!QFile::exists(entry.path)) {
        ShowMessageBoxWarning(nullptr, tr("Error"), tr("Cal kit file not present, unable to edit."));
        return;
    }
    VNACalKit kit;
    kit.name = entry.name;
    LoadCalKit(entry.path, kit);

    if (!m_editor) {
        qWarning() << "No calibration kit editor is installed; kit" << entry.name << "left unchanged";
        return;
    }
    VNACalKit edited;
    if (!m_editor(kit, parent, edited))
        return;
    kit = edited;
    // The file keeps its path, so the name is put back too; an editor cannot rename a kit.
    kit.name = entry.name;
    // The operator's edits exist only in memory now: a failed write is told.
    if (!WriteKitFile(entry.path, kit)) {
        SysErr::AddSystemError(ERR_UNABLE_TO_SAVE_FILE, entry.path);
        ShowMessageBoxWarning(nullptr, tr("Error"), tr("Unable to save file."));
    }
    UpdateList();
}
