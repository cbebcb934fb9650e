#pragma once
// The program's own thin layer over the toolkit's dialogs, labels, buttons,
// on/off boxes and selectors. Fixed object names let one style sheet style
// every widget of a kind; setters never emit, signals come only from the
// operator's own actions.

#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QToolButton>
#include <QVariant>

// Base of the program's dialogs: Return and Enter never close one.
class KVDialog : public QDialog {
    Q_OBJECT
public:
    explicit KVDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class KVLabel : public QLabel {
    Q_OBJECT
public:
    explicit KVLabel(QWidget* parent = nullptr);
    explicit KVLabel(const QString& text, QWidget* parent = nullptr);

    void SetEnabled(bool enabled) { setEnabled(enabled); }
};

class KVPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit KVPushButton(const QString& text, QWidget* parent = nullptr);

    // Drawn as a toolbar button by the style sheet.
    void SetToolbar();
};

// A toolbar button that shows its hint just below itself while hovered.
class KVToolButton : public QToolButton {
    Q_OBJECT
public:
    explicit KVToolButton(const QString& hint, QWidget* parent = nullptr);

    const QString& Hint() const { return m_hint; }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_hint;
};

// A colour swatch that opens the colour chooser when clicked.
class KVColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit KVColorButton(QWidget* parent = nullptr);

    // Shows the colour's red, green and blue; the alpha is not shown.
    void SetColor(QColor color);
    QColor GetColor() const { return m_color; }
    void SetSelectableAlpha(bool selectable) { m_alphaSelectable = selectable; }

signals:
    // Non-const reference: connect directly only.
    void colorChanged(QColor& color);

private slots:
    void onClick(bool checked);

private:
    QColor m_color;
    bool m_alphaSelectable = false;
};

// An on/off box: a radio button that toggles on its own, also beside others.
class KVCheckBox : public QRadioButton {
    Q_OBJECT
public:
    explicit KVCheckBox(QWidget* parent = nullptr);
    explicit KVCheckBox(const QString& text, QWidget* parent = nullptr);

    // The size of an empty selector, so boxes and selectors line up.
    QSize sizeHint() const override;
};

// A selector whose items carry a user value. comboIndexChanged and
// dataChanged come only from the operator's choice (also of the same item);
// the toolkit's activated(int) stays available.
class KVComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit KVComboBox(QWidget* parent = nullptr);

    void AddItem(const QString& text);
    void AddItem(const QString& text, QVariant data);
    void InsertItem(int index, const QString& text, QVariant data);
    void SetComboText(const QStringList& texts);
    void RemoveAllItems();

    int GetComboIndex() const { return currentIndex(); }
    QVariant GetCurrentData() const;
    QVariant GetUserData(int index) const;
    int FindData(const QVariant& data) const;

    void SetComboIndex(int index);
    void SetIndexByData(const QVariant& data);
    void SetIndexEnabled(int index, bool enabled);
    void SetIndexEnabledByData(const QVariant& data, bool enabled);
    void Enable(bool enabled) { setEnabled(enabled); }

signals:
    void comboIndexChanged(int index);
    void dataChanged(QVariant v);

private slots:
    void indexChanged();
};
