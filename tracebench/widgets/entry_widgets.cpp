/*
 * Line edits that keep a typed value beside their text and rewrite the text from that value when
 * editing ends. In the number fields, editChanged parses the text, compares the result with the
 * stored value, lets the setter clamp and format it, and then signals; text that does not parse is
 * replaced by the stored value. Arrow keys take a shorter path through StepValue. Setters emit
 * none of the change signals themselves, so program code can set a value without hearing it back.
 * The frequency helpers at the end work on plain text and numbers, apart from the widgets.
 */
#include "entry_widgets.h"

#include "time_text.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

// The decimal sign is a point whatever the system's language. Group separators are rejected, so
// "1,000" fails instead of being read as 1000.
QLocale NumberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    return c;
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

// Emitted whenever editing ends, even if the text is the same as before.
void KVTextLineEdit::editChanged() { emit editUpdated(text()); }

// ---------------------------------------------------------------- number base

KVNumberLineEdit::KVNumberLineEdit(QWidget* parent) : QLineEdit(parent) {}

// Stores the limits without touching the current value; a derived class has to clamp it again, as
// KVIntLineEdit::SetRange does.
void KVNumberLineEdit::StoreRange(double min, double max)
{
    m_min = min;
    m_max = max;
}

void KVNumberLineEdit::StoreIncrement(bool stepping, double step)
{
    m_stepping = stepping;
    m_step = step;
}

// The lower limit is tested first: with min 10 and max 0, a value of 5 gives 10 and a value of 20
// gives 0.
double KVNumberLineEdit::Clamped(double v) const
{
    // Not std::clamp: a range set upside down must not be undefined.
    if (v < m_min)
        return m_min;
    if (v > m_max)
        return m_max;
    return v;
}

// Any direction that is not positive steps down. The result may lie outside the range, so callers
// clamp it.
double KVNumberLineEdit::Stepped(double value, int direction) const
{
    return direction > 0 ? value + m_step : value - m_step;
}

void KVNumberLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // One click marks the whole value for overtyping.
    if (!hasSelectedText())
        selectAll();
    QLineEdit::mouseReleaseEvent(event);
}

void KVNumberLineEdit::keyPressEvent(QKeyEvent* event)
{
    // The step starts from the stored value, not from text still being typed. The event goes on to
    // QLineEdit afterwards in either case.
    if (m_stepping && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down))
        StepValue(event->key() == Qt::Key_Up ? 1 : -1);
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- int

KVIntLineEdit::KVIntLineEdit(QWidget* parent) : KVNumberLineEdit(parent)
{
    StoreRange(INT_MIN, INT_MAX);
    StoreIncrement(false, 1);
    // The validator spans the full int range and SetRange leaves it alone, so a number outside the
    // field's range can be typed and is then clamped.
    setValidator(new QIntValidator(INT_MIN, INT_MAX, this));
    setText(QStringLiteral("0"));
    connect(this, &QLineEdit::editingFinished, this, &KVIntLineEdit::editChanged);
}

void KVIntLineEdit::SetInt(int v)
{
    // A double holds every int exactly, so the detour through Clamped loses nothing.
    m_value = static_cast<int>(Clamped(v));
    setText(QString::asprintf("%d", m_value));
}

void KVIntLineEdit::SetRange(int min, int max)
{
    StoreRange(min, max);
    // Pulls the stored value into the new range without a signal: 50 becomes 20 when the range is
    // set to 0 to 20.
    SetInt(m_value);
}

void KVIntLineEdit::StepValue(int direction)
{
    // The sum in a double is exact; clamped into the range it is an int again.
    SetInt(static_cast<int>(Clamped(Stepped(m_value, direction))));
    // Emitted for each step, also when the value already stood at its limit.
    emit valueChanged(m_value);
}

void KVIntLineEdit::editChanged()
{
    bool ok = false;
    const int typed = NumberLocale().toInt(text(), &ok);
    // Compared before clamping: 150 typed into a field that holds its max
    // of 100 still emits 100.
    if (ok && typed != m_value) {
        SetInt(typed);
        emit valueChanged(m_value);
    } else {
        // Puts back the stored value after unreadable text, and tidies an equal one: "007" becomes
        // "7".
        SetInt(m_value);
    }
}

// ---------------------------------------------------------------- real

KVRealLineEdit::KVRealLineEdit(QWidget* parent) : KVNumberLineEdit(parent)
{
    // The frequency field carries the same object name, so one style rule by name can fit both. No
    // text is set here: Text is supplied by the derived class, whose part is not constructed yet.
    setObjectName(QStringLiteral("KV_LineEntry"));
    setAlignment(Qt::AlignRight);
    connect(this, &QLineEdit::editingFinished, this, &KVRealLineEdit::editChanged);
}

void KVRealLineEdit::SetValue(double v)
{
    // The value is stored unrounded; m_precision applies to the text alone.
    m_value = Clamped(v);
    setText(Text(m_value, m_precision));
}

void KVRealLineEdit::StepValue(int direction)
{
    SetValue(Stepped(m_value, direction));
    emit editUpdated(m_value);
}

void KVRealLineEdit::editChanged()
{
    double typed = m_value;
    // Parse and Text supply the notation, so the double and time fields share this comparison,
    // clamping and signalling.
    if (Parse(text(), typed) && typed != m_value) {
        SetValue(typed);
        emit editUpdated(m_value);
    } else {
        SetValue(m_value);
    }
}

// ---------------------------------------------------------------- double

QString KVDoubleLineEdit::Text(double v, int precision) const { return QString::asprintf("%.*f", precision, v); }

bool KVDoubleLineEdit::Parse(const QString& text, double& v) const
{
    bool ok = false;
    const double typed = NumberLocale().toDouble(text, &ok);
    // "nan" and "inf" parse, but no field may pass them on.
    if (!ok || !std::isfinite(typed))
        return false;
    // Written on success alone, so a refused text leaves the caller's value untouched.
    v = typed;
    return true;
}

// ---------------------------------------------------------------- double with unit

KVDoubleUnitLineEdit::KVDoubleUnitLineEdit(const QString& unit, QWidget* parent)
    : QWidget(parent), m_edit(new KVDoubleLineEdit(this)), m_label(new KVLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch factors of 99 to 1 give nearly all spare width to the number.
    layout->addWidget(m_edit, 99);
    layout->addWidget(m_label, 1);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    SetUnitsLabel(unit);
    // Signal to signal: users of the pair connect to the outer widget and need not know the inner
    // field.
    connect(m_edit, &KVDoubleLineEdit::editUpdated, this, &KVDoubleUnitLineEdit::editUpdated);
}

void KVDoubleUnitLineEdit::SetUnitsLabel(const QString& unit)
{
    m_label->setText(QLatin1Char(' ') + unit + QLatin1Char(' '));
}

// ---------------------------------------------------------------- frequency

KVFrequencyLineEdit::KVFrequencyLineEdit(QWidget* parent) : KVNumberLineEdit(parent)
{
    setObjectName(QStringLiteral("KV_LineEntry"));
    setAlignment(Qt::AlignRight);
    setText(m_value.GetFreqString());
    connect(this, &QLineEdit::editingFinished, this, &KVFrequencyLineEdit::editChanged);
}

void KVFrequencyLineEdit::SetFrequency(Frequency f)
{
    // Range and step are in hertz, whatever unit the text shows.
    m_value = Frequency(Clamped(f.GetHz()));
    setText(m_value.GetFreqString());
}

void KVFrequencyLineEdit::StepValue(int direction)
{
    SetFrequency(Frequency(Stepped(m_value.GetHz(), direction)));
    emit editUpdated(m_value);
}

void KVFrequencyLineEdit::editChanged()
{
    Frequency typed = m_value;
    // With m_sameValueTrigger set, confirming an unchanged frequency is signalled too; otherwise
    // only a different one is. The comparison comes before clamping, as in the int field.
    if (Frequency::IsValidFreqString(text(), typed) && (m_sameValueTrigger || typed != m_value)) {
        SetFrequency(typed);
        emit editUpdated(m_value);
    } else {
        SetFrequency(m_value);
    }
}

// ---------------------------------------------------------------- time

QString KVTimeLineEdit::Text(double v, int precision) const { return getTimeString(v, precision); }

bool KVTimeLineEdit::Parse(const QString& text, double& v) const { return isValidTimeString(text, v); }

// ---------------------------------------------------------------- frequency text helpers

QString toFreqString(double hz)
{
    // The magnitude picks the unit and the sign is put back at the end: -2500000 gives "-2.500000
    // MHz". Six decimals in GHz resolve 1 kHz, so 1234567890 gives "1.234568 GHz".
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

// A value on a limit takes the larger unit: 1e6 gives the scale of MHz, 999999 that of kHz.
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
    // Failure returns 0.0, which is also a valid frequency, so callers have to look at ok.
    ok = false;
    static const QRegularExpression space(QStringLiteral("\\s"));
    // Exponents are not part of the pattern: "1e3" matches as 1, and the "e" left over is then
    // refused as a unit.
    static const QRegularExpression number(QStringLiteral("[-+]?\\d*\\.?\\d+"));
    static const QRegularExpression letters(QStringLiteral("[a-z]+"));
    text.remove(space);
    // Lower case makes "M" and "m" the same unit, mega; there is no milli.
    text = text.toLower();

    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0.0;
    bool converted = false;
    const double value = QLocale::c().toDouble(m.captured(0), &converted);
    if (!converted)
        return 0.0;
    // What remains after the number is cut out is taken as the unit, so blanks between the two do
    // not matter.
    text.remove(m.capturedStart(0), m.capturedLength(0));
    if (text.isEmpty()) {
        ok = true;
        // A bare number takes the unit of the current value: "2.5" typed over 2.4e9 gives 2.5e9.
        return value * getFreqScaleForEdit(current);
    }

    const QRegularExpressionMatch u = letters.match(text);
    if (!u.hasMatch())
        return 0.0;
    const QString unit = u.captured(0);
    // Shortened units count too: "10 k", "10 kH" and "10 kHz" each give 10000. Any other run of
    // letters is refused, not guessed at.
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
