#pragma once
// Answers the boxes and input dialogs that an operation opens while it runs
// their event loops, and records what they showed. Input dialogs take the
// next queued text (a null text cancels); question boxes the next queued
// button (No when none is left); other boxes are closed with their button.

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

class ModalAnswerer {
public:
    struct Seen {
        QString kind;  // "input" or "box"
        QString title;
        QString text;  // the label of an input dialog
        QString initial;  // the initial text of an input dialog
    };

    ModalAnswerer()
    {
        timer = std::make_unique<QTimer>();
        timer->setInterval(5);
        QObject::connect(timer.get(), &QTimer::timeout, [this] { Poll(); });
        timer->start();
    }

    QList<QString> inputs;
    QList<QMessageBox::StandardButton> answers;
    QList<Seen> seen;

private:
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* input = qobject_cast<QInputDialog*>(w)) {
                seen.append({"input", input->windowTitle(), input->labelText(), input->textValue()});
                const QString next = inputs.isEmpty() ? QString() : inputs.takeFirst();
                if (next.isNull()) {
                    input->reject();
                } else {
                    input->setTextValue(next);
                    input->accept();
                }
            } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
                seen.append({"box", box->windowTitle(), box->text(), QString()});
                if (box->button(QMessageBox::Yes) != nullptr) {
                    const QMessageBox::StandardButton a = answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
                    box->button(a)->click();
                } else if (!box->buttons().isEmpty()) {
                    box->buttons().first()->click();
                } else {
                    box->close();
                }
            }
        }
    }

    std::unique_ptr<QTimer> timer;
};
