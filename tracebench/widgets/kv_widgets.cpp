/*
 * Sets the names and input rules that the program's basic widgets share. Operator actions run from
 * the toolkit's own signals, clicked and activated, to the signals of this layer. In the selector,
 * calls that take a user value first turn it into an index through FindData and do nothing when no
 * item carries it.
 */
#include "kv_widgets.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QToolTip>

KVDialog::KVDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    setObjectName(QStringLiteral("KV_Page"));
}

void KVDialog::keyPressEvent(QKeyEvent* event)
{
    // Passed on, either key would press the dialog's default button. Other keys, Escape among
    // them, keep QDialog's handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

KVLabel::KVLabel(QWidget* parent) : QLabel(parent) { setObjectName(QStringLiteral("KV_Label")); }

KVLabel::KVLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("KV_Label"));
}

KVPushButton::KVPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setObjectName(QStringLiteral("KV_PushButton"));
}

// A style sheet is not evaluated again when a property changes, so this belongs before the button
// is first shown.
void KVPushButton::SetToolbar() { setProperty("toolbar", true); }

KVToolButton::KVToolButton(const QString& hintText, QWidget* parent) : QToolButton(parent), m_hint(hintText) {}

void KVToolButton::enterEvent(QEvent*) { QToolTip::showText(mapToGlobal(QPoint(0, height())), m_hint, this); }

void KVToolButton::leaveEvent(QEvent*) { QToolTip::hideText(); }

KVColorButton::KVColorButton(QWidget* parent) : QPushButton(parent), m_color(Qt::black)
{
    connect(this, &QPushButton::clicked, this, &KVColorButton::onClick);
}

void KVColorButton::SetColor(QColor c)
{
    m_color = c;
    setStyleSheet(QString::asprintf("background: rgb(%d,%d,%d);", c.red(), c.green(), c.blue()));
}

void KVColorButton::onClick(bool)
{
    const QColorDialog::ColorDialogOptions options =
        m_alphaSelectable ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions();
    const QColor chosen = QColorDialog::getColor(m_color, nullptr, QString(), options);
    // Cancelling the chooser gives an invalid colour: the old one stays and nothing is emitted.
    if (!chosen.isValid())
        return;
    SetColor(chosen);
    // The member itself is passed, so a directly connected slot that writes to it changes what
    // GetColor returns.
    emit colorChanged(m_color);
}

KVCheckBox::KVCheckBox(QWidget* parent) : QRadioButton(parent) { setAutoExclusive(false); }

KVCheckBox::KVCheckBox(const QString& text, QWidget* parent) : QRadioButton(text, parent) { setAutoExclusive(false); }

QSize KVCheckBox::sizeHint() const
{
    // Made once and kept: a static widget object would be destroyed after
    // the application object and crash the exit.
    static QComboBox* emptyCombo = nullptr;
    if (!emptyCombo)
        emptyCombo = new QComboBox;
    return emptyCombo->sizeHint();
}

KVComboBox::KVComboBox(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("KV_ComboBox"));
    setCurrentIndex(0);
    // Unlike currentIndexChanged, activated is not emitted by setCurrentIndex, which keeps the
    // setters silent. The index signal goes out before dataChanged, in the order of these two
    // connections.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &KVComboBox::comboIndexChanged);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &KVComboBox::indexChanged);
}

void KVComboBox::AddItem(const QString& text) { addItem(text); }

void KVComboBox::AddItem(const QString& text, QVariant data) { addItem(text, data); }

void KVComboBox::InsertItem(int index, const QString& text, QVariant data) { insertItem(index, text, data); }

void KVComboBox::SetComboText(const QStringList& texts)
{
    clear();
    insertItems(0, texts);
}

void KVComboBox::RemoveAllItems() { clear(); }

QVariant KVComboBox::GetCurrentData() const { return currentData(Qt::UserRole); }

QVariant KVComboBox::GetUserData(int index) const { return itemData(index, Qt::UserRole); }

int KVComboBox::FindData(const QVariant& data) const
{
    return findData(data, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void KVComboBox::SetComboIndex(int index)
{
    // Index 3 in a box of three items changes nothing here; setCurrentIndex would clear the choice
    // instead.
    if (count() == 0 || index < 0 || index >= count())
        return;
    setCurrentIndex(index);
}

void KVComboBox::SetIndexByData(const QVariant& data)
{
    const int index = FindData(data);
    if (index >= 0)
        setCurrentIndex(index);
}

// Has an effect only with the standard item model, which a selector has by default. The operator
// cannot pick a disabled item, but SetComboIndex still selects it.
void KVComboBox::SetIndexEnabled(int index, bool enabled)
{
    auto* items = qobject_cast<QStandardItemModel*>(model());
    if (!items)
        return;
    if (QStandardItem* item = items->item(index))
        item->setEnabled(enabled);
}

void KVComboBox::SetIndexEnabledByData(const QVariant& data, bool enabled)
{
    const int index = FindData(data);
    if (index >= 0)
        SetIndexEnabled(index, enabled);
}

// By the time activated arrives the current index has moved, so this is the chosen item's value.
void KVComboBox::indexChanged() { emit dataChanged(GetCurrentData()); }
