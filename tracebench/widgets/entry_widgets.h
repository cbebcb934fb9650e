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

class KVIntLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KVIntLineEdit(QWidget* parent = nullptr);

    int GetInt() const { return value; }
    void SetInt(int v);
    // Re-applies the range to the stored value (text rewritten, no signal).
    void SetRange(int min, int max);
    void SetIncrement(bool stepping, int step);
    // Step, then emit; the sum saturates at the int limits before the clamp.
    void Increment();
    void Decrement();

signals:
    void valueChanged(int value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void editChanged();

private:
    int value = 0;
    int step = 1;
    bool stepping = false;
    int minValue = INT_MIN;
    int maxValue = INT_MAX;
};

class KVDoubleLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KVDoubleLineEdit(QWidget* parent = nullptr);

    double GetDouble() const { return value; }
    void SetDouble(double v);
    // Stored only: a value outside the new range stays until the next set.
    void SetRange(double min, double max);
    void SetIncrement(bool stepping, double step);
    // Used from the next set on.
    void SetPrecision(int decimals) { precision = decimals; }

signals:
    void editUpdated(double value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void editChanged();

private:
    double value = 0.0;
    double step = 0.0;
    bool stepping = false;
    int precision = 3;
    double minValue = std::numeric_limits<double>::lowest();
    double maxValue = std::numeric_limits<double>::max();
};

// A number field with its unit beside it.
class KVDoubleUnitLineEdit : public QWidget {
    Q_OBJECT
public:
    explicit KVDoubleUnitLineEdit(const QString& unit, QWidget* parent = nullptr);

    double GetDouble() const { return edit->GetDouble(); }
    void SetDouble(double v) { edit->SetDouble(v); }
    void SetRange(double min, double max) { edit->SetRange(min, max); }
    void SetIncrement(bool stepping, double step) { edit->SetIncrement(stepping, step); }
    void SetPrecision(int decimals) { edit->SetPrecision(decimals); }
    void SetUnitsLabel(const QString& unit);

    KVDoubleLineEdit* LineEdit() const { return edit; }
    KVLabel* UnitsLabel() const { return label; }

signals:
    void editUpdated(double value);

private:
    KVDoubleLineEdit* edit;
    KVLabel* label;
};

class KVFrequencyLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KVFrequencyLineEdit(QWidget* parent = nullptr);

    Frequency GetFrequency() const { return value; }
    // Stepping and finished edits call this virtually, so a derived field's
    // version applies.
    virtual void SetFrequency(Frequency f);
    // In hertz; stored only.
    void SetRange(double min, double max);
    void SetIncrement(bool stepping, double step);
    // Every valid edit emits, also an unchanged one.
    void SetSameValueTrigger(bool on) { sameValueTrigger = on; }

signals:
    void editUpdated(Frequency value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void editChanged();

private:
    Frequency value;
    double step = 0.0;
    bool stepping = false;
    bool sameValueTrigger = false;
    double minValue = std::numeric_limits<double>::lowest();
    double maxValue = std::numeric_limits<double>::max();
};

class KVTimeLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit KVTimeLineEdit(QWidget* parent = nullptr);

    double GetTime() const { return value; }
    void SetTime(double seconds);
    void SetRange(double min, double max);
    void SetIncrement(bool stepping, double step);
    void SetPrecision(int decimals) { precision = decimals; }

signals:
    void editUpdated(double seconds);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void editChanged();

private:
    double value = 0.0;
    double step = 0.0;
    bool stepping = false;
    int precision = 3;
    double minValue = std::numeric_limits<double>::lowest();
    double maxValue = std::numeric_limits<double>::max();
};

// "%.6f" and Hz, kHz, MHz or GHz by magnitude, "-" in front when negative.
QString toFreqString(double hz);
// 1, 1e3, 1e6 or 1e9 for the unit in which a value is edited.
double getFreqScaleForEdit(double hz);
// Reads "1.5 M", "7" (in the unit of current) and the like. Unlike the
// field's parser it refuses an unknown unit: 0 with ok false.
double textToFreq(QString text, double current, bool& ok);
