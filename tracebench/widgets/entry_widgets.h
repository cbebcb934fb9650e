#pragma once
// The entry fields of every panel and dialog. A numeric field owns its value,
// clamps it into its range and shows it in a fixed text form; it tells its
// owner about a new value only when the operator finishes an edit or steps
// with the arrow keys. Invalid input brings the text of the stored value back.
// Setting a value from code never emits.

#include "frequency.h"
#include "kv_widgets.h"

#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <climits>
#include <limits>

class KVTextLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KVTextLineEdit(QWidget* parent = nullptr);
    explicit KVTextLineEdit(const QString& text, QWidget* parent = nullptr);

signals:
    void editUpdated(QString text);

private slots:
    void editChanged();
};

// What the number fields share: the range their values are clamped into, the
// step of the Up and Down keys (when stepping is on) and a click that selects
// the whole value for overtyping. Ranges and steps are held as doubles, which
// hold every int exactly.
class KVNumberLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KVNumberLineEdit(QWidget* parent = nullptr);

protected:
    void StoreRange(double min, double max);
    void StoreIncrement(bool stepping, double step);
    // v, or the range end it lies beyond.
    double Clamped(double v) const;
    // value one step up (direction 1) or down (-1).
    double Stepped(double value, int direction) const;
    // Steps the stored value by one increment and emits the new value.
    virtual void StepValue(int direction) = 0;

    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double m_min = std::numeric_limits<double>::lowest();
    double m_max = std::numeric_limits<double>::max();
    double m_step = 0.0;
    bool m_stepping = false;
};

class KVIntLineEdit : public KVNumberLineEdit {
    Q_OBJECT
public:
    explicit KVIntLineEdit(QWidget* parent = nullptr);

    int GetInt() const { return m_value; }
    void SetInt(int v);
    // Re-applies the range to the stored value (text rewritten, no signal).
    void SetRange(int min, int max);
    void SetIncrement(bool stepping, int step) { StoreIncrement(stepping, step); }
    // Step, then emit; the sum saturates at the int limits before the clamp.
    void Increment() { StepValue(1); }
    void Decrement() { StepValue(-1); }

signals:
    void valueChanged(int value);

protected:
    void StepValue(int direction) override;

private slots:
    void editChanged();

private:
    int m_value = 0;
};

// A field of a real value shown with a number of decimals: the double and the
// time fields, which differ only in their text.
class KVRealLineEdit : public KVNumberLineEdit {
    Q_OBJECT
public:
    explicit KVRealLineEdit(QWidget* parent = nullptr);

    // Stored only: a value outside the new range stays until the next set.
    void SetRange(double min, double max) { StoreRange(min, max); }
    void SetIncrement(bool stepping, double step) { StoreIncrement(stepping, step); }
    // Used from the next set on.
    void SetPrecision(int decimals) { m_precision = decimals; }

signals:
    void editUpdated(double value);

protected:
    double Value() const { return m_value; }
    void SetValue(double v);
    void StepValue(int direction) override;
    virtual QString Text(double v, int precision) const = 0;
    // The value typed, or false when the text is none.
    virtual bool Parse(const QString& text, double& v) const = 0;

private slots:
    void editChanged();

private:
    double m_value = 0.0;
    int m_precision = 3;
};

class KVDoubleLineEdit : public KVRealLineEdit {
    Q_OBJECT
public:
    explicit KVDoubleLineEdit(QWidget* parent = nullptr) : KVRealLineEdit(parent) {}

    double GetDouble() const { return Value(); }
    void SetDouble(double v) { SetValue(v); }

protected:
    QString Text(double v, int precision) const override;
    bool Parse(const QString& text, double& v) const override;
};

// A number field with its unit beside it.
class KVDoubleUnitLineEdit : public QWidget {
    Q_OBJECT
public:
    explicit KVDoubleUnitLineEdit(const QString& unit, QWidget* parent = nullptr);

    double GetDouble() const { return m_edit->GetDouble(); }
    void SetDouble(double v) { m_edit->SetDouble(v); }
    void SetRange(double min, double max) { m_edit->SetRange(min, max); }
    void SetIncrement(bool stepping, double step) { m_edit->SetIncrement(stepping, step); }
    void SetPrecision(int decimals) { m_edit->SetPrecision(decimals); }
    void SetUnitsLabel(const QString& unit);

    KVDoubleLineEdit* LineEdit() const { return m_edit; }
    KVLabel* UnitsLabel() const { return m_label; }

signals:
    void editUpdated(double value);

private:
    KVDoubleLineEdit* m_edit;
    KVLabel* m_label;
};

class KVFrequencyLineEdit : public KVNumberLineEdit {
    Q_OBJECT
public:
    explicit KVFrequencyLineEdit(QWidget* parent = nullptr);

    Frequency GetFrequency() const { return m_value; }
    // Stepping and finished edits call this virtually, so a derived field's
    // version applies.
    virtual void SetFrequency(Frequency f);
    // In hertz; stored only.
    void SetRange(double min, double max) { StoreRange(min, max); }
    void SetIncrement(bool stepping, double step) { StoreIncrement(stepping, step); }
    // Every valid edit emits, also an unchanged one.
    void SetSameValueTrigger(bool on) { m_sameValueTrigger = on; }

signals:
    void editUpdated(Frequency value);

protected:
    void StepValue(int direction) override;

private slots:
    void editChanged();

private:
    Frequency m_value;
    bool m_sameValueTrigger = false;
};

// Seconds, shown and typed with their unit prefix (time_text.h).
class KVTimeLineEdit : public KVRealLineEdit {
    Q_OBJECT
public:
    explicit KVTimeLineEdit(QWidget* parent = nullptr) : KVRealLineEdit(parent) {}

    double GetTime() const { return Value(); }
    void SetTime(double seconds) { SetValue(seconds); }

protected:
    QString Text(double v, int precision) const override;
    bool Parse(const QString& text, double& v) const override;
};

// "%.6f" and Hz, kHz, MHz or GHz by magnitude, "-" in front when negative.
QString toFreqString(double hz);
// 1, 1e3, 1e6 or 1e9 for the unit in which a value is edited.
double getFreqScaleForEdit(double hz);
// Reads "1.5 M", "7" (in the unit of current) and the like. Unlike the
// field's parser it refuses an unknown unit: 0 with ok false.
double textToFreq(QString text, double current, bool& ok);
