#pragma once
// Acting on a dialog as an operator would: press a button by its text, fill
// an entry field by its object name or its form label, choose an item.

#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>

// Clicks the first visible, enabled button below w whose text (ampersands
// dropped) is text; false when there is none.
inline bool PressButton(QWidget* w, const QString& text)
{
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        QString shown = b->text();
        shown.remove(QLatin1Char('&'));
        if (shown == text && b->isVisibleTo(w) && b->isEnabled()) {
            b->click();
            return true;
        }
    }
    return false;
}

// The texts of the buttons below w, for failure messages.
inline QStringList ButtonTexts(QWidget* w)
{
    QStringList texts;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        texts << b->text();
    return texts;
}

// The field of the first form row below w labelled label; null when none.
inline QWidget* FormField(QWidget* w, const QString& label)
{
    for (QFormLayout* form : w->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* l = form->itemAt(row, QFormLayout::LabelRole);
            auto* field = form->itemAt(row, QFormLayout::FieldRole);
            auto* text = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
            if (text && text->text() == label && field && field->widget())
                return field->widget();
        }
    }
    return nullptr;
}

// The form row labels below w, top to bottom; "" for a row without one.
inline QStringList FormLabels(QWidget* w)
{
    QStringList labels;
    for (QFormLayout* form : w->findChildren<QFormLayout*>())
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* l = form->itemAt(row, QFormLayout::LabelRole);
            auto* text = l ? qobject_cast<QLabel*>(l->widget()) : nullptr;
            labels << (text ? text->text() : QString());
        }
    return labels;
}

// Types text into the line edit named name, or into the field of the form
// row labelled name, and finishes the entry; false when there is none.
inline bool FillField(QWidget* w, const QString& name, const QString& text)
{
    QLineEdit* edit = w->findChild<QLineEdit*>(name);
    if (!edit)
        edit = qobject_cast<QLineEdit*>(FormField(w, name));
    if (!edit)
        return false;
    edit->setFocus();
    edit->selectAll();
    edit->setText(text);
    emit edit->editingFinished();
    return true;
}

// Chooses item index of combo as the operator does: the index, then
// activated (which the program's selectors react to).
inline void ChooseItem(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}
