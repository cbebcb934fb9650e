#pragma once
// Records every message box shown while it lives.

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QStringList>

class BoxRecorder : public QObject {
public:
    BoxRecorder() { qApp->installEventFilter(this); }
    ~BoxRecorder() override { qApp->removeEventFilter(this); }

    struct Seen {
        QString title;
        QString text;
        int buttons = 0;
        bool modal = false;
    };
    QList<Seen> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                shown.append({box->windowTitle(), box->text(), int(box->buttons().size()), box->isModal()});
        }
        return false;
    }
};

inline int MessageBoxesAlive()
{
    int n = 0;
    // The window's remote-mode box lives as long as the window; it is not
    // a box some operation left behind.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && !w->inherits("SCPIRemoteDialog"))
            ++n;
    return n;
}
