#pragma once
// The About box: product line, rights notice, software and device-library
// interface versions, and what the start-up version check found, as it is
// when the box opens.
//
// Threads: GUI thread only.

#include <QDialog>

class VersionChecker;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(VersionChecker& checker, QWidget* parent = nullptr);
};
