#pragma once
// The one way the program talks to the operator in a box. The "OK" boxes
// stay away in hidden mode, where nobody could answer them; the question
// boxes are always shown, so their callers test Hidden::Get() first.
// GUI thread only.

#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QString>

class QWidget;

// Modal, stay-on-top, one "OK" button; frees itself when closed.
void ShowMessageBox(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon);
void ShowMessageBox(QWidget* parent, const QString& title, const QString& text);
void ShowMessageBoxInformation(QWidget* parent, const QString& title, const QString& text);
void ShowMessageBoxWarning(QWidget* parent, const QString& title, const QString& text);
void ShowMessageBoxCritical(QWidget* parent, const QString& title, const QString& text);
// As ShowMessageBox, but returns as soon as the box is on screen.
void ShowNonModalMessageBox(QWidget* parent, const QString& title, const QString& text);

// The toolkit's Yes/No question without a default button: Yes or No.
QMessageBox::StandardButton ShowMessageBoxQuestion(QWidget* parent, const QString& title, const QString& text);
// True only when "Yes" was clicked.
bool ShowModalYesNoMessageBox(QWidget* parent, const QString& title, const QString& text);
// 0 for "Port 1", 1 for "Port 2", -1 when neither button ended the box.
int GetPortPrompt(const QString& title, const QString& text, QWidget* parent);

// The busy box shown while a worker runs. It stays hidden until the caller
// shows it, however long the work takes.
class KVProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    KVProgressDialog(QString labelText, QWidget* parent = nullptr);
};

class KVProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit KVProgressBar(QWidget* parent = nullptr) : QProgressBar(parent) {}
};
