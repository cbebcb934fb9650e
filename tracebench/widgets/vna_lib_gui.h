#pragma once
// The file and folder choosers that start in, and remember, the folder of
// their kind of file (a top-level key of the preferences file), and the
// desktop queries. GUI thread only.

#include <QSize>
#include <QString>

class QWidget;

// A chosen folder is stored under key and returned; cancel gives a null
// string and stores nothing.
QString GetUserDirectory(QWidget* parent, const QString& caption, const QString& key);
// Starts at the key's folder + "/" + defaultName; a non-empty selectedFilter
// is preselected. The chosen file's folder is stored under key.
QString GetFileNameSave(QWidget* parent, const QString& caption, const QString& filter, const QString& key,
                        const QString& defaultName, const QString& selectedFilter);
QString GetFileNameOpen(QWidget* parent, const QString& caption, const QString& filter, const QString& key,
                        const QString& defaultName);

// The whole virtual desktop, all screens together.
QSize GetDesktopRealEstate();
int GetDesktopMonitorCount();
