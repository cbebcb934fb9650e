/*
 * Wraps the Qt file and folder dialogs so that they open in a folder stored under a key and store
 * the newly chosen one. The two file choosers build their start path and record the result through
 * shared helpers, and cancelling leaves the stored folder alone.
 */
#include "vna_lib_gui.h"

#include "vna_lib.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

QString StartPath(const QString& key, const QString& defaultName)
{
    // An empty default name leaves a trailing slash, as in "/data/", which names the folder
    // without suggesting a file.
    return GetDefaultUserDirectory(key) + QLatin1Char('/') + defaultName;
}

QString Remember(const QString& key, const QString& chosen)
{
    if (chosen.isEmpty())
        return QString();
    // Only the folder is stored: choosing "/data/run1/a.csv" stores "/data/run1".
    SetDefaultUserDirectory(key, QFileInfo(chosen).absolutePath());
    return chosen;
}

} // namespace

QString GetUserDirectory(QWidget* parent, const QString& caption, const QString& key)
{
    const QString folder =
        QFileDialog::getExistingDirectory(parent, caption, GetDefaultUserDirectory(key), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return QString();
    SetDefaultUserDirectory(key, folder);
    return folder;
}

QString GetFileNameSave(QWidget* parent, const QString& caption, const QString& filter, const QString& key,
                        const QString& defaultName, const QString& selectedFilter)
{
    QString selected = selectedFilter;
    // Qt writes the filter finally used into the local copy, which is then dropped.
    const QString chosen = QFileDialog::getSaveFileName(parent, caption, StartPath(key, defaultName), filter,
                                                        selected.isEmpty() ? nullptr : &selected);
    return Remember(key, chosen);
}

QString GetFileNameOpen(QWidget* parent, const QString& caption, const QString& filter, const QString& key,
                        const QString& defaultName)
{
    const QString chosen = QFileDialog::getOpenFileName(parent, caption, StartPath(key, defaultName), filter);
    return Remember(key, chosen);
}

QSize GetDesktopRealEstate()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the result is an invalid QSize.
    return screen ? screen->virtualSize() : QSize();
}

int GetDesktopMonitorCount() { return QGuiApplication::screens().size(); }
