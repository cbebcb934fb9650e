/*
 * Sets up a modal message box with a single, relabelled Close button.
 */
#include "scpi_remote_dialog.h"

#include <QAbstractButton>
#include <QFontMetrics>

namespace {
constexpr int kExtraWidth = 100;
} // namespace

SCPIRemoteDialog::SCPIRemoteDialog(QWidget* parent) : QMessageBox(parent)
{
    setWindowTitle(QStringLiteral("SCPI"));
    setText(tr("The software is in remote mode.\r\nClose this dialog to return to local operation."));
    setStandardButtons(QMessageBox::Close);
    // The button exists only after setStandardButtons() has created it; before that, button()
    // returns null.
    button(QMessageBox::Close)->setText(QStringLiteral("   Return to Local   "));
    setModal(true);
    const QFontMetrics metrics(font());
    resize(metrics.horizontalAdvance(text()) + kExtraWidth, metrics.height());
}
