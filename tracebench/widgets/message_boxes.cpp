/*
 * Shows message boxes and collects answers. Boxes with only an OK button come from MakeOkBox, live
 * on the heap and do nothing in hidden mode; the icon variants all pass through the four-argument
 * ShowMessageBox. The boxes that ask something block until they are answered and do not look at
 * Hidden. A busy dialog completes the set.
 */
#include "message_boxes.h"

#include "hidden.h"
#include "kv_widgets.h"

#include <QCoreApplication>
#include <QFontMetrics>

namespace {


// Steps shared by the "OK" boxes: a self-deleting, stay-on-top, modal box.
QMessageBox* MakeOkBox(QWidget* parent, const QString& title, const QString& text)
{
    // Must be on the heap, as WA_DeleteOnClose deletes it; the pointer is dead once exec()
    // returns. setWindowFlags replaces the whole set, so the old flags are passed along.
    auto* box = new QMessageBox(parent);
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(new KVPushButton(QCoreApplication::translate("MessageBox", "OK")), QMessageBox::AcceptRole);
    box->setWindowTitle(title);
    box->setText(text);
    box->setModal(true);
    return box;
}

} // namespace

void ShowMessageBox(QWidget* parent, const QString& title, const QString& text, QMessageBox::Icon icon)
{
    // Tested before the box is made: closing is what frees it, and a box never shown would not be
    // closed.
    if (Hidden::Get())
        return;
    QMessageBox* box = MakeOkBox(parent, title, text);
    box->setIcon(icon);
    box->exec();
}

void ShowMessageBox(QWidget* parent, const QString& title, const QString& text)
{
    ShowMessageBox(parent, title, text, QMessageBox::NoIcon);
}

void ShowMessageBoxInformation(QWidget* parent, const QString& title, const QString& text)
{
    ShowMessageBox(parent, title, text, QMessageBox::Information);
}

void ShowMessageBoxWarning(QWidget* parent, const QString& title, const QString& text)
{
    ShowMessageBox(parent, title, text, QMessageBox::Warning);
}

void ShowMessageBoxCritical(QWidget* parent, const QString& title, const QString& text)
{
    ShowMessageBox(parent, title, text, QMessageBox::Critical);
}

void ShowNonModalMessageBox(QWidget* parent, const QString& title, const QString& text)
{
    if (Hidden::Get())
        return;
    // show() returns at once, but MakeOkBox has set the box modal, so the program's other windows
    // take no input until it is closed.
    MakeOkBox(parent, title, text)->show();
}

QMessageBox::StandardButton ShowMessageBoxQuestion(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
}

bool ShowModalYesNoMessageBox(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(parent);
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    auto* yes = new KVPushButton(QCoreApplication::translate("MessageBox", "Yes"));
    box.addButton(yes, QMessageBox::YesRole);
    box.addButton(new KVPushButton(QCoreApplication::translate("MessageBox", "No")), QMessageBox::NoRole);
    box.setWindowTitle(title);
    box.setText(text);
    box.setModal(true);
    box.exec();
    // Esc counts as a click on the only NoRole button, and so gives false.
    return box.clickedButton() == yes;
}

int GetPortPrompt(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    // Both buttons have the same role, so the clicked pointer tells them apart. QMessageBox finds
    // no escape button here, and Esc has no effect.
    QPushButton* port1 = box.addButton(QCoreApplication::translate("MessageBox", "Port 1"), QMessageBox::AcceptRole);
    QPushButton* port2 = box.addButton(QCoreApplication::translate("MessageBox", "Port 2"), QMessageBox::AcceptRole);
    box.exec();
    if (box.clickedButton() == port1)
        return 0;
    if (box.clickedButton() == port2)
        return 1;
    return -1;
}

// A range of 0 to 0 makes the bar a busy indicator, and the null cancel text leaves out the cancel
// button.
KVProgressDialog::KVProgressDialog(QString labelText, QWidget* parent)
    : QProgressDialog(labelText, QString(), 0, 0, parent, Qt::WindowFlags())
{
    setObjectName(QStringLiteral("KV_Page"));
    setModal(true);
    setWindowTitle(QStringLiteral("Please Wait"));
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(labelText) + 100, metrics.height());
    // The dialog would show itself after its minimum duration otherwise.
    reset();
}
