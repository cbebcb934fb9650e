#pragma once
// The kit list that the kit-management and calibration setup dialogs show,
// and the operations on the operator's own kits. List indices are the
// handles the operations take; the list is rebuilt after every change.
// GUI thread only.

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>

#include "vna_calkit.h"
#include "vna_calkit_catalogue.h"

class QWidget;

// Asks for a kit name in a one-line input dialog; ok is false on cancel.
QString GetCalKitName(QWidget* parent, bool& ok, const QString& initial);

class CalKitManager {
    Q_DECLARE_TR_FUNCTIONS(CalKitManager)

public:
    // Runs the kit editor modally on kit with the given parent. Returns true
    // when the operator accepted it, with the edited kit in edited.
    using Editor = std::function<bool(const VNACalKit& kit, QWidget* parent, VNACalKit& edited)>;

    CalKitManager();

    void UpdateList();
    int Count() const { return m_list.size(); }
    QList<VNACalKitListInfo> GetCalKitInfo() const { return m_list; }
    // Case-sensitive; system kits included.
    bool CalKitNameExists(const QString& name) const;
    // The listed kit of that name, loaded; a default kit when none is listed.
    VNACalKit GetCalKit(const QString& name) const;

    void AddCalKit(const QString& name);
    void CopyCalKit(int index);
    void DeleteCalKit(int index);
    void EditCalKit(int index, QWidget* parent);

    // The editor EditCalKit runs; CalKitEditor by default. With an empty one
    // EditCalKit only logs a warning.
    void SetEditor(Editor editor) { m_editor = std::move(editor); }

    // What the operator is told about a name that cannot be a kit file's.
    static QString InvalidNameText();
    // The file of the operator's kit of that name.
    static QString UserKitPath(const QString& name);
    // Replaces whatever the file held by the kit; false when the store could
    // not write it (the file is then as it was).
    static bool WriteKitFile(const QString& path, const VNACalKit& kit);

private:
    bool ValidIndex(int index) const { return index >= 0 && index < m_list.size(); }
    static void WarnInvalidName();
    static void WarnNameExists();

    QList<VNACalKitListInfo> m_list;
    Editor m_editor;
};
