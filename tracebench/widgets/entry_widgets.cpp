#include "entry_widgets.h"

#include "time_text.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

template <typename T>
T Clamp(T v, T lo, T hi)
{
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

QLocale NumberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c;
}

int SaturatingAdd(int a, int b)
{
    const long long sum = static_cast<long long>(a) + static_cast<long long>(b);
    return static_cast<int>(Clamp<long long>(sum, INT_MIN, INT_MAX));
}

bool IsStepKey(const QKeyEvent* event, bool stepping)
{
    return stepping && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down);
}

// One click marks the whole value for overtyping.
void SelectAllOnRelease(QLineEdit* edit)
{
    if (!edit->hasSelectedText())
        edit->selectAll();
}

} // namespace

// ---------------------------------------------------------------- text

KVTextLineEdit::KVTextLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::editingFinished, this, &KVTextLineEdit::editChanged);
}

KVTextLineEdit::KVTextLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{
    connect(this, &QLineEdit::editingFinished, this, &KVTextLineEdit::editChanged);
}

void KVTextLineEdit::editChanged() { emit editUpdated(text()); }

// ---------------------------------------------------------------- int

KVIntLineEdit::KVIntLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new QIntValidator(INT_MIN, INT_MAX, this));
    setText(QStringLiteral("0"));
    connect(this, &QLineEdit::editingFinished, this, &KVIntLineEdit::editChanged);
}

void KVIntLineEdit::SetInt(int v)
{
    value = Clamp(v, minValue, maxValue);
    setText(QString::asprintf("%d", value));
}

void KVIntLineEdit::SetRange(int min, int max)
{
    minValue = min;
    maxValue = max;
    SetInt(value);
}

void KVIntLineEdit::SetIncrement(bool on, int s)
{
    stepping = on;
    step = s;
}

void KVIntLineEdit::Increment()
{
    SetInt(SaturatingAdd(value, step));
    emit valueChanged(value);
}

void KVIntLineEdit::Decrement()
{
    // -step itself overflows for INT_MIN, so subtract in the wider type.
    const long long diff = static_cast<long long>(value) - static_cast<long long>(step);
    SetInt(static_cast<int>(Clamp<long long>(diff, INT_MIN, INT_MAX)));
    emit valueChanged(value);
}

void KVIntLineEdit::editChanged()
{
    bool ok = false;
    const int typed = NumberLocale().toInt(text(), &ok);
    // Compared before clamping: 150 typed into a field that holds its max
    // of 100 still emits 100.
    if (ok && typed != value) {
        SetInt(typed);
        emit valueChanged(value);
    } else {
        SetInt(value);
    }
}

void KVIntLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    SelectAllOnRelease(this);
    QLineEdit::mouseReleaseEvent(event);
}

void KVIntLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsStepKey(event, stepping)) {
        if (event->key() == Qt::Key_Up)
            Increment();
        else
            Decrement();
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- double

KVDoubleLineEdit::KVDoubleLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("KV_LineEntry"));
    setAlignment(Qt::AlignRight);
    connect(this, &QLineEdit::editingFinished, this, &KVDoubleLineEdit::editChanged);
}

void KVDoubleLineEdit::SetDouble(double v)
{
    value = Clamp(v, minValue, maxValue);
    setText(QString::asprintf("%.*f", precision, value));
}

void KVDoubleLineEdit::SetRange(double min, double max)
{
    minValue = min;
    maxValue = max;
}

void KVDoubleLineEdit::SetIncrement(bool on, double s)
{
    stepping = on;
    step = s;
}

void KVDoubleLineEdit::editChanged()
{
    bool ok = false;
    const double typed = NumberLocale().toDouble(text(), &ok);
    // "nan" and "inf" parse, but no field may pass them on.
    if (ok && std::isfinite(typed) && typed != value) {
        SetDouble(typed);
        emit editUpdated(value);
    } else {
        SetDouble(value);
    }
}

void KVDoubleLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    SelectAllOnRelease(this);
    QLineEdit::mouseReleaseEvent(event);
}

void KVDoubleLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsStepKey(event, stepping)) {
        SetDouble(event->key() == Qt::Key_Up ? value + step : value - step);
        emit editUpdated(value);
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- double with unit

KVDoubleUnitLineEdit::KVDoubleUnitLineEdit(const QString& unit, QWidget* parent)
    : QWidget(parent), edit(new KVDoubleLineEdit(this)), label(new KVLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 99);
    layout->addWidget(label, 1);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    SetUnitsLabel(unit);
    connect(edit, &KVDoubleLineEdit::editUpdated, this, &KVDoubleUnitLineEdit::editUpdated);
}

void KVDoubleUnitLineEdit::SetUnitsLabel(const QString& unit)
{
    label->setText(QLatin1Char(' ') + unit + QLatin1Char(' '));
}

// ---------------------------------------------------------------- frequency

KVFrequencyLineEdit::KVFrequencyLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("KV_LineEntry"));
    setAlignment(Qt::AlignRight);
    setText(value.GetFreqString());
    connect(this, &QLineEdit::editingFinished, this, &KVFrequencyLineEdit::editChanged);
}

void KVFrequencyLineEdit::SetFrequency(Frequency f)
{
    value = Frequency(Clamp(f.GetHz(), minValue, maxValue));
    setText(value.GetFreqString());
}

void KVFrequencyLineEdit::SetRange(double min, double max)
{
    minValue = min;
    maxValue = max;
}

void KVFrequencyLineEdit::SetIncrement(bool on, double s)
{
    stepping = on;
    step = s;
}

void KVFrequencyLineEdit::editChanged()
{
    Frequency typed = value;
    if (Frequency::IsValidFreqString(text(), typed) && (sameValueTrigger || typed != value)) {
        SetFrequency(typed);
        emit editUpdated(value);
    } else {
        SetFrequency(value);
    }
}

void KVFrequencyLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    SelectAllOnRelease(this);
    QLineEdit::mouseReleaseEvent(event);
}

void KVFrequencyLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsStepKey(event, stepping)) {
        const double hz = value.GetHz();
        SetFrequency(Frequency(event->key() == Qt::Key_Up ? hz + step : hz - step));
        emit editUpdated(value);
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- time

KVTimeLineEdit::KVTimeLineEdit(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("KV_LineEntry"));
    setAlignment(Qt::AlignRight);
    connect(this, &QLineEdit::editingFinished, this, &KVTimeLineEdit::editChanged);
}

void KVTimeLineEdit::SetTime(double seconds)
{
    value = Clamp(seconds, minValue, maxValue);
    setText(getTimeString(value, precision));
}

void KVTimeLineEdit::SetRange(double min, double max)
{
    minValue = min;
    maxValue = max;
}

void KVTimeLineEdit::SetIncrement(bool on, double s)
{
    stepping = on;
    step = s;
}

void KVTimeLineEdit::editChanged()
{
    double typed = value;
    if (isValidTimeString(text(), typed) && typed != value) {
        SetTime(typed);
        emit editUpdated(value);
    } else {
        SetTime(value);
    }
}

void KVTimeLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    SelectAllOnRelease(this);
    QLineEdit::mouseReleaseEvent(event);
}

void KVTimeLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (IsStepKey(event, stepping)) {
        SetTime(event->key() == Qt::Key_Up ? value + step : value - step);
        emit editUpdated(value);
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- frequency text helpers

QString toFreqString(double hz)
{
    const double a = std::fabs(hz);
    QString text;
    if (a < 1e3)
        text = QString::asprintf("%.6f Hz", a);
    else if (a < 1e6)
        text = QString::asprintf("%.6f kHz", a / 1e3);
    else if (a < 1e9)
        text = QString::asprintf("%.6f MHz", a / 1e6);
    else
        text = QString::asprintf("%.6f GHz", a / 1e9);
    if (hz < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

double getFreqScaleForEdit(double hz)
{
    if (hz < 1e3)
        return 1.0;
    if (hz < 1e6)
        return 1e3;
    if (hz < 1e9)
        return 1e6;
    return 1e9;
}

double textToFreq(QString text, double current, bool& ok)
{
    ok = false;
    static const QRegularExpression space(QStringLiteral("\\s"));
    static const QRegularExpression number(QStringLiteral("[-+]?\\d*\\.?\\d+"));
    static const QRegularExpression letters(QStringLiteral("[a-z]+"));
    text.remove(space);
    text = text.toLower();

    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0.0;
    bool converted = false;
    const double value = QLocale::c().toDouble(m.captured(0), &converted);
    if (!converted)
        return 0.0;
    text.remove(m.capturedStart(0), m.capturedLength(0));
    if (text.isEmpty()) {
        ok = true;
        return value * getFreqScaleForEdit(current);
    }

    const QRegularExpressionMatch u = letters.match(text);
    if (!u.hasMatch())
        return 0.0;
    const QString unit = u.captured(0);
    double scale = 0.0;
    if (unit == QLatin1String("h") || unit == QLatin1String("hz"))
        scale = 1.0;
    else if (unit == QLatin1String("k") || unit == QLatin1String("kh") || unit == QLatin1String("khz"))
        scale = 1e3;
    else if (unit == QLatin1String("m") || unit == QLatin1String("mh") || unit == QLatin1String("mhz"))
        scale = 1e6;
    else if (unit == QLatin1String("g") || unit == QLatin1String("gh") || unit == QLatin1String("ghz"))
        scale = 1e9;
    else
        return 0.0;
    ok = true;
    return value * scale;
}
