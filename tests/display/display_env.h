#pragma once
// Shared helpers of the display tests: the compiled-in style resources, and
// a recorder of every message box shown while it lives.

#include "style_manager.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QStringList>

inline void EnsureStyleResources()
{
    static const bool done = (InitStyleResources(), true);
    (void)done;
}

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
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w))
            ++n;
    return n;
}
