#pragma once
// The box that tells the operator the program is driven remotely. While it
// shows, its modality keeps the operator's input away from the main window;
// closing it only hides it, and remote commands work either way. GUI thread.

#include <QMessageBox>

class SCPIRemoteDialog : public QMessageBox {
    Q_OBJECT
public:
    explicit SCPIRemoteDialog(QWidget* parent);
};
